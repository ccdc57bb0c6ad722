// MIDI files: the reader and the importer must refuse or import anything without a memory
// error, and what they import must pass the song checker and decode into its tracks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sequencer/song_file.h"
#include "tools/common/midi_file.h"
#include "tools/common/midi_import.h"
#include "tools/common/song_dump.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MidiFile midi;
  if (!ReadMidiFile(data, size, midi).empty()) return 0;
  ImportedSong song;
  if (!ImportMidi(midi, ImportOptions{}, song).empty()) return 0;
  if (!CheckSong(song.bytes.data(), song.bytes.size()).empty()) std::abort();
  if (DecodeSongTracks(song.bytes).size() != song.tracks.size()) std::abort();
  // Bars 2 and 3 only, every channel moved one up and the last left out.
  ImportOptions part;
  part.fromTick = BarStartTick(midi, 2);
  part.toTick = BarStartTick(midi, 4);
  for (uint8_t c = 0; c < 15; ++c) part.channelMap[c] = c + 1;
  part.channelMap[15] = kDropChannel;
  if (part.fromTick >= part.toTick) return 0;
  if (!ImportMidi(midi, part, song).empty()) return 0;
  if (!CheckSong(song.bytes.data(), song.bytes.size()).empty()) std::abort();
  if (DecodeSongTracks(song.bytes).size() != song.tracks.size()) std::abort();
  return 0;
}
