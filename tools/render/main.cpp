// marrowfen-render: renders a piece without a window and writes the WAV file that F7 would;
// for quick previews also straight from a patch text and a MIDI file, with channels soloed or
// muted, a range of the piece, playback while rendering and figures per channel.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "app/platform/clock.h"
#include "app/platform/files.h"
#include "app/platform/output_target.h"
#include "app/platform/thread.h"
#include "app/playback.h"
#include "app/render_job.h"
#include "app/wav_file.h"
#include "core/graph.h"
#include "sequencer/song.h"
#include "tools/common/command_line.h"
#include "tools/common/piece_input.h"
#include "tools/common/preview_values.h"
#include "tools/common/silence_channels.h"
#include "tools/render/render_stats.h"  // RenderStats; meters only with MARROWFEN_RENDER_STATS
#ifdef MARROWFEN_RENDER_PLAY
#include "app/platform/gtk_alsa/alsa_output.h"
#endif

namespace {

// --stats measures with libebur128 and --play plays on ALSA: the Windows build has neither.
#ifdef MARROWFEN_RENDER_STATS
constexpr bool kHasStats = true;
#else
// Chosen at compile time so that ParseOptions knows both options in every build and can give a
// specific message instead of "unknown option".
constexpr bool kHasStats = false;
#endif
#ifdef MARROWFEN_RENDER_PLAY
constexpr bool kHasPlay = true;
#else
constexpr bool kHasPlay = false;
#endif

// Used to turn frames into seconds in messages and in the length figure; kPlayHeadStartFrames is
// therefore one second of audio.
constexpr uint32_t kSampleRate = 44100;
// Playback of a range starts once the render is this far into it, so that it stays ahead.
constexpr uint32_t kPlayHeadStartFrames = kSampleRate;
// WaitForFrames checks the render's published count this often, so playback may start up to this
// much after the target is reached.
constexpr uint32_t kWaitPollMs = 20;

// Printed on stdout for -h or --help. Option, piece and range errors leave through kExitBadInput;
// engine, render, write, playback and meter errors leave through kExitFailed.
const char kUsage[] =
    "usage: marrowfen-render [--patch FILE] [--song FILE] [--bank FILE] [--solo CH[,CH...]]\n"
    "                        [--mute CH[,CH...]] [--from TIME] [--to TIME] [--stats] [--play]\n"
    "                        -o OUT.wav\n"
    "\n"
    "Renders a piece and writes it as a 32-bit float stereo WAV file, byte for byte what the\n"
    "program's F7 writes for the same patch, song and bank.\n"
    "\n"
    "  --patch FILE  a patch file, or a patch text (assembled as marrowfen-patch asm does);\n"
    "                default: the piece built into the program\n"
    "  --song FILE   a song file, or a Standard MIDI File (imported as marrowfen-song import\n"
    "                does, with its defaults); default: the piece built into the program\n"
    "  --bank FILE   a DLS bank file (default: gm.dls where the program looks for it);\n"
    "                a missing or empty file gives an empty bank\n"
    "  --solo CH,... only these channels sound (0-15; ranges such as 4-7 too): the strips of\n"
    "                the others are silenced\n"
    "  --mute CH,... the strips of these channels are silenced\n"
    "  --from TIME   write the render from TIME on: seconds (12.5) or bar:beat (9:1, four\n"
    "                beats to the bar at the song's tempo); the render still starts at the\n"
    "                beginning, so the range sounds exactly as in the whole piece\n"
    "  --to TIME     write the render up to TIME (the rest is not rendered)\n"
    "  -o OUT.wav    the WAV file to write; it replaces OUT.wav only once complete (a link's\n"
    "                file, keeping the link); a device or FIFO is written as it is, and\n"
    "                -o - writes to standard output (aplay, sox -t wav -)\n"
    "  --play        play on the default audio device while rendering, as the program's F6\n"
    "                does (the range of --from and --to); -o is then optional; Linux build only\n"
    "  --stats       after writing, print the figures of the render on stdout (on stderr\n"
    "                with -o -): its length,\n"
    "                sample and true peak, integrated loudness and loudness range (EBU R 128,\n"
    "                measured with libebur128), how many times faster than real time it ran\n"
    "                (by the clock and per second of processor time), and the peak, true peak\n"
    "                and loudness of each channel strip's output; a channel going beyond full\n"
    "                scale is told on stderr at once; Linux build only\n"
    "  -h, --help    this text\n"
    "\n"
    "Progress goes to stderr when it is a terminal. Exit status: 0 written, 1 the render, the\n"
    "playback or the write failed, 2 a bad option or a malformed patch or song.\n";

// An empty string means the option was not given. bankGiven tells an explicit --bank apart from
// the default lookup, and solo and mute are channel bit sets where 0 means none.
struct Options {
  std::string patch, song, bank, output, from, to;
  bool bankGiven = false;
  bool stats = false;
  bool play = false;
  ChannelSet solo = 0, mute = 0;
};

// Walks argv once and stops at the first bad argument, leaving its message in error. Each option
// that takes a value consumes the next argument; a repeated string option keeps the last value.
// Only after every argument has been seen does it require -o, unless --play was given.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Advances i past the value so the loop does not read it as an option. If the option is the
    // last argument it fails, e.g. "marrowfen-render -o" gives "-o needs a value".
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) {
        error = arg + " needs a value";
        return false;
      }
      into = argv[++i];
      return true;
    };
    // Puts the option's name in front of the channel parser's message, e.g. "--solo: ...".
    auto channels = [&](ChannelSet& into) {
      std::string text;
      if (!value(text)) return false;
      if (ParseChannelList(text, into, error)) return true;
      error = arg + ": " + error;
      return false;
    };
    if (arg == "--patch") {
      if (!value(options.patch)) return false;
    } else if (arg == "--song") {
      if (!value(options.song)) return false;
    } else if (arg == "--bank") {
      if (!value(options.bank)) return false;
      options.bankGiven = true;
    } else if (arg == "--solo") {
      if (!channels(options.solo)) return false;
    } else if (arg == "--mute") {
      if (!channels(options.mute)) return false;
    } else if (arg == "--from") {
      if (!value(options.from)) return false;
    } else if (arg == "--to") {
      if (!value(options.to)) return false;
    } else if (arg == "--stats") {
      if (!kHasStats) {
        error = "--stats is only in the Linux build of marrowfen-render";
        return false;
      }
      options.stats = true;
    } else if (arg == "--play") {
      if (!kHasPlay) {
        error = "--play is only in the Linux build of marrowfen-render";
        return false;
      }
      options.play = true;
    } else if (arg == "-o" || arg == "--output") {
      if (!value(options.output)) return false;
    } else {
      error = "unknown option " + arg;
      return false;
    }
  }
  // Checked after the loop, so the order of -o and --play does not matter.
  if (options.output.empty() && !options.play) {
    error = "no output file: give -o OUT.wav";
    return false;
  }
  return true;
}

