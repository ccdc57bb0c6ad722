/*
 * Loads the instrument's bundle once per process into a shared lilv world, hands out URIDs under a
 * lock, and hosts one plugin instance per PluginInstance. Each Run forges a fresh event sequence
 * into the control port: queued patch:Set messages first, then any tempo, then MIDI at offsets
 * within the block. It runs the plugin while allocations are watched, copies out interleaved
 * stereo, and then serves the worker. Schedule stores worker requests in a fixed ring, Respond
 * queues replies, and RunWorker drains both between blocks. Play cuts a sorted message stream into
 * blocks of cycling sizes.
 */
#include "tests/plugin/lv2_host.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/log/log.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/worker/worker.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "tests/plugin/allocation_counter.h"

const std::vector<uint32_t> kMixedBlockSizes = {1, 17, 64, 100, 4096, 17, 64, 1, 100, 4096, 4096, 64, 100, 1, 17};

namespace {
constexpr const char* kPluginUri = "urn:marrowfen:instrument";
// The whole forged sequence for one block has to fit in this 1 MiB control buffer.
constexpr size_t kControlBytes = 1 << 20;
// Capacity of the request ring; Schedule answers LV2_WORKER_ERR_NO_SPACE once 16 requests wait.
constexpr size_t kRequestSlots = 16;
// Output port buffers hold this many frames, so no block passed to Run may be longer.
constexpr uint32_t kLongestBlock = 8192;
// Settle gives up after this many one-frame blocks.
constexpr int kSettleRuns = 8;

LV2_URID Map(LV2_URID_Map_Handle, const char* uri) { return MapUri(uri); }

// URIDs are 1-based positions in `uris`, so 0 or any id past the end yields nullptr.
const char* Unmap(LV2_URID_Unmap_Handle, LV2_URID id) {
  HostWorld& w = World();
  std::lock_guard<std::mutex> hold(w.mapLock);
  return id >= 1 && id <= w.uris.size() ? w.uris[id - 1].c_str() : nullptr;
}

// Runs `load` with the process's standard error going to a file, and returns what was written.
template <typename Load>
std::string CaptureStderr(Load&& load) {
  // Flushing before each dup2 sends text buffered earlier to the old stderr and text from `load`
  // into the file; fd 2 is then put back and the temporary file removed.
  char name[] = "/tmp/marrowfen-lilv-XXXXXX";
  const int file = mkstemp(name);
  std::fflush(stderr);
  const int saved = dup(2);
  dup2(file, 2);
  load();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  close(file);
  std::ifstream in(name);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  unlink(name);
  return text;
}
}  // namespace

HostWorld& World() {
  // Built on first use (function statics are initialised once, even across threads) and never
  // freed, so references to it stay valid until exit. The map handles are null because Map and
  // Unmap reach the world through World().
  static HostWorld* world = [] {
    auto* w = new HostWorld;
    w->map.handle = nullptr;
    w->map.map = Map;
    w->unmap.handle = nullptr;
    w->unmap.unmap = Unmap;
    w->world = lilv_world_new();
    w->loadMessages = CaptureStderr([w] {
      LilvNode* bundle = lilv_new_file_uri(w->world, nullptr, MARROWFEN_LV2_BUNDLE "/");
      lilv_world_load_bundle(w->world, bundle);
      lilv_node_free(bundle);
      LilvNode* uri = lilv_new_uri(w->world, kPluginUri);
      w->plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(w->world), uri);
      lilv_node_free(uri);
      // Written to the captured stderr, so a verification failure shows up in loadMessages.
      if (w->plugin != nullptr && !lilv_plugin_verify(w->plugin)) std::fprintf(stderr, "lilv_plugin_verify failed\n");
    });
    return w;
  }();
  return *world;
}

// A new URI gets the next id, which is the deque's size after the push: mapping "a", "b", "a"
// gives 1, 2, 1.
LV2_URID MapUri(const char* uri) {
  HostWorld& w = World();
  std::lock_guard<std::mutex> hold(w.mapLock);
  auto found = w.ids.find(uri);
  if (found != w.ids.end()) return found->second;
  w.uris.push_back(uri);
  const auto id = static_cast<LV2_URID>(w.uris.size());
  w.ids.emplace(uri, id);
  return id;
}

struct PluginInstance::Features {
  LV2_Log_Log log;
  LV2_Worker_Schedule schedule;
  LV2_Feature mapFeature, logFeature, scheduleFeature;
  const LV2_Feature* list[4];
};

