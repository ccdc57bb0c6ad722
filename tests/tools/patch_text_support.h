// Helpers for the patch text tests: patches written word by word (for layouts no builder
// makes) and the round-trip assertion.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "core/graph.h"
#include "engine/patch_file.h"
#include "tools/patch/patch_text.h"

inline uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// A Patch laid out by hand: the fixed block (root = Multiply(firstFree(), 1.0), every strip
// ChannelStrip(its list, 1.0), the lists with the sizes asked for, empty by default), then
// `nodeWords` words from firstFree() that the test fills, then the constants it asks for.
class RawPatch {
 public:
  explicit RawPatch(uint32_t nodeWords, std::vector<uint32_t> listSizes = {}) {
    listSizes.resize(kChannelCount, 0);
    uint32_t at = kFirstChannelListWord;
    for (int c = 0; c < kChannelCount; ++c) {
      list_[c] = at;
      at += 1 + listSizes[static_cast<size_t>(c)];
    }
    firstFree_ = at;
    firstMono_ = firstFree_ + nodeWords;
    words_.assign(firstMono_, 0);
    one_ = Mono(Bits(1.0f));
    Set(0, {0x8200, static_cast<uint16_t>(firstFree_), one_});
    for (int c = 0; c < kChannelCount; ++c) {
      Set(ChannelStripWord(c), {0x8201, static_cast<uint16_t>(list_[c]), one_});
      words_[list_[c]] = static_cast<uint16_t>(0x8002 | listSizes[static_cast<size_t>(c)] << 8);
    }
  }

  // A new constant slot (duplicates allowed); returns its first word.
  uint16_t Mono(uint32_t bits) {
    mono_.push_back(bits);
    return static_cast<uint16_t>(firstMono_ + 2 * (mono_.size() - 1));
  }
  // Stereo slots follow the mono ones, so ask for every mono constant first.
  uint16_t Stereo(uint32_t left, uint32_t right) {
    stereo_.push_back({left, right});
    return static_cast<uint16_t>(firstMono_ + 2 * mono_.size() + 4 * (stereo_.size() - 1));
  }
  void Set(uint32_t at, std::initializer_list<uint16_t> words) {
    for (uint16_t w : words) words_.at(at++) = w;
  }
  uint16_t& operator[](uint32_t at) { return words_.at(at); }
  uint32_t firstFree() const { return firstFree_; }
  uint32_t firstMono() const { return firstMono_; }
  uint32_t List(int channel) const { return list_[channel]; }
  uint16_t One() const { return one_; }

  PatchData Build() const {
    PatchData p;
    p.words = words_;
    for (uint32_t b : mono_) p.words.insert(p.words.end(), {static_cast<uint16_t>(b), static_cast<uint16_t>(b >> 16)});
    for (auto [l, r] : stereo_) {
      p.words.insert(p.words.end(), {static_cast<uint16_t>(l), static_cast<uint16_t>(l >> 16),
                                     static_cast<uint16_t>(r), static_cast<uint16_t>(r >> 16)});
    }
    p.firstMonoWord = firstMono_;
    p.firstStereoWord = firstMono_ + 2 * static_cast<uint32_t>(mono_.size());
    return p;
  }

 private:
  uint32_t list_[kChannelCount] = {};
  uint32_t firstFree_ = 0, firstMono_ = 0;
  uint16_t one_ = 0;
  std::vector<uint16_t> words_;
  std::vector<uint32_t> mono_;
  std::vector<std::pair<uint32_t, uint32_t>> stereo_;
};

// disasm, asm: the same words; and disasm of that gives the same text again.
inline void ExpectRoundTrip(const PatchData& patch, const std::string& what) {
  SCOPED_TRACE(what);
  std::string text, error;
  ASSERT_TRUE(DisassemblePatch(patch, "test.patch", text, error)) << error;
  PatchData back;
  ASSERT_TRUE(AssemblePatchText(text, "test.txt", false, back, error)) << error << "\n" << text;
  EXPECT_EQ(back.firstMonoWord, patch.firstMonoWord);
  EXPECT_EQ(back.firstStereoWord, patch.firstStereoWord);
  ASSERT_EQ(back.words, patch.words) << text;
  std::string again;
  ASSERT_TRUE(DisassemblePatch(back, "test.patch", again, error)) << error;
  EXPECT_EQ(again, text);
}
