#include "plugin/voice_demand.h"

#include <map>

#include "core/evaluation_plan.h"
#include "core/graph.h"
#include "core/node.h"
#include "core/stereo.h"
#include "core/unit_type.h"
#include "units/buffers.h"
#include "engine/catalogue.h"
#include "units/samples.h"
#include "voices/instrument.h"

namespace {
constexpr uint32_t kUnbuilt = 0;

class DemandWalk {
 public:
  explicit DemandWalk(const PatchData& patch) : patch_(patch), built_(patch.wordCount(), 0), marks_(patch.wordCount(), 0) {}

  std::map<size_t, uint64_t> Run() {
    BuildShared(kRootWord, /*atStart=*/true);
    return blocks_;
  }

 private:
  uint16_t Header(uint32_t w) const { return patch_.words[w]; }
  int Inputs(uint32_t w) const { return HeaderInputCount(Header(w)); }
  uint32_t Input(uint32_t w, int i) const { return patch_.words[w + 1 + i]; }
  const uint16_t* Params(uint32_t w) const { return patch_.words.data() + w + 1 + Inputs(w); }

  // Blocks a Node of word w takes: itself (unless built at start) and its buffer.
  void Count(uint32_t w, uint64_t times, bool nodeBuiltAtStart) {
    const uint32_t type = HeaderType(Header(w));
    if (!nodeBuiltAtStart) blocks_[sizeof(Node)] += times;
    const InitFn init = UnitTable[type].init;
    if (!nodeBuiltAtStart && init == AllocateTableMemory) blocks_[kTableMemoryBytes] += times;
    if (!nodeBuiltAtStart && init == AllocateDelayRing) blocks_[kDelayRingBytes] += times;
    // A table is filled at the Node's first evaluation, always during playback.
    if (type == kTableRenderType) blocks_[TableRenderEntries(Params(w)) * sizeof(StereoPair)] += times;
  }

  // A shared Node, built at start (reachable from the root) or first reached through a voice.
  void BuildShared(uint32_t w, bool atStart) {
    if (w >= patch_.firstMonoWord || !HeaderShared(Header(w)) || built_[w] != kUnbuilt) return;
    built_[w] = 1;
    Count(w, 1, atStart);
    for (int i = 0; i < Inputs(w); ++i) BuildShared(Input(w, i), atStart);
    if (HeaderType(Header(w)) == kInstrumentType) CountVoices(w);
  }

  void CountVoices(uint32_t instrument) {
    const uint32_t outerPass = pass_;
    pass_ = ++passCount_;
    std::map<size_t, uint64_t> outer;
    outer.swap(blocks_);
    BuildVoice(Input(instrument, 0));
    const uint64_t instances = static_cast<uint64_t>(InstrumentPolyphony(Params(instrument))) + kStolenVoicesPerTick;
    for (const auto& [bytes, count] : blocks_) outer[bytes] += count * instances;
    blocks_.swap(outer);
    // Each voice slot keeps the steps of its evaluation plan from its first voice on.
    std::vector<uint32_t> planMarks(patch_.wordCount(), 0), planStack(patch_.wordCount(), 0);
    const uint32_t steps = PlanCapacity(patch_.words.data(), patch_.firstMonoWord, UnitTable, Input(instrument, 0),
                                        planMarks.data(), 1, planStack.data());
    blocks_[steps * sizeof(PlanStep)] += static_cast<uint64_t>(InstrumentPolyphony(Params(instrument)));
    pass_ = outerPass;
  }

  // One voice's instance of a per-voice word and everything per-voice below it.
  void BuildVoice(uint32_t w) {
    if (w >= patch_.firstMonoWord) return;
    if (HeaderShared(Header(w))) {
      // Built once, not per voice: counted outside this voice.
      std::map<size_t, uint64_t> voice;
      voice.swap(blocks_);
      BuildShared(w, /*atStart=*/false);
      voice.swap(blocks_);
      for (const auto& [bytes, count] : voice) shared_[bytes] += count;
      return;
    }
    if (marks_[w] == pass_) return;
    marks_[w] = pass_;
    Count(w, 1, false);
    for (int i = 0; i < Inputs(w); ++i) BuildVoice(Input(w, i));
  }

 public:
  std::map<size_t, uint64_t> shared_;

 private:
  const PatchData& patch_;
  std::vector<uint8_t> built_;
  std::vector<uint32_t> marks_;
  uint32_t pass_ = 0;       // the voice pass under way
  uint32_t passCount_ = 0;  // passes so far
  std::map<size_t, uint64_t> blocks_;
};
}  // namespace

std::vector<PoolDemand> PlaybackDemand(const PatchData& patch) {
  DemandWalk walk(patch);
  std::map<size_t, uint64_t> blocks = walk.Run();
  for (const auto& [bytes, count] : walk.shared_) blocks[bytes] += count;
  std::vector<PoolDemand> demands;
  for (const auto& [bytes, count] : blocks) {
    if (bytes == 0 || count == 0) continue;
    demands.push_back(PoolDemand{bytes, static_cast<uint32_t>(count)});
  }
  return demands;
}
