// The LV2 instrument: MIDI in, the engine's stereo out. Events are placed on the song's grid
// of 64-sample ticks exactly as the importer places them, so that what is played live sounds
// byte for byte like the render of the same MIDI imported as a song. Loading happens on the
// host's worker thread; run() never allocates, frees, locks or touches a file.
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/log/logger.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>
#include <samplerate.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "core/numerics.h"
#include "plugin/engine_session.h"
#include "plugin/instrument_settings.h"
#include "plugin/live_events.h"
#include "plugin/plugin_uris.h"

namespace {
constexpr double kEngineRate = 44100.0;
// An event takes effect at the tick nearest its time, so a tick can start only once the
// host has delivered everything up to half a tick past its first frame.
constexpr uint32_t kTickLatency = kSessionTickFrames / 2 - 1;
constexpr uint32_t kChannelsOut = 2;
constexpr size_t kMaxPathBytes = 4096;
constexpr int kResamplerQuality = SRC_SINC_MEDIUM_QUALITY;
// Output frames per call into the resampler (its output is interleaved, ours is not).
constexpr long kResampleChunk = 256;
constexpr long kLookaheadProbeFrames = 8192;

enum Port : uint32_t { kControlPort = 0, kLeftPort = 1, kRightPort = 2, kLatencyPort = 3 };

struct Uris {
  LV2_URID atomPath, atomUrid, atomFloat, atomDouble, atomObject, atomBlank, atomSequence, midiEvent;
  LV2_URID patchSet, patchProperty, patchValue, timePosition, timeBeatsPerMinute;
  LV2_URID patchParameter, bankParameter;
};

// What plays: a session and the paths it was built from.
struct Loaded {
  EngineSession* session = nullptr;
  InstrumentPaths paths;
};

// kFree retires a session and frees settings no longer wanted, off the audio thread.
enum class WorkKind : uint32_t { kLoad, kReplace, kFree };
enum class Parameter : uint32_t { kPatch, kBank };

struct WorkRequest {
  WorkKind kind;
  Parameter parameter;        // kLoad
  Loaded* loaded;             // kReplace, kFree: what to retire
  InstrumentSettings* ready;  // kReplace: what to build; kFree: what to free
  char path[kMaxPathBytes];   // kLoad, NUL-terminated; the request is sent only up to it
};

enum class ReplyKind : uint32_t { kReady, kLoaded };
struct WorkReply {
  ReplyKind kind;
  InstrumentSettings* ready;  // kReady: checked, waiting for the start of a run
  Loaded* loaded;             // kLoaded: built, to play from the start of the next run
};

struct Instrument {
  LV2_URID_Map* map = nullptr;
  LV2_Worker_Schedule* schedule = nullptr;
  LV2_Log_Logger logger{};
  Uris uris{};
  double rate = kEngineRate;

  const LV2_Atom_Sequence* control = nullptr;
  float* out[kChannelsOut] = {nullptr, nullptr};
  float* latencyOut = nullptr;

  // Audio thread.
  Loaded* playing = nullptr;
  Loaded* arrived = nullptr;             // from the worker, installed at the next run's start
  InstrumentSettings* ready = nullptr;   // checked settings waiting for the engine
  bool replacing = false;                // the engine is being rebuilt; silence meanwhile
  uint64_t hostFrame = 0;                // frames since the playing session began
  uint64_t engineTick = 0;               // ticks the session has rendered
  float tick[kSessionTickFrames * kChannelsOut] = {};
  uint32_t tickRead = kSessionTickFrames;
  float tempo = kDefaultSessionTempo;
  bool tempoChanged = false;
  LiveEvents events;
  SRC_STATE* resampler = nullptr;
  uint32_t lead = 0;           // engine samples of silence before the session, at other rates
  uint32_t leadRemaining = 0;
  uint32_t latency = kTickLatency;

