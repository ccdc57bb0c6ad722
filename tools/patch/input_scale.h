// What the value of a unit's input means, and the musical forms an author may write for it:
// `ms(120)`, `s(1.5)`, `hz(800)`, `db(-6)`, `semitones(2)`, `beats(0.5)`. Each form is the
// unit's own conversion run backwards, computed in double precision and rounded to the
// nearest 32-bit float; the disassembler writes a constant back in a musical form only where
// that form gives exactly the same float.
#pragma once

#include <cstdint>
#include <string>

enum class InputScale : uint8_t {
  kSignal,          // audio or control signal, no musical form
  kAny,             // a number in the unit of what it combines with: a factor, an offset
  kGain,            // linear amplitude: 1 is unity
  kLevel,           // the level scale: (v - 0.75) x 128 steps of a sixth of an octave
  kEnvelopeLevel,   // kGain, or kLevel with the Envelope's `decibelLevel`
  kPitch,           // 128ths: 1/128 is a semitone
  kFineTune,        // 0.01 x 128ths
  kEnvelopeTime,    // t^3 x 418,381.75 + 1 samples
  kCutoff,          // Biquad: 2^(10 (x - 1)) of half the sample rate
  kFilterCutoff,    // StateVariableFilter: the same curve, a coefficient of pi x f / 44,100
  kResonance,       // Q = 2^(10 r)
  kRate,            // Oscillator: x^5 x 0.001 cycles per sample, or beats with `tempoSync`
  kModulation,      // UnisonOscillator: x 0.5 cycles per sample added to the frequency
  kDelayTime,       // Delay, AllpassDelay, EchoDelay: by the `time=` field
  kGlide,           // Instrument: 0 polyphonic, else a tempo-synced glide
  kAttackTime,      // EnvelopeFollower, Compressor: x 5,644.8 samples
  kReleaseTime,     // the same, ten times longer
  kFraction,        // 0 to 1: a position, a mix, a share
  kSwitch,          // 0.5 or more is on
  kNode,            // a node of a kind the unit names (a voice template, a table)
};
constexpr int kInputScaleCount = static_cast<int>(InputScale::kNode) + 1;

struct InputScaleInfo {
  const char* name;     // as `marrowfen-patch units` and the documentation print it
  const char* meaning;  // the value's meaning, one line
  const char* forms;    // the musical forms it takes ("" for none)
};

const InputScaleInfo& ScaleInfo(InputScale scale);

// Whether `name(...)` is a musical form rather than a unit written in place.
bool IsMusicalForm(const std::string& name);

// The float bits that `form(value)` stands for at an input of this scale, in a record whose
// parameter value is `param` (some scales follow a field: `tempoSync`, `time=`, ...). False
// with a reason when the form does not apply or the value is out of the scale's reach.
bool EncodeMusical(InputScale scale, uint32_t param, const std::string& form, double value, uint32_t& bits,
                   std::string& error);

// A constant's bits as a musical form of this scale, such as "ms(120)": where a number of at
// most five significant digits in that form gives exactly these bits, and the plain number is
// not as short (0.5, 1 and 0.75 stay as they are). "" otherwise.
std::string DecodeMusical(InputScale scale, uint32_t param, uint32_t bits);