// The piece: the embedded one, or from files of either kind.
bool LoadPiece(const Options& options, RenderJob& job, std::string& error) {
  // The embedded piece is loaded first, so a patch or song that is not given on the command line
  // keeps the built-in one.
  if (!LoadEmbeddedPiece(job, error)) return false;
  if (!options.patch.empty() && !LoadPatchInput(options.patch, job.patch, error)) return false;
  if (!options.song.empty() && !LoadSongInput(options.song, job.song, error)) return false;
  // The length is read from the song as it now stands, and the buffer capacity is derived from
  // that length.
  job.songLength = ReadSongHeader(job.song.data()).length;
  job.capacityFrames = static_cast<uint32_t>(RenderBufferFrames(job.songLength));
  // Solo sets the bit of every channel it does not name, and mute bits are ORed in. So --solo 2
  // --mute 2 silences every channel, and with neither option nothing is silenced.
  const ChannelSet silenced = static_cast<ChannelSet>((options.solo != 0 ? ~options.solo : 0) | options.mute);
  return SilenceChannels(job.patch, silenced, error);
}

// The frames to write, [first, end), from --from and --to. A range that ends early shortens
// the Song: samples before its end do not depend on its length, so that is exact.
bool ChooseRange(const Options& options, RenderJob& job, uint32_t& first, uint32_t& end, std::string& error) {
  // Read from the song header so that bar:beat times follow this song's tempo.
  const float tempo = ReadSongHeader(job.song.data()).tempo;
  // Without --from and --to the range is the whole render buffer.
  uint64_t from = 0, to = job.capacityFrames;
  if (!options.from.empty() && !ParseTimePoint(options.from, tempo, from, error)) {
    error = "--from " + error;
    return false;
  }
  if (!options.to.empty() && !ParseTimePoint(options.to, tempo, to, error)) {
    error = "--to " + error;
    return false;
  }
  // A --to past the end is clamped to the end rather than rejected.
  to = std::min<uint64_t>(to, job.capacityFrames);
  // Rejects ranges that are empty or reversed, e.g. --from 10 --to 5, or a --from at or past the
  // end of the render.
  if (from >= to) {
    char text[160];
    std::snprintf(text, sizeof text, "the range from %s to %s is empty (the render is %.2f s long)",
                  options.from.empty() ? "the start" : options.from.c_str(),
                  options.to.empty() ? "the end" : options.to.c_str(),
                  static_cast<double>(job.capacityFrames) / kSampleRate);
    error = text;
    return false;
  }
  first = static_cast<uint32_t>(from);
  end = static_cast<uint32_t>(to);
  // The song is only ever shortened. An end at or beyond songLength leaves the song as it is.
  if (end < job.songLength) {
    job.songLength = end;
    // Copies the in-memory bytes of the new length into the song at offset 4. Later ReadSongHeader
    // calls, such as the one in WaitForFrames, then see the shorter song, and the smaller capacity
    // means less is rendered.
    const uint8_t* length = reinterpret_cast<const uint8_t*>(&job.songLength);
    std::copy(length, length + sizeof job.songLength, job.song.begin() + 4);  // the header's length field
    job.capacityFrames = static_cast<uint32_t>(RenderBufferFrames(job.songLength));
  }
  return true;
}

