// marrowfen-render: renders a piece without a window and writes the WAV file that F7 would.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "app/platform/files.h"
#include "app/platform/output_target.h"
#include "app/render_job.h"
#include "app/wav_file.h"
#include "tools/common/command_line.h"
#include "engine/graph.h"
#include "tools/render/render_stats.h"  // RenderStats; MeasureFrames only with MARROWFEN_RENDER_STATS

namespace {

// --stats measures with libebur128, which the Windows build does without.
#ifdef MARROWFEN_RENDER_STATS
constexpr bool kHasStats = true;
#else
constexpr bool kHasStats = false;
#endif

const char kUsage[] =
    "usage: marrowfen-render [--patch FILE] [--song FILE] [--bank FILE] [--stats] -o OUT.wav\n"
    "\n"
    "Renders a piece and writes it as a 32-bit float stereo WAV file, byte for byte what the\n"
    "program's F7 writes for the same patch, song and bank.\n"
    "\n"
    "  --patch FILE  a patch file (default: the piece built into the program)\n"
    "  --song FILE   a song file (default: the piece built into the program)\n"
    "  --bank FILE   a DLS bank file (default: gm.dls where the program looks for it);\n"
    "                a missing or empty file gives an empty bank\n"
    "  -o OUT.wav    the WAV file to write; it replaces OUT.wav only once complete (a link's\n"
    "                file, keeping the link); a device or FIFO is written as it is, and\n"
    "                -o - writes to standard output (aplay, sox -t wav -)\n"
    "  --stats       after writing, print the figures of the render on stdout (on stderr\n"
    "                with -o -): its length, sample and true peak, integrated loudness and\n"
    "                loudness range (EBU R 128, measured with libebur128), and how many\n"
    "                times faster than real time it ran (by the clock and per second of\n"
    "                processor time); Linux build only\n"
    "  -h, --help    this text\n"
    "\n"
    "Progress goes to stderr when it is a terminal. Exit status: 0 written, 1 the render or\n"
    "the write failed, 2 a bad option or a malformed patch or song.\n";

struct Options {
  std::string patch, song, bank, output;
  bool bankGiven = false;
  bool stats = false;
};

struct Progress {
  bool show = false;
};

void ShowProgress(void* context, int percent) {
  if (static_cast<Progress*>(context)->show) std::fprintf(stderr, "\rrendering %3d%%", percent);
}

bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) {
        error = arg + " needs a value";
        return false;
      }
      into = argv[++i];
      return true;
    };
    if (arg == "--patch") {
      if (!value(options.patch)) return false;
    } else if (arg == "--song") {
      if (!value(options.song)) return false;
    } else if (arg == "--bank") {
      if (!value(options.bank)) return false;
      options.bankGiven = true;
    } else if (arg == "--stats") {
      if (!kHasStats) {
        error = "--stats is only in the Linux build of marrowfen-render";
        return false;
      }
      options.stats = true;
    } else if (arg == "-o" || arg == "--output") {
      if (!value(options.output)) return false;
    } else {
      error = "unknown option " + arg;
      return false;
    }
  }
  if (options.output.empty()) {
    error = "no output file: give -o OUT.wav";
    return false;
  }
  return true;
}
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
  if (!LoadPieceFiles(job, options.patch, options.song, error)) return Fail(kExitBadInput, error);
  std::string bankNote;
  LoadBank(job, options.bank, !options.bankGiven, bankNote);
  if (!PrepareEngine(job, error)) return Fail(kExitFailed, error);

  Progress progress{isatty(STDERR_FILENO) == 1};
  RenderHost host;
  host.context = &progress;
  host.progress = ShowProgress;
  RenderStats stats;
  auto start = std::chrono::steady_clock::now();
  std::clock_t cpuStart = std::clock();  // the process's time: the render thread's, while this one waits
  if (!StartRender(job, host)) return Fail(kExitFailed, "cannot start the render thread");
  WaitForRender(job);
  stats.cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  stats.renderSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  stats.songSeconds = job.songLength / 44100.0;
  if (progress.show) std::fputc('\n', stderr);

  if (!ReplaceWavFile(options.output, job.frames.get(), job.capacityFrames, error)) {
    return Fail(kExitFailed, error);
  }
#ifdef MARROWFEN_RENDER_STATS
  if (options.stats) {
    if (!MeasureFrames(job.frames.get(), job.capacityFrames, stats, error)) return Fail(kExitFailed, error);
    std::fputs(FormatStats(stats).c_str(), options.output == kStandardOutputPath ? stderr : stdout);
  }
#endif
  ReleaseEngine();
  return kExitOk;
}
