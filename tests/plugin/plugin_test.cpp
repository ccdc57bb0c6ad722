// The LV2 instrument in a lilv host: MIDI played through it at its sample times, in blocks of
// any size, sounds byte for byte like marrowfen-render of the same MIDI imported as a song;
// patch switches, bad patches, state, the host's numeric environment, and no allocation in run().
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/state/state.h>
#include <xmmintrin.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/file_bytes.h"
#include "sequencer/song.h"
#include "tests/plugin/allocation_counter.h"
#include "tests/plugin/lv2_host.h"
#include "tests/tools/midi_test_files.h"
#include "tests/tools/tool_runner.h"
#include "tools/common/midi_file.h"
#include "tools/common/midi_import.h"
#include "tools/common/random_patch.h"
#include "tools/patch/patch_text.h"

namespace {
constexpr const char* kPatchParameter = "urn:marrowfen:instrument#patch";
constexpr const char* kBankParameter = "urn:marrowfen:instrument#bank";
constexpr uint32_t kTickFrames = 64;
constexpr size_t kWavHeader = 44;
// The shipped patch's master level is controller 7 of channel 16, as in the piece.
constexpr TimedMessage kMasterLevel = {0, {0xBF, 7, 127}, 3};

// The MIDI file's messages where a host plays them, and the render of its import.
struct Reference {
  std::vector<TimedMessage> messages;
  std::vector<float> frames;  // interleaved, the song's length
  uint32_t length = 0;
  float tempo = 0;
};

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(ReadFileBytes(path, bytes, error)) << error;
  return bytes;
}

std::vector<TimedMessage> MessagesOf(const std::string& midiPath) {
  const std::vector<uint8_t> bytes = ReadBytes(midiPath);
  static MidiFile midi;  // the messages point into it only while they are made
  EXPECT_EQ(ReadMidiFile(bytes.data(), bytes.size(), midi), "");
  std::vector<TimedMessage> messages;
  for (const TimedMidiEvent& t : MidiEventsInTimeOrder(midi)) {
    const uint8_t kind = t.event->status & 0xF0;
    const uint8_t size = (kind == kMidiProgram || kind == kMidiChannelPressure) ? 2 : 3;
    messages.push_back(TimedMessage{t.sample, {t.event->status, t.event->data1, t.event->data2}, size});
  }
  return messages;
}

// `patch` empty: the renderer's embedded patch is not used; the shipped patch file is.
Reference RenderReference(const ScratchFolder& scratch, const std::string& midiPath, const std::string& patchPath,
                          const std::string& tailSeconds) {
  Reference r;
  const std::string song = scratch / "reference.song", wav = scratch / "reference.wav";
  std::filesystem::remove(wav);
  ToolResult imported = RunTool(MARROWFEN_SONG_TOOL, "import '" + midiPath + "' -o '" + song + "' --tail " + tailSeconds, scratch);
  EXPECT_EQ(imported.status, 0) << imported.err;
  ToolResult rendered = RunTool(MARROWFEN_RENDER, "--patch '" + patchPath + "' --song '" + song + "' -o '" + wav + "'", scratch);
  EXPECT_EQ(rendered.status, 0) << rendered.err;
  const SongHeader header = ReadSongHeader(ReadBytes(song).data());
  r.length = header.length;
  r.tempo = header.tempo;
  const std::vector<uint8_t> bytes = ReadBytes(wav);
  EXPECT_GE(bytes.size(), kWavHeader + size_t{r.length} * 8);
  r.frames.resize(size_t{r.length} * 2);
  std::memcpy(r.frames.data(), bytes.data() + kWavHeader, r.frames.size() * sizeof(float));
  r.messages = MessagesOf(midiPath);
  return r;
}

// The first frame at which the plugin's output, shifted by its latency, departs from the
// reference, or -1 when every frame of the song's length is the same, bit for bit.
int64_t FirstDifference(const std::vector<float>& played, uint32_t latency, const Reference& r) {
  for (uint64_t i = 0; i < r.length; ++i) {
    if (std::memcmp(&played[2 * (i + latency)], &r.frames[2 * i], 2 * sizeof(float)) != 0) return static_cast<int64_t>(i);
  }
  return -1;
}

bool AnySound(const std::vector<float>& frames) {
  for (float f : frames) {
    if (f != 0.0f) return true;
  }
  return false;
}

