/*
 * Loads preview inputs from a path by sniffing the bytes. A patch is loaded from its binary form
 * or assembled from text, and a song is loaded from a song file or imported from MIDI with default
 * options. Each failure returns false with a path-prefixed message.
 */
#include "tools/common/piece_input.h"

#include "core/file_bytes.h"
#include "sequencer/song_file.h"
#include "tools/common/file_kind.h"
#include "tools/common/midi_file.h"
#include "tools/common/midi_import.h"
#include "tools/patch/patch_text.h"

bool LoadPatchInput(const std::string& path, PatchData& patch, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(path, bytes, error)) return false;
  switch (SniffFileKind(bytes)) {
    case FileKind::kPatchFile:
      return LoadPatchBytes(bytes.data(), bytes.size(), path, patch, error);
    case FileKind::kPatchText:
      return AssemblePatchText(std::string(bytes.begin(), bytes.end()), path, true, patch, error);
    default:
      // WrongKindAdvice may name another recognised kind; when it returns nothing, the generic
      // message is used.
      error = WrongKindAdvice(path, bytes, FileKind::kPatchFile);
      if (error.empty()) error = path + ": neither a patch file nor a patch text";
      return false;
  }
}

bool LoadSongInput(const std::string& path, std::vector<uint8_t>& song, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(path, bytes, error)) return false;
  // Anything not sniffed as MIDI is first tried as a song file. The advice replaces the load error
  // only when it is non-empty.
  if (SniffFileKind(bytes) != FileKind::kMidiFile) {
    if (LoadSongBytes(bytes.data(), bytes.size(), path, song, error)) return true;
    const std::string advice = WrongKindAdvice(path, bytes, FileKind::kSongFile);
    if (!advice.empty()) error = advice;
    return false;
  }
  MidiFile midi;
  // A parse error skips the import, and either message gets the path as a prefix.
  std::string what = ReadMidiFile(bytes.data(), bytes.size(), midi);
  ImportedSong imported;
  if (what.empty()) what = ImportMidi(midi, ImportOptions{}, imported);
  if (!what.empty()) {
    error = path + ": " + what;
    return false;
  }
  // Imported bytes pass through the same LoadSongBytes check as a song read from disk.
  return LoadSongBytes(imported.bytes.data(), imported.bytes.size(), path, song, error);
}