  // Worker and state threads.
  std::mutex pathsLock;  // never taken by run()
  InstrumentPaths requested;
};

void MapUris(LV2_URID_Map* map, Uris& u) {
  auto m = [map](const char* uri) { return map->map(map->handle, uri); };
  u.atomPath = m(LV2_ATOM__Path);
  u.atomUrid = m(LV2_ATOM__URID);
  u.atomFloat = m(LV2_ATOM__Float);
  u.atomDouble = m(LV2_ATOM__Double);
  u.atomObject = m(LV2_ATOM__Object);
  u.atomBlank = m(LV2_ATOM__Blank);
  u.atomSequence = m(LV2_ATOM__Sequence);
  u.midiEvent = m(LV2_MIDI__MidiEvent);
  u.patchSet = m(LV2_PATCH__Set);
  u.patchProperty = m(LV2_PATCH__property);
  u.patchValue = m(LV2_PATCH__value);
  u.timePosition = m(LV2_TIME__Position);
  u.timeBeatsPerMinute = m(LV2_TIME__beatsPerMinute);
  u.patchParameter = m(kPatchParameterUri);
  u.bankParameter = m(kBankParameterUri);
}

// The session a set of checked settings builds; logs and gives null when it cannot.
Loaded* Build(Instrument* self, const InstrumentSettings& settings) {
  EngineSession* session = CreateEngineSession(settings.patch, settings.bank);
  if (session == nullptr) {
    lv2_log_error(&self->logger, "marrowfen: the engine is in use by another instrument of this process\n");
    return nullptr;
  }
  return new Loaded{session, settings.paths};
}

void Retire(Instrument* self, Loaded* loaded) {
  if (loaded == nullptr) return;
  const uint32_t overdrawn = SessionOverdrawnBlocks(loaded->session);
  if (overdrawn > 0) {
    lv2_log_warning(&self->logger, "marrowfen: %u blocks of voices came from the system while playing: more "
                                   "notes in one tick than the pools were sized for\n", overdrawn);
  }
  DestroyEngineSession(loaded->session);
  delete loaded;
}

// A new session plays from this frame on: fresh timing, no events of the old one.
void Install(Instrument* self, Loaded* loaded) {
  self->playing = loaded;
  self->hostFrame = 0;
  self->engineTick = 0;
  self->tickRead = kSessionTickFrames;
  self->events.Reset();
  self->tempoChanged = true;  // the host's tempo, if it sent one, holds for the new patch too
  if (self->resampler != nullptr) src_reset(self->resampler);
  self->leadRemaining = self->lead;
}

void RenderTick(Instrument* self) {
  EngineSession* session = self->playing->session;
  if (self->tempoChanged) {
    SetSessionTempo(session, self->tempo);
    self->tempoChanged = false;
  }
  self->events.TakeDue(self->engineTick, [session](const MidiSongEvent& e) { RouteSessionEvent(session, e); });
  RenderSessionTick(session, self->tick);
  self->engineTick += 1;
  self->tickRead = 0;
}

// The resampler's input: first the silence that keeps its lookahead behind the events
// delivered so far, then the engine's ticks.
long ResamplerInput(void* data, float** frames) {
  auto* self = static_cast<Instrument*>(data);
  if (self->leadRemaining > 0) {
    const uint32_t n = std::min(self->leadRemaining, kSessionTickFrames);
    std::fill(std::begin(self->tick), std::end(self->tick), 0.0f);
    self->leadRemaining -= n;
    *frames = self->tick;
    return n;
  }
  RenderTick(self);
  self->tickRead = kSessionTickFrames;
  *frames = self->tick;
  return kSessionTickFrames;
}

// How far ahead of its output (in engine samples) the resampler reads its input, measured
// by feeding it one frame at a time.
double MeasureResamplerLookahead(double ratio) {
  struct Counter {
    float frame[kChannelsOut] = {};
    long fed = 0;
  } counter;
  auto feed = [](void* data, float** frames) -> long {
    auto* source = static_cast<Counter*>(data);
    source->fed += 1;
    *frames = source->frame;
    return 1;
  };
  int error = 0;
  SRC_STATE* probe = src_callback_new(feed, kResamplerQuality, kChannelsOut, &error, &counter);
  if (probe == nullptr) return 0;
  double lookahead = 0;
  float out[kChannelsOut];
  for (long o = 0; o < kLookaheadProbeFrames; ++o) {
    if (src_callback_read(probe, ratio, 1, out) != 1) break;
    lookahead = std::max(lookahead, static_cast<double>(counter.fed) - static_cast<double>(o + 1) / ratio);
  }
  src_delete(probe);
  return lookahead;
}

void ScheduleLoad(Instrument* self, Parameter parameter, const LV2_Atom* value) {
  if (value->type != self->uris.atomPath || value->size == 0 || value->size > kMaxPathBytes) return;
  WorkRequest request;
  request.kind = WorkKind::kLoad;
  request.parameter = parameter;
  request.loaded = nullptr;
  request.ready = nullptr;
  const auto* text = static_cast<const char*>(LV2_ATOM_BODY_CONST(value));
  const size_t length = strnlen(text, value->size);
  std::memcpy(request.path, text, length);
  request.path[length] = '\0';
  self->schedule->schedule_work(self->schedule->handle,
                                static_cast<uint32_t>(offsetof(WorkRequest, path) + length + 1), &request);
}

void ReadObject(Instrument* self, const LV2_Atom_Object* object) {
  const Uris& u = self->uris;
  if (object->body.otype == u.patchSet) {
    const LV2_Atom* property = nullptr;
    const LV2_Atom* value = nullptr;
    lv2_atom_object_get(object, u.patchProperty, &property, u.patchValue, &value, 0);
    if (property == nullptr || value == nullptr || property->type != u.atomUrid) {
      return;
    }
    const LV2_URID key = reinterpret_cast<const LV2_Atom_URID*>(property)->body;
    if (key == u.patchParameter) ScheduleLoad(self, Parameter::kPatch, value);
    if (key == u.bankParameter) ScheduleLoad(self, Parameter::kBank, value);
  } else if (object->body.otype == u.timePosition) {
    const LV2_Atom* bpm = nullptr;
    lv2_atom_object_get(object, u.timeBeatsPerMinute, &bpm, 0);
    if (bpm == nullptr) return;
    float value = 0;
    if (bpm->type == u.atomFloat) value = reinterpret_cast<const LV2_Atom_Float*>(bpm)->body;
    else if (bpm->type == u.atomDouble) value = static_cast<float>(reinterpret_cast<const LV2_Atom_Double*>(bpm)->body);
    else return;
    if (!(value > 0.0f) || value == self->tempo) return;
    self->tempo = value;
    self->tempoChanged = true;
  }
}

// The engine's sample time of a host frame of the playing session.
uint64_t EngineSample(const Instrument* self, uint64_t hostFrame) {
  if (self->rate == kEngineRate) return hostFrame;
  return static_cast<uint64_t>(static_cast<double>(hostFrame) * kEngineRate / self->rate);
}

void Play(Instrument* self, uint32_t frames) {
  float* left = self->out[0];
  float* right = self->out[1];
  if (self->resampler == nullptr) {
    for (uint32_t i = 0; i < frames; ++i) {
      if (self->hostFrame + i < self->latency) {
        left[i] = right[i] = 0.0f;
        continue;
      }
      if (self->tickRead == kSessionTickFrames) RenderTick(self);
      left[i] = self->tick[self->tickRead * kChannelsOut];
      right[i] = self->tick[self->tickRead * kChannelsOut + 1];
      self->tickRead += 1;
    }
    return;
  }
  float chunk[kResampleChunk * kChannelsOut];
  const double ratio = self->rate / kEngineRate;
  for (uint32_t done = 0; done < frames;) {
    const long want = std::min<long>(kResampleChunk, frames - done);
    const long got = src_callback_read(self->resampler, ratio, want, chunk);
    for (long i = 0; i < want; ++i) {
      left[done + i] = i < got ? chunk[i * kChannelsOut] : 0.0f;
      right[done + i] = i < got ? chunk[i * kChannelsOut + 1] : 0.0f;
    }
    done += static_cast<uint32_t>(want);
  }
}

// ---- LV2 entry points ----

LV2_Handle Instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features) {
  LV2_Log_Log* log = nullptr;
  LV2_URID_Map* map = nullptr;
  LV2_Worker_Schedule* schedule = nullptr;
  for (int i = 0; features != nullptr && features[i] != nullptr; ++i) {
    if (std::strcmp(features[i]->URI, LV2_URID__map) == 0) map = static_cast<LV2_URID_Map*>(features[i]->data);
    if (std::strcmp(features[i]->URI, LV2_WORKER__schedule) == 0) {
      schedule = static_cast<LV2_Worker_Schedule*>(features[i]->data);
    }
    if (std::strcmp(features[i]->URI, LV2_LOG__log) == 0) log = static_cast<LV2_Log_Log*>(features[i]->data);
  }
  LV2_Log_Logger logger{};
  lv2_log_logger_init(&logger, map, log);
  if (map == nullptr || schedule == nullptr) {
    lv2_log_error(&logger, "marrowfen: the host must provide urid:map and worker:schedule\n");
    return nullptr;
  }
  auto* self = new (std::nothrow) Instrument;
  if (self == nullptr) return nullptr;
  self->map = map;
  self->schedule = schedule;
  self->logger = logger;
  self->rate = rate;
  MapUris(map, self->uris);

  InstrumentSettings settings;
  std::string error;
  Loaded* loaded = nullptr;
  if (!ReadInstrumentSettings(InstrumentPaths{}, settings, error)) {
    lv2_log_error(&self->logger, "marrowfen: %s\n", error.c_str());
  } else {
    loaded = Build(self, settings);
  }
  if (loaded == nullptr) {
    delete self;
    return nullptr;
  }
  if (rate != kEngineRate) {
    int srcError = 0;
    self->resampler = src_callback_new(ResamplerInput, kResamplerQuality, kChannelsOut, &srcError, self);
    // A tick starts once the events up to half a tick past it have come, however far ahead
    // the resampler reads (in whole ticks).
    const double lookahead = MeasureResamplerLookahead(rate / kEngineRate);
    self->lead = static_cast<uint32_t>(std::ceil(lookahead)) + kSessionTickFrames + kTickLatency;
    self->latency = static_cast<uint32_t>(std::ceil(self->lead * rate / kEngineRate));
  }
  Install(self, loaded);
  return self;
}

