#include "app/platform/gtk_alsa/alsa_output.h"

#include <alsa/asoundlib.h>

namespace {
constexpr unsigned kChannels = 2;
constexpr unsigned kSampleRate = 44100;
// The device's buffer: long enough to ride out a busy machine, short enough that the
// playback bar stays close to what is heard.
constexpr unsigned kLatencyMicroseconds = 200000;
constexpr int kAllowResampling = 1;
constexpr int kSilentRecovery = 1;

snd_pcm_t* Pcm(void* device) { return static_cast<snd_pcm_t*>(device); }

void* Open(std::string& error) {
  snd_pcm_t* pcm = nullptr;
  int result = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0);
  if (result < 0) {
    error = std::string("cannot open the ALSA device \"default\": ") + snd_strerror(result);
    return nullptr;
  }
  result = snd_pcm_set_params(pcm, SND_PCM_FORMAT_FLOAT_LE, SND_PCM_ACCESS_RW_INTERLEAVED, kChannels, kSampleRate,
                              kAllowResampling, kLatencyMicroseconds);
  if (result < 0) {
    error = std::string("the ALSA device \"default\" refuses float stereo at 44,100 Hz: ") + snd_strerror(result);
    snd_pcm_close(pcm);
    return nullptr;
  }
  return pcm;
}

bool Write(void* device, const float* frames, uint32_t count) {
  while (count > 0) {
    snd_pcm_sframes_t written = snd_pcm_writei(Pcm(device), frames, count);
    if (written == -EAGAIN) continue;
    if (written < 0) {
      // An underrun (the machine was too busy) or a suspend: recover and go on.
      if (snd_pcm_recover(Pcm(device), static_cast<int>(written), kSilentRecovery) < 0) return false;
      continue;
    }
    frames += written * kChannels;
    count -= static_cast<uint32_t>(written);
  }
  return true;
}

void Finish(void* device) {
  // A piece shorter than the buffer has not reached the start threshold yet.
  if (snd_pcm_state(Pcm(device)) == SND_PCM_STATE_PREPARED) snd_pcm_start(Pcm(device));
}

uint64_t Played(void* device, uint64_t queued) {
  snd_pcm_sframes_t delay = 0;
  // After the last frame the device runs dry (an underrun): everything queued was played.
  if (snd_pcm_delay(Pcm(device), &delay) < 0 || delay < 0) return queued;
  return static_cast<uint64_t>(delay) >= queued ? 0 : queued - static_cast<uint64_t>(delay);
}

void Close(void* device) { snd_pcm_close(Pcm(device)); }
}  // namespace

AudioOutput AlsaOutput() {
  AudioOutput output;
  output.open = Open;
  output.write = Write;
  output.finish = Finish;
  output.played = Played;
  output.close = Close;
  return output;
}
