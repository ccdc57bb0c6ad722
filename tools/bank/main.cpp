// marrowfen-bank: builds the program's sample bank (a DLS file) from a General MIDI SoundFont
// and lists the waves of a bank as the program numbers them.
#include <cstdio>
#include <string>
#include <vector>

#include "core/file_bytes.h"
#include "tools/common/command_line.h"
#include "tools/common/dls_bank.h"
#include "tools/common/output_file.h"
#include "tools/common/sf2_file.h"
#include "tools/common/song_dump.h"
#include "units/sample_bank.h"

namespace {

// Printed whole to stdout by main when any argument is -h or --help, with exit status 0.
const char kUsage[] =
    "usage: marrowfen-bank build IN.sf2 -o OUT.dls\n"
    "       marrowfen-bank list IN.dls\n"
    "\n"
    "build  makes a DLS bank from a General MIDI SoundFont 2 file: every sample of the\n"
    "       SoundFont in its own order (at most 512), resampled to 16-bit mono 22,050 Hz,\n"
    "       with an instrument list made from the SoundFont's presets. The program loads\n"
    "       gm.dls from the folder of its executable (then $XDG_DATA_HOME/marrowfen/,\n"
    "       /usr/local/share/marrowfen/, /usr/share/marrowfen/). OUT.dls is replaced only\n"
    "       once complete; a refused file leaves no output. -o - writes to standard output;\n"
    "       a device or FIFO is written as it is, and a link's file is replaced.\n"
    "list   prints every wave the program takes from a bank, numbered as BankWave numbers\n"
    "       them: index, name, samples, seconds, table entries (what SamplePlayer reads),\n"
    "       root key and the loop as fractions of the table.\n"
    "\n"
    "Exit status: 0 done, 1 the output could not be written, 2 a bad command line or a\n"
    "malformed or unreadable input.\n";

// Parses the arguments, then reads, runs ReadSoundFont, PlanBank and WriteDls, checks the size
// limit and the tag scan, prints notes and only then writes; every failure before WriteOutputFile
// returns without writing.
int Build(const std::vector<std::string>& args) {
  std::string input, output;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-o") {
      if (i + 1 >= args.size()) return Usage("-o needs a value");
      // The value is taken before the dash test below, so -o - keeps - as the output while a lone
      // - as input is refused; a second -o replaces the first.
      output = args[++i];
    } else if (!args[i].empty() && args[i][0] == '-') {
      return Usage("unknown option " + args[i]);
    } else if (input.empty()) {
      input = args[i];
    } else {
      return Usage("more than one input file (" + input + ", " + args[i] + ")");
    }
  }
  if (input.empty()) return Usage("build needs a SoundFont file");
  if (output.empty()) return Usage("build needs an output file: -o OUT.dls");

  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadFileBytes(input, bytes, error)) return Fail(kExitBadInput, error);
  SoundFont font;
  error = ReadSoundFont(bytes.data(), bytes.size(), font);
  if (!error.empty()) return Fail(kExitBadInput, input + ": " + error);
  BankPlan plan;
  error = PlanBank(font, plan);
  if (!error.empty()) return Fail(kExitBadInput, input + ": " + error);
  std::vector<size_t> tags;
  // tags receives the offset of each wave's data chunk header, in wave order.
  const std::vector<uint8_t> dls = WriteDls(plan, &tags);
  // Too large a bank follows from the input's contents, so it counts as bad input (status 2).
  if (dls.size() > kMaxBankFileBytes) {
    return Fail(kExitBadInput, input + ": the bank would take " + std::to_string(dls.size()) +
                                   " bytes; the program reads at most " + std::to_string(kMaxBankFileBytes));
  }
  // The program finds the waves by scanning for "data" tags: they must be exactly the waves'.
  const std::vector<BankTag> found = ScanBankTags(dls.data(), dls.size());
  // The scan must find as many tags as waves, each at the written offset with a length of two
  // bytes per sample; four bytes spelling data anywhere else would add a tag or shift the
  // skipping.
  bool same = found.size() == tags.size();
  for (size_t i = 0; same && i < tags.size(); ++i) {
    same = found[i].offset == tags[i] && found[i].length == 2 * plan.waves[i].samples.size();
  }
  if (!same) return Fail(kExitFailed, output + ": the bank's scan would not find exactly its waves; nothing written");

  // This note and the three below go to stderr and leave the exit status unchanged.
  if (plan.leftOutSamples > 0) {
    std::fprintf(stderr, "marrowfen-bank: %s: note: the bank takes the first 512 of the %zu samples\n", input.c_str(),
                 font.samples.size());
  }
  Note(input, plan.leftOutRegions, "instrument regions left out: they use samples beyond the 512th");
  Note(input, plan.leftOutInstruments, "presets left out: none of their regions remained");
  Note(input, plan.paddedSamples, "empty samples given one silent sample");
  if (!WriteOutputFile(output, dls, error)) return Fail(kExitFailed, error);
  return kExitOk;
}

