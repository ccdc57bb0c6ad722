// The bank built from Debian's TimGM6mb SoundFont, as the setup builds gm.dls: read back by
// the engine's scan and by libinstpatch's DLS reader.
#include <gtest/gtest.h>
#include <libinstpatch/libinstpatch.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/file_bytes.h"
#include "core/kernels.h"
#include "tests/tools/tool_runner.h"
#include "tools/common/dls_bank.h"
#include "tools/common/output_file.h"
#include "tools/common/sf2_file.h"
#include "units/sample_bank.h"
#include "tests/support/test_engine.h"

// libinstpatch leaves some of what it allocates through GLib behind when a DLS object is
// freed; the leak checker of sanitizer builds is told to pass over GLib's allocations (nothing
// of ours allocates through GLib).
extern "C" const char* __lsan_default_suppressions() { return "leak:libglib-2.0.so\n"; }

namespace {
// The engine record these tests drive by hand.
std::unique_ptr<Engine> testEngine = MakeTestEngine();
// One engine record is shared by both tests; the scan test frees the bank it loaded.
Engine& engine = *testEngine;

// If the SoundFont is not at this fixed path, Built records a failure and goes on with empty
// bytes.
constexpr const char* kTimGM = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// Counts GLib log messages and keeps the first for the failure text. Each read resets the count
// beforehand.
int glibMessages = 0;
std::string firstGlibMessage;

// This is the handler for GLib's classic logging route. Only the first message's text is kept.
void CountMessage(const gchar*, GLogLevelFlags, const gchar* message, gpointer) {
  if (glibMessages++ == 0) firstGlibMessage = message;
}

// This is the writer for GLib's structured logging route. Only the MESSAGE field counts, once per
// record. Returning handled keeps GLib from printing the record.
GLogWriterOutput CountStructured(GLogLevelFlags, const GLogField* fields, gsize count, gpointer) {
  for (gsize i = 0; i < count; ++i) {
    if (std::string(fields[i].key) == "MESSAGE" && glibMessages++ == 0) {
      firstGlibMessage = static_cast<const char*>(fields[i].value);
    }
  }
  return G_LOG_WRITER_HANDLED;
}

struct GmBank {
  BankPlan plan;
  std::vector<uint8_t> dls;
  std::vector<size_t> tags;
};

// The function-local static converts the SoundFont once per process, and both tests share the
// result. Inside the lambda, failures use ADD_FAILURE and EXPECT because an ASSERT cannot return
// from a function that returns a GmBank.
const GmBank& Built() {
  static GmBank bank = [] {
    GmBank b;
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadFileBytes(kTimGM, bytes, error)) ADD_FAILURE() << error << " (Debian package timgm6mb-soundfont)";
    SoundFont font;
    error = ReadSoundFont(bytes.data(), bytes.size(), font);
    EXPECT_EQ(error, "");
    EXPECT_EQ(font.samples.size(), 520u);
    EXPECT_EQ(PlanBank(font, b.plan), "");
    b.dls = WriteDls(b.plan, &b.tags);
    return b;
  }();
  return bank;
}
}  // namespace

TEST(GmBank, EngineScanFindsEveryWaveWithItsLength) {
  const GmBank& bank = Built();
  ASSERT_EQ(bank.plan.waves.size(), 512u);  // the first 512 of the SoundFont's 520
  EXPECT_EQ(bank.plan.leftOutSamples, 8u);
  EXPECT_LE(bank.dls.size(), kMaxBankFileBytes);
  EXPECT_EQ(bank.plan.waves[0].name, "FluteG6");
  // FluteG6: 9,320 samples at 22,500 Hz.
  EXPECT_NEAR(static_cast<double>(bank.plan.waves[0].samples.size()), 9320 * 22050.0 / 22500, 1.0);
  LoadSampleBank(engine, bank.dls.data(), static_cast<uint32_t>(bank.dls.size()));
  for (size_t i = 0; i < bank.plan.waves.size(); ++i) {
    // Each wave's engine length is twice its sample count, as in the fixture test.
    ASSERT_EQ(engine.sampleBank[i].waveLength, 2 * bank.plan.waves[i].samples.size()) << "wave " << i;
  }
  FreeSampleBank(engine);
  const std::vector<BankTag> tags = ScanBankTags(bank.dls.data(), bank.dls.size());
  ASSERT_EQ(tags.size(), bank.tags.size());
  // The engine's tag scan must find the data chunks at exactly the offsets WriteDls reported.
  for (size_t i = 0; i < tags.size(); ++i) ASSERT_EQ(tags[i].offset, bank.tags[i]) << "wave " << i;
}

