#include "app/platform/win32/wave_out.h"

#include <windows.h>
#include <mmreg.h>

#include <algorithm>
#include <cstring>

namespace {
constexpr WORD kChannels = 2;
constexpr DWORD kSampleRate = 44100;
constexpr WORD kBitsPerSample = 32;
constexpr WORD kBytesPerFrame = kChannels * kBitsPerSample / 8;
// TIME_MS positions convert to frames at 44.1 frames per millisecond: x 441 / 10.
constexpr uint64_t kFramesPerTenMs = kSampleRate / 100;
constexpr uint64_t kMsPerTenMs = 10;

// Eight headers of 4,096 frames: 0.74 s queued at most, enough to ride out a busy machine,
// and each header returns to the ring every 93 ms.
constexpr int kHeaderCount = 8;
constexpr uint32_t kHeaderFrames = 4096;
// How long a write waits for one event before it looks at the headers again.
constexpr DWORD kWaitSliceMs = 50;
// A header still queued this long after the write began waiting means the device has
// stopped playing: the write fails instead of waiting for ever.
constexpr uint64_t kStallMs = 10000;

struct WaveDevice {
  HWAVEOUT handle = nullptr;
  HANDLE doneEvent = nullptr;  // signalled by the device whenever it finishes a header
  WAVEHDR headers[kHeaderCount] = {};
  uint32_t headerFrames[kHeaderCount] = {};  // frames stored in each header
  bool submitted[kHeaderCount] = {};         // handed to the device, not yet taken back
  float samples[kHeaderCount][kHeaderFrames * kChannels] = {};
  int current = 0;                   // the header being filled
  uint64_t submittedFrames = 0;      // frames handed to the device with waveOutWrite
  bool finished = false;
};

WaveDevice& Device(void* device) { return *static_cast<WaveDevice*>(device); }

// The device marks a header done from its own thread once it has played it.
bool Done(const WAVEHDR& header) { return (*static_cast<const volatile DWORD*>(&header.dwFlags) & WHDR_DONE) != 0; }

bool Pending(const WaveDevice& device, int i) { return device.submitted[i] && !Done(device.headers[i]); }

std::string WaveError(const char* call, MMRESULT result) {
  char text[MAXERRORLENGTH] = {};
  if (waveOutGetErrorTextA(result, text, sizeof text) != MMSYSERR_NOERROR) text[0] = '\0';
  return std::string(call) + " failed (" + std::to_string(result) + (text[0] != '\0' ? ": " : "") + text + ")";
}

void Release(WaveDevice* device) {
  if (device->handle != nullptr) {
    waveOutReset(device->handle);
    for (WAVEHDR& header : device->headers) {
      if (header.dwFlags & WHDR_PREPARED) waveOutUnprepareHeader(device->handle, &header, sizeof header);
    }
    waveOutClose(device->handle);
  }
  if (device->doneEvent != nullptr) CloseHandle(device->doneEvent);
  delete device;
}

void* Open(std::string& error) {
  auto* device = new WaveDevice;
  device->doneEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (device->doneEvent == nullptr) {
    error = "cannot create the wave-out event";
    Release(device);
    return nullptr;
  }
  WAVEFORMATEX format = {};
  format.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
  format.nChannels = kChannels;
  format.nSamplesPerSec = kSampleRate;
  format.nAvgBytesPerSec = kSampleRate * kBytesPerFrame;
  format.nBlockAlign = kBytesPerFrame;
  format.wBitsPerSample = kBitsPerSample;
  format.cbSize = 0;
  MMRESULT result = waveOutOpen(&device->handle, WAVE_MAPPER, &format,
                                reinterpret_cast<DWORD_PTR>(device->doneEvent), 0, CALLBACK_EVENT);
  if (result != MMSYSERR_NOERROR) {
    device->handle = nullptr;
    error = "cannot open the default wave-out device: " + WaveError("waveOutOpen", result);
    Release(device);
    return nullptr;
  }
  for (int i = 0; i < kHeaderCount; ++i) {
    WAVEHDR& header = device->headers[i];
    header.lpData = reinterpret_cast<LPSTR>(device->samples[i]);
    header.dwBufferLength = sizeof device->samples[i];
    result = waveOutPrepareHeader(device->handle, &header, sizeof header);
    if (result != MMSYSERR_NOERROR) {
      error = WaveError("waveOutPrepareHeader", result);
      Release(device);
      return nullptr;
    }
  }
  return device;
}

// Queues the current header with the frames stored in it and moves on to the next one.
// After a header filled up, the current one may be a header still with the device (taken
// back by the next write): there is nothing of this write's in it then.
bool Submit(WaveDevice& device) {
  WAVEHDR& header = device.headers[device.current];
  uint32_t frames = device.headerFrames[device.current];
  if (frames == 0 || device.submitted[device.current]) return true;
  header.dwBufferLength = frames * kBytesPerFrame;
  header.dwFlags &= ~WHDR_DONE;
  if (waveOutWrite(device.handle, &header, sizeof header) != MMSYSERR_NOERROR) return false;
  device.submitted[device.current] = true;
  device.submittedFrames += frames;
  device.current = (device.current + 1) % kHeaderCount;
  return true;
}

// Takes the current header back from the device, empty, once it is played; false if the
// device stalls.
bool TakeBackCurrent(WaveDevice& device) {
  int i = device.current;
  uint64_t start = GetTickCount64();
  while (Pending(device, i)) {
    if (GetTickCount64() - start >= kStallMs) return false;
    WaitForSingleObject(device.doneEvent, kWaitSliceMs);
  }
  device.submitted[i] = false;
  device.headerFrames[i] = 0;
  return true;
}

bool Write(void* raw, const float* frames, uint32_t count) {
  WaveDevice& device = Device(raw);
  while (count > 0) {
    int i = device.current;
    if (device.submitted[i] && !TakeBackCurrent(device)) return false;
    uint32_t take = std::min(count, kHeaderFrames - device.headerFrames[i]);
    std::memcpy(device.samples[i] + size_t{kChannels} * device.headerFrames[i], frames,
                size_t{take} * kBytesPerFrame);
    device.headerFrames[i] += take;
    frames += size_t{kChannels} * take;
    count -= take;
    if (device.headerFrames[i] == kHeaderFrames && !Submit(device)) return false;
  }
  return true;
}

void Finish(void* raw) {
  WaveDevice& device = Device(raw);
  Submit(device);  // the last, partly filled header
  device.finished = true;
}

// Frames the device has marked done: every frame submitted but those of headers still pending.
uint64_t DoneFrames(const WaveDevice& device) {
  uint64_t pending = 0;
  for (int i = 0; i < kHeaderCount; ++i) {
    if (Pending(device, i)) pending += device.headers[i].dwBufferLength / kBytesPerFrame;
  }
  return device.submittedFrames - std::min(pending, device.submittedFrames);
}

// The device's own position, in frames, when it answers in a unit that converts to frames.
bool DevicePosition(const WaveDevice& device, uint64_t& frames) {
  MMTIME time = {};
  time.wType = TIME_SAMPLES;
  if (waveOutGetPosition(device.handle, &time, sizeof time) != MMSYSERR_NOERROR) return false;
  // A device may answer in another unit than the one asked for.
  switch (time.wType) {
    case TIME_SAMPLES:
      frames = time.u.sample;
      return true;
    case TIME_BYTES:
      frames = time.u.cb / kBytesPerFrame;
      return true;
    case TIME_MS:
      frames = uint64_t{time.u.ms} * kFramesPerTenMs / kMsPerTenMs;
      return true;
    default:
      return false;
  }
}

uint64_t Played(void* raw, uint64_t queued) {
  WaveDevice& device = Device(raw);
  uint64_t done = DoneFrames(device);
  // Once every header is back after the last one, the whole piece has been played, even
  // when the position reports nothing usable.
  if (device.finished && done == device.submittedFrames) return queued;
  uint64_t position = 0;
  if (!DevicePosition(device, position)) position = 0;
  return std::min(std::max(position, done), queued);
}

void Close(void* raw) { Release(static_cast<WaveDevice*>(raw)); }
}  // namespace

AudioOutput WaveOutput() {
  AudioOutput output;
  output.open = Open;
  output.write = Write;
  output.finish = Finish;
  output.played = Played;
  output.close = Close;
  return output;
}