// A MIDI file of every kind of message on every channel, tempo changes, notes struck and
// released in the same tick, and many events at one time, over a few seconds.
Bytes RandomMidi(uint64_t seed) {
  RandomDraws draws;
  draws.state = seed * 0x9E3779B97F4A7C15u + 1;
  const uint16_t division = 96;
  Bytes tempoTrack;
  Event(tempoTrack, 0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});   // 120 BPM
  Event(tempoTrack, 700, {0xFF, 0x51, 0x03, 0x05, 0x16, 0x15});  // about 180 BPM
  EndOfTrack(tempoTrack);
  Bytes notes;
  std::vector<std::pair<uint8_t, uint8_t>> held;
  for (int i = 0; i < 900; ++i) {
    const uint32_t delta = draws.Chance(30) ? 0 : draws.Below(12);
    const uint8_t channel = static_cast<uint8_t>(draws.Below(16));
    const uint32_t kind = draws.Below(100);
    if (kind < 40 || held.empty()) {
      const uint8_t key = static_cast<uint8_t>(24 + draws.Below(80));
      Event(notes, delta, {static_cast<uint8_t>(0x90 | channel), key, static_cast<uint8_t>(1 + draws.Below(127))});
      held.emplace_back(channel, key);
      // Sometimes released at once: the import moves that note-off to the next tick.
      if (draws.Chance(5)) Event(notes, 0, {static_cast<uint8_t>(0x80 | channel), key, 0});
    } else if (kind < 70) {
      const size_t which = draws.Below(static_cast<uint32_t>(held.size()));
      const auto [c, key] = held[which];
      held.erase(held.begin() + static_cast<std::ptrdiff_t>(which));
      // Velocity 0 note-ons are note-offs too.
      if (draws.Chance(50)) Event(notes, delta, {static_cast<uint8_t>(0x80 | c), key, 64});
      else Event(notes, delta, {static_cast<uint8_t>(0x90 | c), key, 0});
    } else if (kind < 85) {
      Event(notes, delta, {static_cast<uint8_t>(0xB0 | channel), static_cast<uint8_t>(draws.Below(128)),
                           static_cast<uint8_t>(draws.Below(128))});
    } else if (kind < 93) {
      Event(notes, delta, {static_cast<uint8_t>(0xE0 | channel), static_cast<uint8_t>(draws.Below(128)),
                           static_cast<uint8_t>(draws.Below(128))});
    } else if (kind < 96) {
      Event(notes, delta, {static_cast<uint8_t>(0xC0 | channel), static_cast<uint8_t>(draws.Below(128))});
    } else {
      Event(notes, delta, {static_cast<uint8_t>(0xD0 | channel), static_cast<uint8_t>(draws.Below(128))});
    }
  }
  for (const auto& [c, key] : held) Event(notes, 3, {static_cast<uint8_t>(0x80 | c), key, 0});
  EndOfTrack(notes);
  return Concat({HeaderChunk(1, 2, division), TrackChunk(tempoTrack), TrackChunk(notes)});
}

// A random patch that sounds with the random MIDI, as a patch file and as patch text.
struct RandomFixture {
  std::string patchFile, patchText, midi;
};

RandomFixture WriteRandomPiece(const ScratchFolder& scratch, uint64_t seed) {
  RandomFixture f{scratch / "random.patch", scratch / "random.txt", scratch / "random.mid"};
  const RandomPiece piece = MakeRandomPiece(seed);
  WriteBytes(f.patchFile, SerializePatch(piece.patch));
  std::string text, error;
  EXPECT_TRUE(DisassemblePatch(piece.patch, "random.patch", text, error)) << error;
  WriteBytes(f.patchText, std::vector<uint8_t>(text.begin(), text.end()));
  WriteBytes(f.midi, RandomMidi(seed));
  return f;
}

std::string ShippedPatch() { return MARROWFEN_PIECE_DIR "/marrowfen.patch"; }
std::string ShippedMidi() { return MARROWFEN_PIECE_DIR "/marrowfen.mid"; }

// Rendered once per process: the piece, as the build imports it (one second of tail).
const Reference& PieceReference() {
  static ScratchFolder scratch("marrowfen-plugin-piece");
  static const Reference r = RenderReference(scratch, ShippedMidi(), ShippedPatch(), "1");
  return r;
}

// The random piece's files and render, made once per process.
struct RandomReference {
  RandomFixture files;
  Reference render;
};
const RandomReference& RandomPieceReference() {
  static ScratchFolder scratch("marrowfen-plugin-random");
  static const RandomReference r = [] {
    RandomReference made;
    made.files = WriteRandomPiece(scratch, 7);
    made.render = RenderReference(scratch, made.files.midi, made.files.patchFile, "0.5");
    return made;
  }();
  return r;
}