TEST(GmBank, LibInstPatchReadsItWithoutComplaint) {
  const GmBank& bank = Built();
  ScratchFolder dir("gm-bank");
  const std::string path = dir / "gm.dls";
  std::string error;
  ASSERT_TRUE(WriteOutputFile(path, bank.dls, error)) << error;

  ipatch_init();
  // Both of GLib's logging routes are redirected. The structured writer can be installed only once
  // per process, so a static flag guards it across repeated runs.
  g_log_set_default_handler(CountMessage, nullptr);
  static bool writerSet = false;
  if (!writerSet) {
    g_log_set_writer_func(CountStructured, nullptr, nullptr);
    writerSet = true;
  }
  glibMessages = 0;
  GError* err = nullptr;
  IpatchDLSFile* file = ipatch_dls_file_new();
  IpatchFileHandle* handle = ipatch_file_open(IPATCH_FILE(file), path.c_str(), "r", &err);
  ASSERT_NE(handle, nullptr) << (err ? err->message : "");
  IpatchDLSReader* reader = ipatch_dls_reader_new(handle);
  IpatchDLS2* dls = ipatch_dls_reader_load(reader, &err);
  ASSERT_NE(dls, nullptr) << (err ? err->message : "");
  // Loading must log nothing; if it does, the first message is shown.
  EXPECT_EQ(glibMessages, 0) << firstGlibMessage;

  ASSERT_EQ(g_slist_length(dls->samples), bank.plan.waves.size());
  size_t i = 0;
  for (GSList* s = dls->samples; s != nullptr; s = s->next, ++i) {
    IpatchDLS2Sample* sample = IPATCH_DLS2_SAMPLE(s->data);
    EXPECT_EQ(sample->rate, 22050);
    // Every sample in the loaded file must have as many frames as its planned wave.
    ASSERT_EQ(ipatch_sample_get_size(IPATCH_SAMPLE(sample), nullptr), bank.plan.waves[i].samples.size()) << i;
  }
  // The first wave's frames as libinstpatch reads them are the bank's.
  IpatchDLS2Sample* first = IPATCH_DLS2_SAMPLE(dls->samples->data);
  std::vector<int16_t> frames(bank.plan.waves[0].samples.size());
  ASSERT_TRUE(ipatch_sample_read(IPATCH_SAMPLE(first), 0, static_cast<guint>(frames.size()), frames.data(), &err))
      << (err ? err->message : "");
  EXPECT_EQ(frames, bank.plan.waves[0].samples);

  ASSERT_EQ(g_slist_length(dls->insts), bank.plan.instruments.size());
  size_t regions = 0, expectedRegions = 0;
  for (const BankInstrument& inst : bank.plan.instruments) expectedRegions += inst.regions.size();
  // Every region of every instrument must resolve to a sample, and the total must equal the plan's
  // region count.
  for (GSList* n = dls->insts; n != nullptr; n = n->next) {
    IpatchDLS2Inst* inst = IPATCH_DLS2_INST(n->data);
    for (GSList* r = inst->regions; r != nullptr; r = r->next) {
      ++regions;
      EXPECT_NE(IPATCH_DLS2_REGION(r->data)->sample, nullptr);
    }
  }
  EXPECT_EQ(regions, expectedRegions);
  EXPECT_EQ(glibMessages, 0) << firstGlibMessage;

  // Release order: the loaded object and the reader, then the handle, then the file object.
  g_object_unref(dls);
  g_object_unref(reader);
  ipatch_file_close(handle);
  g_object_unref(file);

  // The same reading of a bank whose region names a wave that is not there complains: the
  // silence above means something.
  BankPlan broken;
  broken.name = "broken";
  broken.waves.push_back(BankWave{"one", {1, 2, 3}, 60, 0, {}});
  broken.instruments.push_back(BankInstrument{"lost", 0, 0, {BankRegion{}}});
  // The plan has one wave, but its only region names wave 5, which the reader must complain about.
  broken.instruments[0].regions[0].wave = 5;
  ASSERT_TRUE(WriteOutputFile(path, WriteDls(broken), error)) << error;
  glibMessages = 0;
  file = ipatch_dls_file_new();
  handle = ipatch_file_open(IPATCH_FILE(file), path.c_str(), "r", &err);
  ASSERT_NE(handle, nullptr);
  reader = ipatch_dls_reader_new(handle);
  dls = ipatch_dls_reader_load(reader, &err);
  EXPECT_GT(glibMessages, 0);
  if (dls) g_object_unref(dls);
  g_object_unref(reader);
  ipatch_file_close(handle);
  g_object_unref(file);
  // Restores GLib's default handler. The writer stays installed, which is why the flag above
  // guards setting it.
  g_log_set_default_handler(g_log_default_handler, nullptr);
}