void ConnectPort(LV2_Handle handle, uint32_t port, void* data) {
  auto* self = static_cast<Instrument*>(handle);
  switch (port) {
    case kControlPort: self->control = static_cast<const LV2_Atom_Sequence*>(data); break;
    case kLeftPort: self->out[0] = static_cast<float*>(data); break;
    case kRightPort: self->out[1] = static_cast<float*>(data); break;
    case kLatencyPort: self->latencyOut = static_cast<float*>(data); break;
    default: break;
  }
}

void Run(LV2_Handle handle, uint32_t frames) {
  auto* self = static_cast<Instrument*>(handle);
  const uint32_t hostMxcsr = _mm_getcsr();
  _mm_setcsr(kRenderMxcsr);

  if (self->arrived != nullptr) {
    Install(self, self->arrived);
    self->arrived = nullptr;
  }
  if (self->ready != nullptr && !self->replacing && self->arrived == nullptr) {
    // The playing session goes before the new one is built (see kEngineSessionsCanOverlap).
    WorkRequest request{};
    request.kind = WorkKind::kReplace;
    request.loaded = self->playing;
    request.ready = self->ready;
    if (self->schedule->schedule_work(self->schedule->handle, offsetof(WorkRequest, path), &request) ==
        LV2_WORKER_SUCCESS) {
      self->playing = nullptr;
      self->ready = nullptr;
      self->replacing = true;
    }
  }

  if (self->control != nullptr) {
    LV2_ATOM_SEQUENCE_FOREACH(self->control, ev) {
      if (ev->body.type == self->uris.midiEvent) {
        if (self->playing == nullptr || ev->body.size == 0) continue;
        const auto* bytes = static_cast<const uint8_t*>(LV2_ATOM_BODY_CONST(&ev->body));
        const uint8_t data1 = ev->body.size > 1 ? bytes[1] : 0;
        const uint8_t data2 = ev->body.size > 2 ? bytes[2] : 0;
        const uint64_t frame = self->hostFrame + static_cast<uint64_t>(std::max<int64_t>(ev->time.frames, 0));
        self->events.Add(EngineSample(self, frame), bytes[0], data1, data2);
      } else if (ev->body.type == self->uris.atomObject || ev->body.type == self->uris.atomBlank) {
        ReadObject(self, reinterpret_cast<const LV2_Atom_Object*>(&ev->body));
      }
    }
  }

  if (self->playing != nullptr) {
    Play(self, frames);
    self->hostFrame += frames;
  } else {
    std::fill(self->out[0], self->out[0] + frames, 0.0f);
    std::fill(self->out[1], self->out[1] + frames, 0.0f);
  }
  if (self->latencyOut != nullptr) *self->latencyOut = static_cast<float>(self->latency);
  _mm_setcsr(hostMxcsr);
}