// State the callbacks share through their void* context. playError is written on the playback
// thread before playFailed is stored with release, and main reads it only after an acquire load of
// that flag.
struct Session {
  bool showRender = false;
  bool showPlay = false;
#ifdef MARROWFEN_RENDER_STATS
  StripMeters* meters = nullptr;
#endif
  std::atomic<bool> playFailed{false};
  std::string playError;
};

// Called with the render's percentage. The leading '\r' rewrites one stderr line; it prints only
// when showRender is set.
void ShowRenderProgress(void* context, int percent) {
  if (static_cast<Session*>(context)->showRender) std::fprintf(stderr, "\rrendering %3d%%", percent);
}

#ifdef MARROWFEN_RENDER_PLAY
void ShowPlayProgress(void* context, int percent) {
  if (static_cast<Session*>(context)->showPlay) std::fprintf(stderr, "\rplaying %3d%%", percent);
}

// The reason is stored before the flag, so a reader that sees the flag also sees the reason. The
// bool argument is not used.
void PlaybackFailed(void* context, bool, const std::string& reason) {
  auto* session = static_cast<Session*>(context);
  session->playError = reason;
  session->playFailed.store(true, std::memory_order_release);
}

// Adapts RunPlayback to the void* entry that StartThread takes.
void PlaybackEntry(void* player) { RunPlayback(*static_cast<Player*>(player)); }

// Waits until the render is `frames` in, or done.
void WaitForFrames(const RenderJob& job, uint32_t frames) {
  // Read for samplesPerTick, which together with the (possibly shortened) length gives the frames
  // the render will publish.
  const SongHeader header = ReadSongHeader(job.song.data());
  // Clamps the target to what the render will ever publish, so a range near the end does not wait
  // forever. With first + 44100 past the end, it waits only until the render finishes.
  frames = std::min(frames, static_cast<uint32_t>(RenderedFrames(job.songLength, header.samplesPerTick)));
  while (job.publishedFrames.load(std::memory_order_acquire) < frames) SleepMs(kWaitPollMs);
}
#endif

#ifdef MARROWFEN_RENDER_STATS
// Forwards each tick's per-strip outputs from the render thread to the strip meters.
void MeterTick(void* context, uint32_t position, const StereoPair* outputs, uint32_t samples) {
  MeterStrips(static_cast<Session*>(context)->meters, position, outputs, samples);
}
#endif
}  // namespace

