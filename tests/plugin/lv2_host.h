// A small LV2 host on lilv for the instrument's tests: it loads marrowfen.lv2 from the build
// tree, provides urid:map, a worker (run between blocks, on the test's thread) and a log that
// keeps every line, and runs blocks of given sizes with MIDI and messages at given frames.
#pragma once

#include <lilv/lilv.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct HostWorld {
  LilvWorld* world = nullptr;
  const LilvPlugin* plugin = nullptr;
  std::string loadMessages;  // what lilv printed while loading the bundle
  LV2_URID_Map map{};
  LV2_URID_Unmap unmap{};
  std::mutex mapLock;
  std::map<std::string, LV2_URID> ids;
  std::deque<std::string> uris;  // stable addresses for unmap
};

// Loaded once per process.
HostWorld& World();
LV2_URID MapUri(const char* uri);

// One MIDI message at a frame of the stream (counted from the instance's start).
struct TimedMessage {
  uint64_t frame;
  uint8_t bytes[3];
  uint8_t size;
};

class PluginInstance {
 public:
  explicit PluginInstance(double rate = 44100.0);
  ~PluginInstance();
  PluginInstance(const PluginInstance&) = delete;
  PluginInstance& operator=(const PluginInstance&) = delete;

  bool Created() const { return instance_ != nullptr; }
  LilvInstance* Lilv() const { return instance_; }

  // Sent at the first frame of the next block.
  void SetParameter(const char* parameterUri, const std::string& path);
  void SetTempo(float beatsPerMinute);
  // Runs one block with the given messages (frames within the block) and appends its
  // interleaved output to `out`.
  void Run(uint32_t frames, const std::vector<TimedMessage>& messages, uint64_t firstFrame,
           std::vector<float>& out);
  // Runs short silent blocks until a load sent with SetParameter is playing: true when it
  // is, false when the plugin refused it. The next block is the new engine's first.
  bool Settle();

  uint32_t Latency() const { return static_cast<uint32_t>(latency_); }
  const std::vector<std::string>& Log() const { return log_; }
  // Responses the worker has delivered so far.
  size_t Responses() const { return responses_; }

  static int LogPrintf(void* handle, LV2_URID type, const char* format, ...);
  static int LogVprintf(void* handle, LV2_URID type, const char* format, va_list args);

 private:
  void RunWorker();

  LilvInstance* instance_ = nullptr;
  std::vector<uint8_t> controlBuffer_;
  std::vector<float> left_, right_;
  float latency_ = -1;
  std::vector<std::string> log_;
  size_t responses_ = 0;
  // Requests from run() and work_response(): a fixed ring, so that scheduling allocates nothing.
  struct Request {
    uint32_t size;
    uint8_t data[8192];
  };
  std::unique_ptr<Request[]> requests_;
  size_t requestHead_ = 0, requestCount_ = 0;
  std::deque<std::vector<uint8_t>> replies_;
  std::vector<std::pair<std::string, std::string>> pendingSets_;
  float pendingTempo_ = 0;
  struct Features;
  std::unique_ptr<Features> features_;
  friend struct HostCallbacks;
};

// Block sizes that the tests cycle through: 1, 17, 64, 100 and 4,096 frames, mixed.
extern const std::vector<uint32_t> kMixedBlockSizes;

// Plays `messages` (sorted by frame) through `instance` for `frames` frames, with block sizes
// taken in turn from `sizes`; the tempo goes first. Returns interleaved output.
std::vector<float> Play(PluginInstance& instance, const std::vector<TimedMessage>& messages, uint64_t frames,
                        const std::vector<uint32_t>& sizes, float tempo);