void Cleanup(LV2_Handle handle) {
  auto* self = static_cast<Instrument*>(handle);
  delete self->ready;
  Retire(self, self->arrived);
  Retire(self, self->playing);
  if (self->resampler != nullptr) src_delete(self->resampler);
  delete self;
}

// ---- worker ----

LV2_Worker_Status Work(LV2_Handle handle, LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle target,
                       uint32_t size, const void* data) {
  auto* self = static_cast<Instrument*>(handle);
  // Hosts need not keep a request aligned: it is read by bytes.
  if (size < offsetof(WorkRequest, path)) return LV2_WORKER_ERR_UNKNOWN;
  WorkRequest request{};
  std::memcpy(&request, data, offsetof(WorkRequest, path));
  switch (request.kind) {
    case WorkKind::kLoad: {
      const char* path = static_cast<const char*>(data) + offsetof(WorkRequest, path);
      const size_t pathBytes = size - offsetof(WorkRequest, path);
      InstrumentPaths paths;
      {
        std::lock_guard<std::mutex> hold(self->pathsLock);
        paths = self->requested;
      }
      (request.parameter == Parameter::kPatch ? paths.patch : paths.bank) = std::string(path, strnlen(path, pathBytes));
      auto* settings = new InstrumentSettings;
      std::string error;
      if (!ReadInstrumentSettings(paths, *settings, error)) {
        lv2_log_error(&self->logger, "marrowfen: %s (the patch playing goes on)\n", error.c_str());
        delete settings;
        return LV2_WORKER_SUCCESS;
      }
      {
        std::lock_guard<std::mutex> hold(self->pathsLock);
        self->requested = paths;
      }
      WorkReply reply{ReplyKind::kReady, settings, nullptr};
      if (kEngineSessionsCanOverlap) {
        reply = WorkReply{ReplyKind::kLoaded, nullptr, Build(self, *settings)};
        delete settings;
        if (reply.loaded == nullptr) return LV2_WORKER_SUCCESS;
      }
      respond(target, sizeof reply, &reply);
      return LV2_WORKER_SUCCESS;
    }
    case WorkKind::kReplace: {
      Retire(self, request.loaded);
      WorkReply reply{ReplyKind::kLoaded, nullptr, Build(self, *request.ready)};
      delete request.ready;
      respond(target, sizeof reply, &reply);
      return LV2_WORKER_SUCCESS;
    }
    case WorkKind::kFree:
      Retire(self, request.loaded);
      delete request.ready;
      return LV2_WORKER_SUCCESS;
  }
  return LV2_WORKER_ERR_UNKNOWN;
}