int main(int argc, char** argv) {
  SetToolName("marrowfen-render");
  if (WantsHelp(argc, argv)) {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  PrepareFileWrites();
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, options, error)) return Fail(kExitBadInput, error + " (see --help)");

  RenderJob job;
  uint32_t first = 0, end = 0;
  if (!LoadPiece(options, job, error)) return Fail(kExitBadInput, error);
  // Must follow LoadPiece, because it needs the song's tempo and length. It must also come before
  // PrepareEngine, since it may shorten the song that gets rendered.
  if (!ChooseRange(options, job, first, end, error)) return Fail(kExitBadInput, error + " (see --help)");
  std::string bankNote;
  // Passing !bankGiven lets LoadBank look for gm.dls where the program does. A missing or empty
  // file gives an empty bank rather than an error.
  LoadBank(job, options.bank, !options.bankGiven, bankNote);
  if (!PrepareEngine(job, error)) return Fail(kExitFailed, error);

  Session session;
  // Render progress and play progress each rewrite the same stderr line, so at most one of them is
  // shown.
  const bool terminal = isatty(STDERR_FILENO) == 1;
  session.showRender = terminal && !options.play;
  session.showPlay = terminal && options.play;
  RenderHost host;
  host.context = &session;
  host.progress = ShowRenderProgress;
#ifdef MARROWFEN_RENDER_STATS
  // The meters are created for [first, end) before the render starts, so the first tick is already
  // metered.
  if (options.stats) {
    session.meters = CreateStripMeters(first, end, error);
    if (session.meters == nullptr) return Fail(kExitFailed, error);
    host.strips = MeterTick;
  }
#endif
  RenderStats stats;
  auto start = std::chrono::steady_clock::now();
  std::clock_t cpuStart = std::clock();  // the process's time: the render thread's, while this one waits
  // The render runs on its own thread, and this thread only waits for it.
  if (!StartRender(job, host)) return Fail(kExitFailed, "cannot start the render thread");

  ThreadHandle* playback = nullptr;
#ifdef MARROWFEN_RENDER_PLAY
  Player player;
  if (options.play) {
    player.audio = AlsaOutput();
    player.frames = job.frames.get();
    player.publishedFrames = &job.publishedFrames;
    // Playback covers only the chosen range: its end is the range's end, and its start is kept
    // within the song.
    player.songLength = std::min(end, job.songLength);
    player.firstFrame = std::min(first, player.songLength);
    player.nowMs = MonotonicMs;
    player.sleepMs = SleepMs;
    player.context = &session;
    player.progress = ShowPlayProgress;
    player.failed = PlaybackFailed;
    // Playback starts only once the render is a second past the range's start, so the render stays
    // ahead of it.
    WaitForFrames(job, first + kPlayHeadStartFrames);
    playback = StartThread(PlaybackEntry, &player, 0, "playback");
    // A thread that cannot start is reported the same way as a playback failure. The render still
    // finishes and the file is still written, but the exit status becomes a failure.
    if (playback == nullptr) PlaybackFailed(&session, false, "cannot start the playback thread");
  }
#endif
  // The timings are taken right after the render and before the write, so they measure only the
  // render. songSeconds uses the possibly shortened length.
  WaitForRender(job);
  stats.cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  stats.renderSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  stats.songSeconds = job.songLength / static_cast<double>(kSampleRate);
  if (session.showRender) std::fputc('\n', stderr);

  int status = kExitOk;
  // Frames are interleaved stereo floats, so the range begins 2 * first floats into the buffer and
  // holds end - first frames.
  if (!options.output.empty() &&
      !ReplaceWavFile(options.output, job.frames.get() + size_t{2} * first, end - first, error)) {
    status = Fail(kExitFailed, error);
  }
  // Joined before playFailed is checked, so the flag's final value is read.
  if (playback != nullptr) JoinThread(playback);
  if (session.showPlay) std::fputc('\n', stderr);
  // A playback failure makes the status a failure even when the WAV file was written.
  if (session.playFailed.load(std::memory_order_acquire)) status = Fail(kExitFailed, "--play: " + session.playError);
#ifdef MARROWFEN_RENDER_STATS
  if (options.stats) {
    ChannelStats channels[kMeteredChannels];
    bool ok = FinishStripMeters(session.meters, channels, error) &&
              MeasureFrames(job.frames.get() + size_t{2} * first, end - first, stats, error);
    if (!ok) return Fail(kExitFailed, error);
    // When the WAV goes to standard output, the figures go to stderr so they do not mix with the
    // audio data.
    std::FILE* figures = options.output == kStandardOutputPath ? stderr : stdout;
    std::fputs(FormatStats(stats).c_str(), figures);
    std::fputs(FormatChannelStats(channels).c_str(), figures);
  }
#endif
  ReleaseEngine(job);
  return status;
}