TEST(InstrumentBundle, LilvLoadsItWithoutAWordAndFindsThePlugin) {
  HostWorld& w = World();
  ASSERT_NE(w.plugin, nullptr) << w.loadMessages;
  EXPECT_EQ(w.loadMessages, "");
  LilvNode* name = lilv_plugin_get_name(w.plugin);
  EXPECT_STREQ(lilv_node_as_string(name), "Marrowfen");
  lilv_node_free(name);
  EXPECT_EQ(lilv_plugin_get_num_ports(w.plugin), 4u);
}

TEST(InstrumentBundle, Lv2infoListsThePluginAndItsPorts) {
  ScratchFolder scratch("marrowfen-lv2info");
  const std::string bundles = std::filesystem::path(MARROWFEN_LV2_BUNDLE).parent_path().string();
  // With the system's bundles too, where lilv learns what an instrument is.
  ToolResult r = RunTool("/usr/bin/env", "LV2_PATH='" + bundles + ":/usr/lib/lv2' lv2info urn:marrowfen:instrument", scratch);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (const char* expected : {"Name:              Marrowfen", "Class:             Instrument", "reported by port 3",
                               "Symbol:      control", "Symbol:      out_left", "Symbol:      out_right",
                               "Symbol:      latency", "atom#AtomPort", "lv2core#AudioPort", "lv2core#reportsLatency"}) {
    EXPECT_NE(r.out.find(expected), std::string::npos) << expected << " not in:\n" << r.out;
  }
}

TEST(InstrumentPlayback, ThePiecesMidiSoundsLikeItsRenderByteForByte) {
  const Reference& r = PieceReference();
  PluginInstance instance;
  ASSERT_TRUE(instance.Created());
  const std::vector<float> played = Play(instance, r.messages, r.length + kTickFrames, kMixedBlockSizes, r.tempo);
  ASSERT_LE(instance.Latency(), kTickFrames);
  EXPECT_EQ(FirstDifference(played, instance.Latency(), r), -1);
  EXPECT_TRUE(instance.Log().empty());
}

TEST(InstrumentPlayback, ARandomPatchAndMidiSoundLikeTheirRenderInAnyBlockSizes) {
  const RandomFixture& f = RandomPieceReference().files;
  const Reference& r = RandomPieceReference().render;
  ASSERT_TRUE(AnySound(r.frames));
  // Patch text is assembled on load into the same words as the patch file.
  for (const std::vector<uint32_t>& sizes : {kMixedBlockSizes, std::vector<uint32_t>{1}, std::vector<uint32_t>{4096, 17}}) {
    PluginInstance instance;
    ASSERT_TRUE(instance.Created());
    instance.SetParameter(kPatchParameter, f.patchText);
    ASSERT_TRUE(instance.Settle()) << (instance.Log().empty() ? "" : instance.Log().back());
    const std::vector<float> played = Play(instance, r.messages, r.length + kTickFrames, sizes, r.tempo);
    EXPECT_EQ(FirstDifference(played, instance.Latency(), r), -1) << "first block size " << sizes[0];
  }
}

TEST(InstrumentPlayback, APatchSwitchStartsAFreshEngineWithTheNewPatch) {
  const RandomFixture& f = RandomPieceReference().files;
  const Reference& r = RandomPieceReference().render;
  PluginInstance instance;
  ASSERT_TRUE(instance.Created());
  // The shipped patch plays the random notes first, and holds some when the patch changes.
  std::vector<TimedMessage> heard = {kMasterLevel};
  heard.insert(heard.end(), r.messages.begin(), r.messages.end());
  std::vector<float> before = Play(instance, heard, 44100, kMixedBlockSizes, r.tempo);
  ASSERT_TRUE(AnySound(before));
  instance.SetParameter(kPatchParameter, f.patchFile);
  ASSERT_TRUE(instance.Settle());
  const std::vector<float> played = Play(instance, r.messages, r.length + kTickFrames, kMixedBlockSizes, r.tempo);
  EXPECT_EQ(FirstDifference(played, instance.Latency(), r), -1);
}