LV2_Worker_Status WorkResponse(LV2_Handle handle, uint32_t size, const void* data) {
  auto* self = static_cast<Instrument*>(handle);
  if (size != sizeof(WorkReply)) return LV2_WORKER_ERR_UNKNOWN;
  WorkReply reply;
  std::memcpy(&reply, data, sizeof reply);
  auto retire = [self](Loaded* loaded) {
    if (loaded == nullptr) return;
    WorkRequest request{};
    request.kind = WorkKind::kFree;
    request.loaded = loaded;
    self->schedule->schedule_work(self->schedule->handle, offsetof(WorkRequest, path), &request);
  };
  if (reply.kind == ReplyKind::kReady) {
    // A later load supersedes one still waiting; the worker frees the earlier one.
    if (self->ready != nullptr) {
      WorkRequest request{};
      request.kind = WorkKind::kFree;
      request.ready = self->ready;
      self->schedule->schedule_work(self->schedule->handle, offsetof(WorkRequest, path), &request);
    }
    self->ready = reply.ready;
    return LV2_WORKER_SUCCESS;
  }
  self->replacing = false;
  if (reply.loaded == nullptr) return LV2_WORKER_SUCCESS;  // logged by the worker
  if (self->arrived != nullptr) retire(self->arrived);
  self->arrived = reply.loaded;
  if (kEngineSessionsCanOverlap && self->playing != nullptr) {
    retire(self->playing);
    self->playing = nullptr;
  }
  return LV2_WORKER_SUCCESS;
}

// ---- state ----