// Shows the loop as start and end over the sample count: start 1000, length 500 in 2000 samples
// gives 0.5000-0.7500; no loop or no samples gives -, which also avoids dividing by zero.
std::string LoopText(const DlsWaveInfo& wave, uint32_t samples) {
  if (!wave.loop.on || samples == 0) return "-";
  char text[64];
  std::snprintf(text, sizeof text, "%.4f-%.4f", static_cast<double>(wave.loop.start) / samples,
                static_cast<double>(wave.loop.start + wave.loop.length) / samples);
  return text;
}

// ReadDlsWaves supplies formats and names while ScanBankTags supplies the numbering; each tag is
// matched to the wave whose data chunk starts at its offset.
int List(const std::vector<std::string>& args) {
  if (args.size() != 1 || args[0].empty() || args[0][0] == '-') return Usage("list takes exactly one bank file");
  const std::string& path = args[0];
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadFileBytes(path, bytes, error)) return Fail(kExitBadInput, error);
  std::vector<DlsWaveInfo> waves;
  error = ReadDlsWaves(bytes.data(), bytes.size(), waves);
  if (!error.empty()) return Fail(kExitBadInput, path + ": " + error);
  const std::vector<BankTag> tags = ScanBankTags(bytes.data(), bytes.size());
  std::printf("%s: %zu waves for BankWave (index: its first parameter word)\n", path.c_str(), tags.size());
  // Only a note: ScanBankTags already stops at kMaxBankFileBytes.
  if (bytes.size() > kMaxBankFileBytes) {
    std::printf("note: the program reads only the first %u of the file's %zu bytes\n", kMaxBankFileBytes, bytes.size());
  }
  std::printf("index  name                    samples   seconds  entries  root     loop\n");
  for (size_t i = 0; i < tags.size(); ++i) {
    const DlsWaveInfo* wave = nullptr;
    // Offsets are distinct, so at most one wave matches; a tag found inside other bytes matches
    // none.
    for (const DlsWaveInfo& w : waves) {
      if (w.dataTag == tags[i].offset) wave = &w;
    }
    if (wave == nullptr) {
      std::printf("%5zu  %-22s  %7u         -  %7u  -        -\n", i, "(not a wave's data)", tags[i].length / 2,
                  tags[i].length);
      continue;
    }
    // The tag's length, clipped by the scan to the bytes present, over the block alignment, else
    // 2: 44,100 bytes at alignment 2 and 22,050 Hz give 22,050 samples, 1.000 seconds.
    const uint32_t samples = wave->blockAlign > 0 ? tags[i].length / wave->blockAlign : tags[i].length / 2;
    const double seconds = wave->sampleRate > 0 ? static_cast<double>(samples) / wave->sampleRate : 0.0;
    const std::string root = wave->rootKey < 0 ? "-" : std::to_string(wave->rootKey) + " " + KeyName(wave->rootKey);
    std::printf("%5zu  %-22s  %7u  %8.3f  %7u  %-7s  %s\n", i, wave->name.c_str(), samples, seconds, tags[i].length,
                root.c_str(), LoopText(*wave, samples).c_str());
  }
  // Output is buffered, so a failed write to stdout may show only at the flush, giving status 1.
  return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
}
}  // namespace

int main(int argc, char** argv) {
  SetToolName("marrowfen-bank");
  // All arguments are checked before the command, so build IN.sf2 -h prints help and does nothing
  // else.
  if (WantsHelp(argc, argv)) {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage("no command given");
  const std::string command = args[0];
  args.erase(args.begin());
  if (command == "build") return Build(args);
  if (command == "list") return List(args);
  return Usage("unknown command " + command);
}