TEST(InstrumentPlayback, AMalformedPatchIsLoggedOnceAndTheOldPatchPlaysOn) {
  ScratchFolder scratch("marrowfen-plugin-bad");
  const std::string badText = scratch / "bad.txt", badWords = scratch / "bad.patch";
  WriteBytes(badText, {'n', 'o', 'd', 'e', ' ', '?', '\n'});
  std::vector<uint8_t> words = ReadBytes(ShippedPatch());
  words[kPatchFileHeaderBytes] = 0x7F;  // the root's header: a unit type this build lacks
  words[kPatchFileHeaderBytes + 1] = 0x00;
  WriteBytes(badWords, words);
  struct Case {
    std::string path;
    std::string place;  // how the line names the place
  };
  const std::vector<Case> cases = {{badText, "bad.txt:1:"}, {badWords, ": word 0:"}, {scratch / "missing.patch", "missing.patch"}};

  // The piece's first seconds, with a bad patch sent every few blocks.
  const Reference& r = PieceReference();
  Reference firstSeconds = r;
  firstSeconds.length = 6 * 44100;
  PluginInstance instance;
  ASSERT_TRUE(instance.Created());
  instance.SetTempo(r.tempo);
  std::vector<float> played;
  size_t next = 0, block = 0;
  std::vector<TimedMessage> messages;
  for (uint64_t done = 0; done < firstSeconds.length + kTickFrames; ++block) {
    if (block % 40 == 20 && block / 40 < cases.size()) instance.SetParameter(kPatchParameter, cases[block / 40].path);
    const uint32_t n = kMixedBlockSizes[block % kMixedBlockSizes.size()];
    messages.clear();
    while (next < r.messages.size() && r.messages[next].frame < done + n) messages.push_back(r.messages[next++]);
    instance.Run(n, messages, done, played);
    done += n;
  }
  EXPECT_EQ(FirstDifference(played, instance.Latency(), firstSeconds), -1);
  ASSERT_EQ(instance.Log().size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string& line = instance.Log()[i];
    EXPECT_NE(line.find(cases[i].path), std::string::npos) << line;
    EXPECT_NE(line.find(cases[i].place), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line: " << line;
  }
}

const void* NoPortValue(const char*, void*, uint32_t* size, uint32_t* type) {
  *size = 0;
  *type = 0;
  return nullptr;
}

void IgnorePortValue(const char*, void*, const void*, uint32_t, uint32_t) {}

TEST(InstrumentState, BothPathsAreSavedAndRestoredIntoAFreshInstance) {
  ScratchFolder scratch("marrowfen-plugin-state");
  const RandomFixture& f = RandomPieceReference().files;
  const Reference& r = RandomPieceReference().render;
  const std::string saved = scratch / "session";
  std::filesystem::create_directories(saved);
  LilvState* state = nullptr;
  {
    PluginInstance first;
    ASSERT_TRUE(first.Created());
    first.SetParameter(kPatchParameter, f.patchFile);
    ASSERT_TRUE(first.Settle());
    first.SetParameter(kBankParameter, MARROWFEN_BANK_FILE);
    ASSERT_TRUE(first.Settle());
    state = lilv_state_new_from_instance(World().plugin, first.Lilv(), &World().map, nullptr, nullptr, nullptr,
                                         saved.c_str(), NoPortValue, nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                                         nullptr);
    ASSERT_NE(state, nullptr);
  }
  char* text = lilv_state_to_string(World().world, &World().map, &World().unmap, state, "urn:marrowfen:test-state", nullptr);
  const std::string turtle = text;
  lilv_free(text);
  EXPECT_NE(turtle.find("random.patch"), std::string::npos) << turtle;
  EXPECT_NE(turtle.find("gm.dls"), std::string::npos) << turtle;

  PluginInstance second;
  ASSERT_TRUE(second.Created());
  lilv_state_restore(state, second.Lilv(), IgnorePortValue, nullptr, 0, nullptr);
  lilv_state_free(state);
  const std::vector<float> played = Play(second, r.messages, r.length + kTickFrames, kMixedBlockSizes, r.tempo);
  EXPECT_EQ(FirstDifference(played, second.Latency(), r), -1);
  EXPECT_TRUE(second.Log().empty()) << second.Log().front();
}

TEST(InstrumentRealTime, RunGivesTheHostItsOwnControlRegisterBack) {
  PluginInstance instance;
  ASSERT_TRUE(instance.Created());
  const std::vector<TimedMessage> chord = {{0, {0x90, 60, 100}, 3}, {10, {0x90, 64, 100}, 3}, {300, {0x80, 60, 0}, 3}};
  const uint32_t saved = _mm_getcsr();
  // The default; rounding down with a status flag raised; flushing with rounding to nearest.
  for (uint32_t host : {0x1F80u, 0x3F80u | 0x0001u, 0x9FC0u}) {
    _mm_setcsr(host);
    std::vector<float> out;
    instance.Run(512, chord, 0, out);
    const uint32_t after = _mm_getcsr();
    _mm_setcsr(saved);
    EXPECT_EQ(after, host);
  }
}

TEST(InstrumentRealTime, RunNeverAllocatesWithNotesStealingReleasesAndAPatchSwitch) {
  if (!AllocationCounterWorks()) GTEST_SKIP() << "the sanitizer owns malloc";
  const RandomFixture& f = RandomPieceReference().files;
  PluginInstance instance;
  ASSERT_TRUE(instance.Created());
  // On every channel: far more keys than any instrument has voices, struck tick after tick
  // (stealing), released (voices end and are freed), and trigger controllers.
  std::vector<TimedMessage> messages = {kMasterLevel};
  for (uint8_t round = 0; round < 3; ++round) {
    const uint64_t start = round * 44100u;
    for (uint8_t key = 20; key < 110; ++key) {
      for (uint8_t channel = 0; channel < 16; ++channel) {
        messages.push_back({start + key * 37u, {static_cast<uint8_t>(0x90 | channel), key, 100}, 3});
      }
    }
    for (uint8_t channel = 0; channel < 16; ++channel) {
      messages.push_back({start + 5000, {static_cast<uint8_t>(0xB0 | channel), 112, 90}, 3});
      messages.push_back({start + 5001, {static_cast<uint8_t>(0xE0 | channel), 0, 70}, 3});
    }
    for (uint8_t key = 20; key < 110; ++key) {
      for (uint8_t channel = 0; channel < 16; ++channel) {
        messages.push_back({start + 6000 + key * 11u, {static_cast<uint8_t>(0x80 | channel), key, 0}, 3});
      }
    }
  }
  std::sort(messages.begin(), messages.end(), [](const TimedMessage& a, const TimedMessage& b) { return a.frame < b.frame; });
  const size_t before = WatchedAllocations();
  const std::vector<float> played = Play(instance, messages, 2 * 44100, kMixedBlockSizes, 120.0f);
  EXPECT_TRUE(AnySound(played));
  instance.SetParameter(kPatchParameter, f.patchFile);
  ASSERT_TRUE(instance.Settle());
  Play(instance, messages, 2 * 44100, kMixedBlockSizes, 120.0f);
  EXPECT_EQ(WatchedAllocations() - before, 0u);
}

TEST(InstrumentRates, AtOtherRatesItPlaysThroughTheResamplerAndReportsItsDelay) {
  PluginInstance instance(48000.0);
  ASSERT_TRUE(instance.Created());
  const std::vector<TimedMessage> notes = {kMasterLevel, {0, {0x90, 60, 100}, 3}, {2000, {0x90, 67, 100}, 3}, {30000, {0x80, 60, 0}, 3}};
  const size_t before = WatchedAllocations();
  const std::vector<float> played = Play(instance, notes, 48000, kMixedBlockSizes, 120.0f);
  if (AllocationCounterWorks()) { EXPECT_EQ(WatchedAllocations() - before, 0u); }
  EXPECT_TRUE(AnySound(played));
  EXPECT_GT(instance.Latency(), 0u);
  EXPECT_LT(instance.Latency(), 4096u);
}

// Each instrument has an engine of its own: two, with different patches, play side by side
// from two threads, each byte for byte as it plays alone.
TEST(InstrumentInstances, TwoInstancesWithDifferentPatchesPlayFromTwoThreadsAtOnce) {
  const RandomFixture& f = RandomPieceReference().files;
  const Reference& random = RandomPieceReference().render;
  const Reference& piece = PieceReference();
  Reference pieceStart = piece;
  pieceStart.length = 10 * 44100;
  PluginInstance a, b;
  ASSERT_TRUE(a.Created());
  ASSERT_TRUE(b.Created());
  b.SetParameter(kPatchParameter, f.patchFile);
  ASSERT_TRUE(b.Settle());
  std::vector<float> playedA, playedB;
  std::thread first([&] { playedA = Play(a, piece.messages, pieceStart.length + kTickFrames, kMixedBlockSizes, piece.tempo); });
  std::thread second([&] { playedB = Play(b, random.messages, random.length + kTickFrames, {100, 17, 4096}, random.tempo); });
  first.join();
  second.join();
  EXPECT_EQ(FirstDifference(playedA, a.Latency(), pieceStart), -1);
  EXPECT_EQ(FirstDifference(playedB, b.Latency(), random), -1);
}
}  // namespace