const void* Feature(const LV2_Feature* const* features, const char* uri) {
  for (int i = 0; features != nullptr && features[i] != nullptr; ++i) {
    if (std::strcmp(features[i]->URI, uri) == 0) return features[i]->data;
  }
  return nullptr;
}

LV2_State_Status Save(LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state, uint32_t,
                      const LV2_Feature* const* features) {
  auto* self = static_cast<Instrument*>(handle);
  const auto* mapPath = static_cast<const LV2_State_Map_Path*>(Feature(features, LV2_STATE__mapPath));
  const auto* freePath = static_cast<const LV2_State_Free_Path*>(Feature(features, LV2_STATE__freePath));
  InstrumentPaths paths;
  {
    std::lock_guard<std::mutex> hold(self->pathsLock);
    paths = self->requested;
  }
  auto keep = [&](LV2_URID key, const std::string& path) {
    if (path.empty()) return;  // not set: the default, found again on restore
    char* abstract = mapPath != nullptr ? mapPath->abstract_path(mapPath->handle, path.c_str()) : strdup(path.c_str());
    if (abstract == nullptr) return;
    store(state, key, abstract, std::strlen(abstract) + 1, self->uris.atomPath,
          LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    if (freePath != nullptr) freePath->free_path(freePath->handle, abstract);
    else std::free(abstract);
  };
  keep(self->uris.patchParameter, paths.patch);
  keep(self->uris.bankParameter, paths.bank);
  return LV2_STATE_SUCCESS;
}

LV2_State_Status Restore(LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state, uint32_t,
                         const LV2_Feature* const* features) {
  auto* self = static_cast<Instrument*>(handle);
  const auto* mapPath = static_cast<const LV2_State_Map_Path*>(Feature(features, LV2_STATE__mapPath));
  const auto* freePath = static_cast<const LV2_State_Free_Path*>(Feature(features, LV2_STATE__freePath));
  auto fetch = [&](LV2_URID key) -> std::string {
    size_t size = 0;
    uint32_t type = 0, flags = 0;
    const void* value = retrieve(state, key, &size, &type, &flags);
    if (value == nullptr || type != self->uris.atomPath || size == 0) return "";
    const std::string abstract(static_cast<const char*>(value), strnlen(static_cast<const char*>(value), size));
    if (mapPath == nullptr) return abstract;
    char* absolute = mapPath->absolute_path(mapPath->handle, abstract.c_str());
    if (absolute == nullptr) return abstract;
    std::string path = absolute;
    if (freePath != nullptr) freePath->free_path(freePath->handle, absolute);
    else std::free(absolute);
    return path;
  };
  InstrumentPaths paths{fetch(self->uris.patchParameter), fetch(self->uris.bankParameter)};
  InstrumentSettings settings;
  std::string error;
  if (!ReadInstrumentSettings(paths, settings, error)) {
    lv2_log_error(&self->logger, "marrowfen: %s (the patch playing goes on)\n", error.c_str());
    return LV2_STATE_ERR_UNKNOWN;
  }
  // Not called while run() is: the engine is replaced here and now.
  delete self->ready;
  self->ready = nullptr;
  Retire(self, self->arrived);
  self->arrived = nullptr;
  Retire(self, self->playing);
  self->playing = nullptr;
  Loaded* loaded = Build(self, settings);
  if (loaded == nullptr) return LV2_STATE_ERR_UNKNOWN;
  {
    std::lock_guard<std::mutex> hold(self->pathsLock);
    self->requested = paths;
  }
  Install(self, loaded);
  return LV2_STATE_SUCCESS;
}

const void* ExtensionData(const char* uri) {
  static const LV2_Worker_Interface worker = {Work, WorkResponse, nullptr};
  static const LV2_State_Interface stateInterface = {Save, Restore};
  if (std::strcmp(uri, LV2_WORKER__interface) == 0) return &worker;
  if (std::strcmp(uri, LV2_STATE__interface) == 0) return &stateInterface;
  return nullptr;
}

void Activate(LV2_Handle) {}
void Deactivate(LV2_Handle) {}

const LV2_Descriptor kDescriptor = {kPluginUri, Instantiate, ConnectPort, Activate, Run, Deactivate, Cleanup,
                                    ExtensionData};
}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) { return index == 0 ? &kDescriptor : nullptr; }
