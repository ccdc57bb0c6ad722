#include "tools/common/silence_channels.h"

#include "core/graph.h"

namespace {
constexpr uint32_t kStereoConstantWords = 4;
constexpr uint32_t kMostWords = 65536;  // input words are 16 bits
constexpr uint32_t kGainInputOffset = 2;  // strip header, signal input, gain input
}  // namespace

bool SilenceChannels(PatchData& patch, ChannelSet silenced, std::string& error) {
  if (silenced == 0) return true;
  const uint32_t zero = patch.wordCount();
  if (zero + kStereoConstantWords > kMostWords) {
    error = "the patch has no room for the constant that silences a channel (it holds " + std::to_string(zero) +
            " words)";
    return false;
  }
  // Stereo constants end the Patch: the new one goes after the last. 0.0f is all zero bits.
  patch.words.resize(zero + kStereoConstantWords, 0);
  for (int c = 0; c < kChannelCount; ++c) {
    if (silenced & (1u << c)) patch.words[ChannelStripWord(c) + kGainInputOffset] = static_cast<uint16_t>(zero);
  }
  const std::string what = CheckPatch(patch);
  if (!what.empty()) error = "the patch with channels silenced does not pass its check (" + what + ")";
  return what.empty();
}
