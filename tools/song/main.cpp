// marrowfen-song: imports Standard MIDI Files into song files, lists and checks song files.
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/file_bytes.h"
#include "app/platform/output_target.h"
#include "tools/common/command_line.h"
#include "tools/common/file_kind.h"
#include "sequencer/song_file.h"
#include "tools/common/midi_file.h"
#include "tools/common/midi_import.h"
#include "tools/common/output_file.h"
#include "tools/common/song_dump.h"

namespace {

// Printed whole to standard output by main when WantsHelp accepts the command line, which then
// exits with kExitOk before any command is looked at.
const char kUsage[] =
    "usage: marrowfen-song import IN.mid -o OUT.song [--tail SECONDS] [--channels MAP]\n"
    "                             [--from BAR] [--to BAR] [--drum-triggers] [--werror]\n"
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
    "        a link's file is replaced. On success it prints one line: events, channels\n"
    "        and length (on stderr with -o -).\n"
    "  --channels 1=3,2=4  moves MIDI channel 1 (as sequencers count, 1-16) to channel 3 of\n"
    "                      the patch (0-15), and so on; N=- leaves channel N out; channels\n"
    "                      not named go where they would (MIDI 1-16 to 0-15)\n"
    "  --from BAR, --to BAR  take bars BAR to BAR (counted from 1, both included, by the\n"
    "                      file's time signatures, 4/4 without one); the song starts at the\n"
    "                      first with the controllers as they stand there, notes still\n"
    "                      sounding at the end stop there, and the tail follows\n"
    "  --drum-triggers     controllers 120-127 in the file are drum triggers on purpose:\n"
    "                      no warning for them (otherwise they are taken for the channel\n"
    "                      mode messages of a sequencer, such as all notes off)\n"
    "  --werror            warnings are errors: nothing is written\n"
    "dump    prints the song's header and every event: tick, sample time, seconds, channel,\n"
    "        kind, key or controller, value and velocity.\n"
    "check   checks a song file as the program does before playing it.\n"
    "\n"
    "Exit status: 0 done, 1 the output could not be written, 2 a bad command line or a\n"
    "malformed or unreadable input.\n";

constexpr uint32_t kMidiChannels = 16;
// Highest bar --from and --to accept; ParseBar's seven-digit limit lets 1000000 through while
// keeping std::atoi far inside int.
constexpr uint32_t kMostBar = 1000000;

// "1=3,2=4,10=-": MIDI channels 1-16 to patch channels 0-15, or "-" to leave one out.
bool ParseChannelMap(const std::string& text, std::array<uint8_t, 16>& map, std::string& error) {
  // Items are split at commas and each is applied to `map` at once, so a later item for the same
  // MIDI channel overrides an earlier one, and MIDI channels not named keep the entry they had on
  // entry. Empty text or a trailing comma yields an empty item, which fails as malformed.
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const size_t equals = item.find('=');
    // An item without '=' leaves `to` empty, which fails the patch check below like any other
    // malformed item.
    const std::string from = item.substr(0, equals), to = equals == std::string::npos ? "" : item.substr(equals + 1);
    // Two digits at most, so std::atoi cannot overflow; leading zeros pass, so "07" reads as 7.
    auto number = [](const std::string& t, uint32_t lo, uint32_t hi, uint32_t& v) {
      if (t.empty() || t.size() > 2 || t.find_first_not_of("0123456789") != std::string::npos) return false;
      v = static_cast<uint32_t>(std::atoi(t.c_str()));
      return v >= lo && v <= hi;
    };
    uint32_t midi = 0, patch = 0;
    // Example "10=-": midi is 10 and the "-" skips the patch check, so map[9] becomes
    // kDropChannel; "10=16" fails because patch channels stop at 15.
    if (!number(from, 1, kMidiChannels, midi) || (to != "-" && !number(to, 0, kMidiChannels - 1, patch))) {
      error = "--channels: \"" + item + "\" is not MIDI=PATCH with a MIDI channel 1-16 and a patch channel 0-15 or -";
      return false;
    }
    map[midi - 1] = to == "-" ? kDropChannel : static_cast<uint8_t>(patch);
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

// Only validates: the caller keeps the text and converts it again once the MIDI file is read. "0"
// and anything above kMostBar are refused, while "0000001" passes as bar 1.
bool ParseBar(const std::string& option, const std::string& text, uint32_t& bar, std::string& error) {
  if (text.empty() || text.size() > 7 || text.find_first_not_of("0123456789") != std::string::npos ||
      std::atoi(text.c_str()) < 1 || static_cast<uint32_t>(std::atoi(text.c_str())) > kMostBar) {
    error = option + " " + text + ": give a bar number from 1";
    return false;
  }
  bar = static_cast<uint32_t>(std::atoi(text.c_str()));
  return true;
}

// "on channels 0, 3 and 4" of the song's tracks.
std::string ChannelsOf(const ImportedSong& song) {
  // One bit per patch channel. Example: tracks on channels 0, 3 and 3 give used = 0b1001 and the
  // text "channels 0,3"; a single channel gives "channel 0", no tracks "no channel".
  uint32_t used = 0;
  for (const SongTrack& t : song.tracks) used |= 1u << t.channel;
  std::string text;
  for (uint32_t c = 0; c < kMidiChannels; ++c) {
    if (used & (1u << c)) text += (text.empty() ? "" : ",") + std::to_string(c);
  }
  return text.empty() ? "no channel" : (text.find(',') == std::string::npos ? "channel " : "channels ") + text;
}

int Import(const std::vector<std::string>& args) {
  std::string input, output, fromBar, toBar;
  ImportOptions options;
  bool werror = false, drumTriggers = false;
  // Options may come in any order and repeat: a later -o, --tail, --from or --to replaces the
  // earlier value, while each --channels adds to the same map.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--werror") {
      werror = true;
    } else if (a == "--drum-triggers") {
      drumTriggers = true;
    } else if (a == "-o" || a == "--tail" || a == "--channels" || a == "--from" || a == "--to") {
      if (i + 1 >= args.size()) return Usage(a + " needs a value");
      const std::string& value = args[++i];
      if (a == "-o") {
        output = value;
        continue;
      }
      std::string error;
      if (a == "--channels") {
        if (!ParseChannelMap(value, options.channelMap, error)) return Usage(error);
        continue;
      }
      if (a == "--from" || a == "--to") {
        uint32_t bar = 0;
        if (!ParseBar(a, value, bar, error)) return Usage(error);
        (a == "--from" ? fromBar : toBar) = value;
        continue;
      }
      // Only --tail reaches here.
      char* end = nullptr;
      errno = 0;
      options.tailSeconds = std::strtod(value.c_str(), &end);
      // The negated comparison also refuses not-a-number; an empty value is checked on its own
      // because strtod then stops at the terminator; errno catches out-of-range values such as
      // "1e999".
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
  // An unreadable input and an unparseable one both end with kExitBadInput, before anything is
  // written.
  if (!ReadFileBytes(input, bytes, error)) return Fail(kExitBadInput, error);
  MidiFile midi;
  error = ReadMidiFile(bytes.data(), bytes.size(), midi);
  if (!error.empty()) {
    // For a file that fails to parse, WrongKindAdvice may name what the bytes look like instead;
    // when it has nothing, the parser's own error is shown with the input name.
    const std::string advice = WrongKindAdvice(input, bytes, FileKind::kMidiFile);
    return Fail(kExitBadInput, advice.empty() ? input + ": " + error : advice);
  }
  // Bars count from 1 and both ends are included: --from 3 --to 4 sets fromTick to the start of
  // bar 3 and toTick to the start of bar 5.
  if (!fromBar.empty()) options.fromTick = BarStartTick(midi, static_cast<uint32_t>(std::atoi(fromBar.c_str())));
  if (!toBar.empty()) {
    const uint32_t last = static_cast<uint32_t>(std::atoi(toBar.c_str()));
    // Reported only after the input has been read, so a bad file is named before a reversed bar
    // range.
    if (!fromBar.empty() && last < static_cast<uint32_t>(std::atoi(fromBar.c_str()))) {
      return Usage("--to " + toBar + " comes before --from " + fromBar);
    }
    options.toTick = BarStartTick(midi, last + 1);
  }
  ImportedSong song;
  error = ImportMidi(midi, options, song);
  if (!error.empty()) return Fail(kExitBadInput, input + ": " + error);
  // Each Note line reports one count of events that were changed or left out, under the input's
  // name; none of them stops the import.
  Note(input, song.notes.lengthenedNotes, "notes shorter than a tick: their note-off moved to the next tick");
  Note(input, song.notes.unreleasedNotes, "notes never released (no note-off follows them)");
  Note(input, song.notes.bankSelects, "bank select events left out (controller 0 carries pitch bend here)");
  Note(input, song.notes.programChanges, "program changes left out (the patch decides each channel's sound)");
  Note(input, song.notes.pressureEvents, "key or channel pressure events left out");
  Note(input, midi.sysexEvents, "system exclusive events left out");
  Note(input, midi.metaEvents, "meta events left out (text, time signature, key and the like; Set Tempo is used)");
  Note(input, song.notes.droppedChannelEvents, "events of channels that --channels leaves out");
  Note(input, song.notes.outsideRange, "events outside the bars taken left out");
  Note(input, song.notes.cutNotes, "notes still sounding at the end of the bars taken, ended there");
  // Without --werror the warning goes out through Fail with kExitOk and its result is dropped, so
  // the import carries on; with --werror it returns before WriteOutputFile, leaving no output.
  if (song.notes.modeControllers > 0 && !drumTriggers) {
    const std::string warning = std::to_string(song.notes.modeControllers) +
                                " events of controllers 120-127 (channel mode messages such as all notes off): "
                                "here they are drum triggers on keys 68-75; switch them off in the sequencer, or give --drum-triggers";
    if (werror) return Fail(kExitBadInput, input + ": error: " + warning + " (--werror)");
    Fail(kExitOk, input + ": warning: " + warning);
  }
  // Written only after every refusal above has had its chance, which is what keeps a refused
  // import from leaving a partial OUT.song.
  if (!WriteOutputFile(output, song.bytes, error)) return Fail(kExitFailed, error);
  // The summary never mixes with a song written to standard output.
  std::FILE* summary = output == kStandardOutputPath ? stderr : stdout;
  // song.length is in samples: 88,200 samples prints as 2.000 s at 44,100 Hz.
  std::fprintf(summary, "%s: %u events on %s, %.3f s (%u samples)\n", output.c_str(), song.events,
               ChannelsOf(song).c_str(), song.length / kImportSampleRate, song.length);
  // A failed flush of the summary, such as a closed pipe, counts as an output failure.
  return std::fflush(summary) == 0 ? kExitOk : kExitFailed;
}

// Sets `code` and returns false on any failure, so callers simply return `code`. The single
// argument must not start with '-', which also refuses "-" for standard input.
bool LoadSong(const std::vector<std::string>& args, const char* command, std::vector<uint8_t>& song, int& code) {
  if (args.size() != 1 || args[0].empty() || args[0][0] == '-') {
    code = Usage(std::string(command) + " takes exactly one song file");
    return false;
  }
  std::string error;
  if (!LoadSongFile(args[0], song, error)) {
    std::vector<uint8_t> bytes;
    std::string advice;
    // The file is read a second time only so that WrongKindAdvice can look at it; `advice` doubles
    // as the read's error slot, and LoadSongFile's error is shown only when `advice` stays empty.
    if (ReadFileBytes(args[0], bytes, advice)) advice = WrongKindAdvice(args[0], bytes, FileKind::kSongFile);
    code = Fail(kExitBadInput, advice.empty() ? error : advice);
    return false;
  }
  return true;
}
}  // namespace

// Help is checked first; after that the first argument picks import, dump or check, and the rest
// goes to that command without it.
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
    // ReadSongHeader reads straight from the buffer, which relies on LoadSong having accepted the
    // file as a song file.
    const SongHeader header = ReadSongHeader(song.data());
    size_t events = 0;
    const std::vector<SongTrack> tracks = DecodeSongTracks(song);
    for (const SongTrack& t : tracks) events += t.events.size();
    std::printf("%s: well formed: %zu tracks, %zu events, %u samples (%.3f s)\n", args[0].c_str(), tracks.size(),
                events, header.length, header.length / kImportSampleRate);
    return kExitOk;
  }
  // Reached for any command other than the three above.
  return Usage("unknown command " + command);
}