struct HostCallbacks {
  // The free slot sits `count` places after the head: with head 14 and 3 waiting, it is (14 + 3) %
  // 16 = 1. Requests larger than a slot's 8192 bytes are refused rather than cut.
  static LV2_Worker_Status Schedule(LV2_Worker_Schedule_Handle handle, uint32_t size, const void* data) {
    auto* self = static_cast<PluginInstance*>(handle);
    if (self->requestCount_ == kRequestSlots || size > sizeof(PluginInstance::Request::data)) {
      return LV2_WORKER_ERR_NO_SPACE;
    }
    PluginInstance::Request& slot = self->requests_[(self->requestHead_ + self->requestCount_) % kRequestSlots];
    slot.size = size;
    std::memcpy(slot.data, data, size);
    self->requestCount_ += 1;
    return LV2_WORKER_SUCCESS;
  }
  // Called from inside work() on the test's thread, outside any watch, so copying the reply into a
  // new vector is not counted.
  static LV2_Worker_Status Respond(LV2_Worker_Respond_Handle handle, uint32_t size, const void* data) {
    auto* self = static_cast<PluginInstance*>(handle);
    const auto* bytes = static_cast<const uint8_t*>(data);
    self->replies_.emplace_back(bytes, bytes + size);
    return LV2_WORKER_SUCCESS;
  }
};

// vsnprintf cuts the line at 2047 characters but still returns the full length it wanted to write.
int PluginInstance::LogVprintf(void* handle, LV2_URID, const char* format, va_list args) {
  auto* self = static_cast<PluginInstance*>(handle);
  char line[2048];
  const int n = std::vsnprintf(line, sizeof line, format, args);
  self->log_.emplace_back(line);
  return n;
}

int PluginInstance::LogPrintf(void* handle, LV2_URID type, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = LogVprintf(handle, type, format, args);
  va_end(args);
  return n;
}

// The feature list is null-terminated. When the plugin was not found or does not instantiate, the
// constructor returns early and instance_ stays null, which Created() reports.
PluginInstance::PluginInstance(double rate)
    : controlBuffer_(kControlBytes), left_(kLongestBlock), right_(kLongestBlock),
      requests_(new Request[kRequestSlots]), features_(new Features) {
  HostWorld& w = World();
  Features& f = *features_;
  f.log = LV2_Log_Log{this, LogPrintf, LogVprintf};
  f.schedule = LV2_Worker_Schedule{this, HostCallbacks::Schedule};
  f.mapFeature = LV2_Feature{LV2_URID__map, &w.map};
  f.logFeature = LV2_Feature{LV2_LOG__log, &f.log};
  f.scheduleFeature = LV2_Feature{LV2_WORKER__schedule, &f.schedule};
  f.list[0] = &f.mapFeature;
  f.list[1] = &f.logFeature;
  f.list[2] = &f.scheduleFeature;
  f.list[3] = nullptr;
  if (w.plugin == nullptr) return;
  instance_ = lilv_plugin_instantiate(w.plugin, rate, f.list);
  if (instance_ == nullptr) return;
  // Ports in index order: atom control input, left output, right output, latency output.
  lilv_instance_connect_port(instance_, 0, controlBuffer_.data());
  lilv_instance_connect_port(instance_, 1, left_.data());
  lilv_instance_connect_port(instance_, 2, right_.data());
  lilv_instance_connect_port(instance_, 3, &latency_);
  lilv_instance_activate(instance_);
}

PluginInstance::~PluginInstance() {
  if (instance_ == nullptr) return;
  lilv_instance_deactivate(instance_);
  RunWorker();  // sessions retired by the last responses
  lilv_instance_free(instance_);
}

void PluginInstance::SetParameter(const char* parameterUri, const std::string& path) {
  pendingSets_.emplace_back(parameterUri, path);
}

void PluginInstance::SetTempo(float beatsPerMinute) { pendingTempo_ = beatsPerMinute; }

