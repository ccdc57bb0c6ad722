// marrowfen-song: imports Standard MIDI Files into song files, lists and checks song files.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/file_bytes.h"
#include "tools/common/command_line.h"
#include "sequencer/song_file.h"
#include "tools/common/midi_file.h"
#include "tools/common/midi_import.h"
#include "tools/common/output_file.h"
#include "tools/common/song_dump.h"

namespace {

const char kUsage[] =
    "usage: marrowfen-song import IN.mid -o OUT.song [--tail SECONDS]\n"
    "       marrowfen-song dump IN.song\n"
    "       marrowfen-song check IN.song\n"
    "\n"
    "import  turns a Standard MIDI File (format 0 or 1, ticks per quarter note) into a song\n"
    "        file: 64 samples per tick at 44,100 Hz, the file's tempo changes converted\n"
    "        exactly into sample times, note-on and note-off tracks per channel, controllers,\n"
    "        pitch bend as controller 0 (128 = centre), controllers 112-127 as drum triggers.\n"
    "        The song lasts until the last event plus the tail (default 2 seconds).\n"
    "        OUT.song is replaced only once complete; a refused file leaves no output.\n"
    "        -o - writes to standard output; a device or FIFO is written as it is, and\n"
    "        a link's file is replaced.\n"
    "dump    prints the song's header and every event: tick, sample time, seconds, channel,\n"
    "        kind, key or controller, value and velocity.\n"
    "check   checks a song file as the program does before playing it.\n"
    "\n"
    "Exit status: 0 done, 1 the output could not be written, 2 a bad command line or a\n"
    "malformed or unreadable input.\n";

int Import(const std::vector<std::string>& args) {
  std::string input, output;
  ImportOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-o" || a == "--tail") {
      if (i + 1 >= args.size()) return Usage(a + " needs a value");
      const std::string& value = args[++i];
      if (a == "-o") {
        output = value;
        continue;
      }
      char* end = nullptr;
      errno = 0;
      options.tailSeconds = std::strtod(value.c_str(), &end);
      if (value.empty() || *end != '\0' || errno != 0 || !(options.tailSeconds >= 0.0) ||
          options.tailSeconds > kMaxTailSeconds) {
        return Usage("--tail " + value + ": give a number of seconds from 0 to 3600");
      }
    } else if (!a.empty() && a[0] == '-') {
      return Usage("unknown option " + a);
    } else if (input.empty()) {
      input = a;
    } else {
      return Usage("more than one input file (" + input + ", " + a + ")");
    }
  }
  if (input.empty()) return Usage("import needs a MIDI file");
  if (output.empty()) return Usage("import needs an output file: -o OUT.song");

  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadFileBytes(input, bytes, error)) return Fail(kExitBadInput, error);
  MidiFile midi;
  error = ReadMidiFile(bytes.data(), bytes.size(), midi);
  if (!error.empty()) return Fail(kExitBadInput, input + ": " + error);
  ImportedSong song;
  error = ImportMidi(midi, options, song);
  if (!error.empty()) return Fail(kExitBadInput, input + ": " + error);
  Note(input, song.notes.lengthenedNotes, "notes shorter than a tick: their note-off moved to the next tick");
  Note(input, song.notes.unreleasedNotes, "notes never released (no note-off follows them)");
  Note(input, song.notes.bankSelects, "bank select events left out (controller 0 carries pitch bend here)");
  Note(input, song.notes.programChanges, "program changes left out (the patch decides each channel's sound)");
  Note(input, song.notes.pressureEvents, "key or channel pressure events left out");
  if (!WriteOutputFile(output, song.bytes, error)) return Fail(kExitFailed, error);
  return kExitOk;
}

bool LoadSong(const std::vector<std::string>& args, const char* command, std::vector<uint8_t>& song, int& code) {
  if (args.size() != 1 || args[0].empty() || args[0][0] == '-') {
    code = Usage(std::string(command) + " takes exactly one song file");
    return false;
  }
  std::string error;
  if (!LoadSongFile(args[0], song, error)) {
    code = Fail(kExitBadInput, error);
    return false;
  }
  return true;
}
}  // namespace

int main(int argc, char** argv) {
  SetToolName("marrowfen-song");
  if (WantsHelp(argc, argv)) {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage("no command given");
  const std::string command = args[0];
  args.erase(args.begin());
  if (command == "import") return Import(args);
  std::vector<uint8_t> song;
  int code = kExitOk;
  if (command == "dump") {
    if (!LoadSong(args, "dump", song, code)) return code;
    std::fputs(DumpSong(song).c_str(), stdout);
    return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
  }
  if (command == "check") {
    if (!LoadSong(args, "check", song, code)) return code;
    const SongHeader header = ReadSongHeader(song.data());
    size_t events = 0;
    const std::vector<SongTrack> tracks = DecodeSongTracks(song);
    for (const SongTrack& t : tracks) events += t.events.size();
    std::printf("%s: well formed: %zu tracks, %zu events, %u samples (%.3f s)\n", args[0].c_str(), tracks.size(),
                events, header.length, header.length / kImportSampleRate);
    return kExitOk;
  }
  return Usage("unknown command " + command);
}
