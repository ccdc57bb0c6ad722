// Builds Patches in code: nodes referred to by handles (forward references and cycles
// allowed), constants pooled into the two constant regions, and the fixed block (root, the
// 16 channel strips, the 16 channel lists) laid out in front. Tests and generators use it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <utility>
#include <vector>

#include "engine/patch_file.h"

class PatchBuilder {
 public:
  // A node or a constant of the Patch being built.
  struct Ref {
    int kind = 0;  // 0 none, 1 node, 2 mono constant, 3 stereo constant
    int index = 0;
    bool valid() const { return kind != 0; }
  };

  PatchBuilder();

  Ref Constant(float value);
  Ref Constant(float left, float right);

  // A node record: type code, inputs, parameter words, shared or per-voice.
  Ref Node(uint32_t type, std::initializer_list<Ref> inputs = {}, std::initializer_list<uint16_t> params = {},
           bool shared = true);
  Ref Node(uint32_t type, const std::vector<Ref>& inputs, const std::vector<uint16_t>& params, bool shared);
  // A per-voice node (inside a voice template).
  Ref Voice(uint32_t type, std::initializer_list<Ref> inputs = {}, std::initializer_list<uint16_t> params = {});
  // Reserves a node to define later (for cycles); Define fills it in.
  Ref Reserve();
  void Define(Ref node, uint32_t type, std::initializer_list<Ref> inputs,
              std::initializer_list<uint16_t> params = {}, bool shared = true);
  void Define(Ref node, uint32_t type, const std::vector<Ref>& inputs, const std::vector<uint16_t>& params,
              bool shared);

  // An Instrument on a channel: template root, pitch offset, glide, input 3; key range and
  // polyphony shift (0: 64 voices ... 3: 8 voices). Appended to the channel's list.
  Ref Instrument(int channel, Ref voiceTemplate, Ref pitchOffset, Ref glide, Ref extra, int lowKey = 0,
                 int highKey = 127, int polyphonyShift = 3);

  // The root's unit (two inputs, no parameter words). Default: Multiply(all strips, 1.0).
  // The strips must stay reachable from the root; SetOutput keeps them so.
  void SetRoot(uint32_t type, Ref a, Ref b);
  // root = Multiply(Sum(signal, all strips), gain): a signal heard beside the channels.
  void SetOutput(Ref signal, Ref gain);
  void SetOutput(Ref signal) { SetOutput(signal, Constant(1.0f)); }
  // A strip's inputs; by default the channel's list and the constant 1.0.
  void SetStrip(int channel, Ref signal, Ref gain);
  // The Sum of all 16 strips, built on first use (the usual master mix).
  Ref StripMix();
  Ref ChannelList(int channel);
  Ref Strip(int channel);

  PatchData Build() const;

 private:
  struct Record {
    bool defined = false;
    bool shared = true;
    uint32_t type = 0;
    std::vector<Ref> inputs;
    std::vector<uint16_t> params;
  };
  std::vector<Record> records_;  // 0 root, 1-16 strips, 17-32 lists, then the rest
  std::vector<float> mono_;
  std::vector<std::pair<float, float>> stereo_;
  Ref stripMix_;
};