void PluginInstance::Run(uint32_t frames, const std::vector<TimedMessage>& messages, uint64_t firstFrame,
                         std::vector<float>& out) {
  LV2_Atom_Forge forge;
  lv2_atom_forge_init(&forge, &World().map);
  // The buffer is rewritten from its start on every block, so nothing from the previous block's
  // sequence is sent again.
  lv2_atom_forge_set_buffer(&forge, controlBuffer_.data(), controlBuffer_.size());
  LV2_Atom_Forge_Frame sequence;
  lv2_atom_forge_sequence_head(&forge, &sequence, 0);
  for (const auto& [parameter, path] : pendingSets_) {
    LV2_Atom_Forge_Frame object;
    lv2_atom_forge_frame_time(&forge, 0);
    lv2_atom_forge_object(&forge, &object, 0, MapUri(LV2_PATCH__Set));
    lv2_atom_forge_key(&forge, MapUri(LV2_PATCH__property));
    lv2_atom_forge_urid(&forge, MapUri(parameter.c_str()));
    lv2_atom_forge_key(&forge, MapUri(LV2_PATCH__value));
    lv2_atom_forge_path(&forge, path.c_str(), static_cast<uint32_t>(path.size()));
    lv2_atom_forge_pop(&forge, &object);
  }
  pendingSets_.clear();
  if (pendingTempo_ > 0) {
    LV2_Atom_Forge_Frame object;
    lv2_atom_forge_frame_time(&forge, 0);
    lv2_atom_forge_object(&forge, &object, 0, MapUri(LV2_TIME__Position));
    lv2_atom_forge_key(&forge, MapUri(LV2_TIME__beatsPerMinute));
    lv2_atom_forge_float(&forge, pendingTempo_);
    lv2_atom_forge_pop(&forge, &object);
    pendingTempo_ = 0;
  }
  const LV2_URID midi = MapUri(LV2_MIDI__MidiEvent);
  for (const TimedMessage& m : messages) {
    // Times are relative to the block: a message at frame 1000 in a block starting at 980 goes at
    // 20.
    lv2_atom_forge_frame_time(&forge, static_cast<int64_t>(m.frame - firstFrame));
    lv2_atom_forge_atom(&forge, m.size, midi);
    lv2_atom_forge_write(&forge, m.bytes, m.size);
  }
  lv2_atom_forge_pop(&forge, &sequence);
  {
    // Only the plugin's run() is watched; forging and copying the output may allocate.
    WatchAllocations watch;
    lilv_instance_run(instance_, frames);
  }
  for (uint32_t i = 0; i < frames; ++i) {
    out.push_back(left_[i]);
    out.push_back(right_[i]);
  }
  // Serving the worker after every block delivers a block's responses before the next block runs.
  RunWorker();
}

void PluginInstance::RunWorker() {
  const auto* worker =
      static_cast<const LV2_Worker_Interface*>(lilv_instance_get_extension_data(instance_, LV2_WORKER__interface));
  while (requestCount_ > 0 || !replies_.empty()) {
    // A single pass: every waiting request is worked first, and the replies they produced are
    // delivered after.
    while (requestCount_ > 0) {
      Request& slot = requests_[requestHead_];
      requestHead_ = (requestHead_ + 1) % kRequestSlots;
      requestCount_ -= 1;
      worker->work(lilv_instance_get_handle(instance_), HostCallbacks::Respond, this, slot.size, slot.data);
    }
    while (!replies_.empty()) {
      std::vector<uint8_t> reply = std::move(replies_.front());
      replies_.pop_front();
      responses_ += 1;
      WatchAllocations watch;  // on the audio thread in a real host
      worker->work_response(lilv_instance_get_handle(instance_), static_cast<uint32_t>(reply.size()), reply.data());
    }
    // Requests scheduled from work_response are for the next block, as in a real host.
    break;
  }
}

bool PluginInstance::Settle() {
  const size_t before = responses_;
  std::vector<float> ignored;
  // A load answers twice: checked, then built.
  for (int i = 0; i < kSettleRuns && responses_ < before + 2; ++i) Run(1, {}, 0, ignored);
  return responses_ >= before + 2;
}

std::vector<float> Play(PluginInstance& instance, const std::vector<TimedMessage>& messages, uint64_t frames,
                        const std::vector<uint32_t>& sizes, float tempo) {
  std::vector<float> out;
  out.reserve(frames * 2);
  instance.SetTempo(tempo);
  size_t next = 0, sizeIndex = 0;
  std::vector<TimedMessage> block;
  for (uint64_t done = 0; done < frames;) {
    // Sizes repeat in turn and the last block is clipped: 100 frames with sizes {64} play as 64,
    // then 36.
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(sizes[sizeIndex++ % sizes.size()], frames - done));
    block.clear();
    while (next < messages.size() && messages[next].frame < done + n) block.push_back(messages[next++]);
    instance.Run(n, block, done, out);
    done += n;
  }
  return out;
}
