#include "units/noise.h"

#include "core/kernels.h"
#include "core/node.h"

namespace {

struct ColoredNoiseState {
  StereoPair pole0;  // the pink filter's three poles
  StereoPair pole1;
  StereoPair pole2;
  StereoPair walk;   // the brown walk, kept within [-1, 1]
};

// Paul Kellet's economy pink filter on one white pair, clamped to [-1, 1] after scaling.
StereoPair PinkStep(ColoredNoiseState& s, StereoPair w) {
  s.pole0 = Add(Mul(s.pole0, C(kCeiling)), Mul(w, C(kPinkPole0Input)));
  s.pole1 = Add(Mul(w, C(kPinkPole1Input)), Mul(C(kPinkPole1Feedback), s.pole1));
  s.pole2 = Add(Mul(s.pole2, C(kPinkPole2Feedback)), Mul(w, C(kPinkPole2Input)));
  StereoPair sum = Add(Add(Add(s.pole1, s.pole0), s.pole2), Mul(w, C(kPinkDirectWeight)));
  return Clamp(Mul(sum, C(kSineCorrection)), C(kMinusOne), C(kOne));
}

// A step of w / 16. A lane that leaves [-1, 1] takes its step back and tries a fresh one;
// every retry draws a whole new pair from the shared generator, but only the lanes that were
// out move, so a lane in bounds never changes.
void WalkStep(Engine& engine, ColoredNoiseState& s, StereoPair w) {
  const StereoPair stepScale = Mul(C(kOneEighth), C(kOneHalf));
  StereoPair step = Mul(w, stepScale);
  s.walk = Add(s.walk, step);
  for (;;) {
    StereoPair out = LessThan(C(kOne), Abs(s.walk));
    if (LaneBits(out) == 0) return;
    s.walk = Select(out, Sub(s.walk, step), s.walk);
    step = Mul(NoiseSource(engine), stepScale);
    s.walk = Select(out, Add(s.walk, step), s.walk);
  }
}

}  // namespace

// Draws once on every sample whatever the colour. A colour of +0.0 in both lanes is plain
// white and leaves the filters where they are; any other colour (-0.0 too) runs them.
void ComputeColoredNoise(Engine& engine, Node* node) {
  StereoPair colour = In(node, 0);
  StereoPair gain = In(node, 1);
  StereoPair w = NoiseSource(engine);
  StereoPair r = w;
  if (AnyBitSet(colour)) {
    ColoredNoiseState& s = StateOf<ColoredNoiseState>(node);
    StereoPair pink = PinkStep(s, w);
    WalkStep(engine, s, w);
    // Colour 0 to 0.5 blends white into pink, 0.5 to 1 pink into brown; beyond, it extrapolates.
    StereoPair t = Add(colour, colour);
    StereoPair towardBrown = Add(Mul(Sub(s.walk, pink), Sub(t, C(kOne))), pink);
    StereoPair towardPink = Add(Mul(Sub(pink, w), t), w);
    r = Select(LessThan(C(kOne), t), towardBrown, towardPink);
  }
  node->out = Mul(gain, r);
}

void ProcessColoredNoise(Engine& engine, Node* node) { PullThenCompute(engine, node, 2, ComputeColoredNoise); }

// No memo test: the held output is the memo. While the output is all zero bits (never drawn,
// or a product that came out +0.0 in both lanes) every call draws again, even within a sample.
void ProcessRandomValue(Engine& engine, Node* node) {
  if (AnyBitSet(node->out)) return;
  Evaluate(engine, node->inputs[0]);
  StereoPair scale = In(node, 0);
  node->out = Mul(NoiseSource(engine), scale);
}
