/*
 * Converts between the raw float values that unit inputs hold and the musical forms that patch
 * text writes, such as ms(...), hz(...), db(...), semitones(...) and beats(...), for each input
 * scale. EncodeMusical turns a form and a number into float bits through EncodeValue, which picks
 * the curve by scale and, for some scales, by bits of the unit's parameter. DecodeMusical goes the
 * other way: DecodeValue inverts each curve, and a candidate text is accepted only when encoding
 * it again gives the identical bits. kScales supplies each scale's name, description and accepted
 * forms.
 */
#include "tools/patch/input_scale.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/kernels.h"

namespace {

// The values the units compute with, as the engine stores them.
constexpr double kSampleRate = 44100;
constexpr double kEnvelopeTimeScale = 418381.75;          // samples for an envelope time of 1
constexpr double kCutoffCeiling = 0.997650146484375;      // the highest normalised cutoff
constexpr double kPi = 3.1415926535846666;
constexpr double kSlowRateScale = 0.0010000001639127731;  // the Oscillator's rate curve
constexpr double kFineTuneScale = 0.009999997913837433;
constexpr double kDynamicsTimeScale = 5644.796875;        // samples per time unit
constexpr double kReleaseFactor = 10;
constexpr double kRegionSamples = 1640;                   // delay time=short
constexpr double kLongSamples = 2 * kSampleRate;          // delay time=long
// 20 log10 2: decibels per doubling of amplitude, which is six steps of the level scale.
const double kDecibelsPerOctave = 20 * std::log10(2.0);
constexpr double kLevelSteps = 128;
constexpr double kUnity = 0.75;
constexpr int kBeatSteps = 32;

// Parameter bits some scales follow: the filters' cutoff flags, the Oscillator's tempo sync,
// the Envelope's level flag and the delays' time field.
constexpr uint32_t kSquaredCutoff = 0x40;
constexpr uint32_t kVoiceCutoff = 0x80;
constexpr uint32_t kTempoSync = 0x800;
constexpr uint32_t kDecibelLevel = 0x80;
constexpr uint32_t kTimeModeMask = 0xF;
enum TimeMode : uint32_t { kBeats = 0, kShort = 1, kMedium = 2, kLong = 3 };

// Each row is a name, a description and the accepted forms. ScaleInfo indexes rows by enum value,
// so the order must follow InputScale; the assert checks only the count.
constexpr InputScaleInfo kScales[] = {
    {"signal", "an audio or control signal", ""},
    {"any", "a number in the unit of what it combines with: semitones(x) is x/128 (a pitch), db(x) 10^(x/20) (a gain)",
     "db, semitones"},
    {"gain", "a linear gain: 1 is unity, 0.5 half the amplitude", "db"},
    {"level", "the level scale: 0.75 is unity, each 1/128 a sixth of an octave of amplitude (about 1 dB)", "db"},
    {"gain or level", "a linear gain; on the level scale with `decibelLevel`", "db"},
    {"pitch", "128ths: 1/128 is a semitone", "semitones"},
    {"fine tune", "0.01 x 128ths: 1 is about 1.28 semitones", "semitones"},
    {"envelope time", "t^3 x 418,381.75 + 1 samples: 0.1 is 10 ms, 1 about 9.5 s", "ms, s"},
    {"cutoff", "2^(10 (x - 1)) x 22,050 Hz, each 0.1 an octave, 1 the top; x^2 x 22,050 Hz with `squaredCutoff`",
     "hz"},
    {"filter cutoff", "a coefficient of pi x f / 44,100 on the cutoff curve (2^(10 (x - 1)), or x^2)", "hz"},
    {"resonance", "Q = 2^(10 r): 0 is Q 1, -0.05 about 0.71", ""},
    {"rate", "x^5 x 0.001 cycles per sample (1 is 44.1 Hz); with `tempoSync` 0.5 is a cycle a beat, each 1/128 a semitone",
     "hz; beats with tempoSync"},
    {"modulation", "added to the frequency: 1 is 0.5 cycles per sample (22,050 Hz)", "hz"},
    {"delay time", "by `time=`: beats (tempo-synced, 0 to 1 picks one of 33 durations), short 1,640 samples, medium "
                   "5,644.8, long 88,200 samples per unit, samples",
     "beats with time=beats; ms, s otherwise"},
    {"glide", "0 polyphonic; else legato, a tempo-synced glide (0 to 1 picks a duration; 1 or more jumps)", "beats"},
    {"attack time", "x 5,644.8 samples (about 128 ms per unit) to come within 1 %", "ms, s"},
    {"release time", "x 56,448 samples (about 1.28 s per unit) to come within 1 %", "ms, s"},
    {"fraction", "0 to 1", ""},
    {"switch", "0.5 or more is on", ""},
    {"node", "a node of the kind the unit names", ""},
};

static_assert(sizeof(kScales) / sizeof(kScales[0]) == kInputScaleCount, "one entry per scale, in order");

bool Fails(std::string& error, const std::string& what) {
  error = what;
  return false;
}

// Converts to float first, so the bits are exactly what a 32-bit input would store.
uint32_t FloatBits(double value) {
  float f = static_cast<float>(value);
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}
double FloatValue(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// %g keeps six significant digits, which is enough for messages.
std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// Lists the distinct durations of table indexes 0 to 32 in table order, skipping any value equal
// to an earlier entry.
std::string BeatList() {
  std::string s;
  for (int i = 0; i <= kBeatSteps; ++i) {
    bool seen = false;
    for (int k = 0; k < i; ++k) seen = seen || BeatTable[k] == BeatTable[i];
    if (!seen) s += (s.empty() ? "" : ", ") + Number(BeatTable[i]);
  }
  return s;
}

// The first index of the beat table that holds `beats` (within 0.1 %, so that 0.3333 is 1/3).
int BeatIndex(double beats) {
  for (int i = 0; i <= kBeatSteps; ++i) {
    // The tolerance is relative: for 0.25 beats, a table entry within 0.00025 matches.
    if (std::fabs(BeatTable[i] - beats) <= 0.001 * beats) return i;
  }
  return -1;
}
// The middle of the index's step, which truncation maps back to it; the last index is 1.
double BeatControl(int index) { return index == kBeatSteps ? 1.0 : (index + 0.5) / kBeatSteps; }

// Only ms and s are times; for any other form, seconds is left alone and the result is false.
bool Seconds(const std::string& form, double value, double& seconds) {
  if (form == "ms") seconds = value / 1000;
  else if (form == "s") seconds = value;
  else return false;
  return true;
}

std::string WrongForm(InputScale scale, const std::string& form) {
  const InputScaleInfo& info = ScaleInfo(scale);
  // Scales with an empty forms string take only plain numbers.
  if (*info.forms == '\0') return "`" + form + "(...)` does not apply to a " + info.name + " input; write a plain number";
  return "`" + form + "(...)` does not apply to a " + info.name + " input; it takes " + info.forms;
}

bool EncodeValue(InputScale scale, uint32_t param, const std::string& form, double x, double& v, std::string& error) {
  double seconds = 0;
  const bool time = Seconds(form, x, seconds);
  if (time && seconds < 0) return Fails(error, "a time cannot be negative");
  switch (scale) {
    case InputScale::kEnvelopeLevel:
      // The envelope level follows the parameter's decibel flag: the level scale when it is set, a
      // linear gain otherwise.
      return EncodeValue((param & kDecibelLevel) != 0 ? InputScale::kLevel : InputScale::kGain, param, form, x, v, error);
    case InputScale::kAny:
      if (form == "semitones") return EncodeValue(InputScale::kPitch, param, form, x, v, error);
      // Every form other than semitones is handled as a gain, so db(...) works and any other form
      // fails with the gain's message.
      return EncodeValue(InputScale::kGain, param, form, x, v, error);
    case InputScale::kGain:
      if (form != "db") break;
      v = std::pow(10.0, x / 20);
      return true;
    case InputScale::kLevel:
      if (form != "db") break;
      // For example, db(6) gives 0.75 + 6/6.0206 × 6/128, about 0.7967.
      v = kUnity + x / kDecibelsPerOctave * 6 / kLevelSteps;
      return true;
    case InputScale::kPitch:
      if (form != "semitones") break;
      // For example, semitones(12) gives 12/128 = 0.09375.
      v = x / kLevelSteps;
      return true;
    case InputScale::kFineTune:
      if (form != "semitones") break;
      v = x / kLevelSteps / kFineTuneScale;
      return true;
    case InputScale::kEnvelopeTime: {
      if (!time) break;
      const double samples = seconds * kSampleRate;
      // Inverts t^3 × scale + 1. For example, ms(10) is 441 samples and gives the cube root of
      // 440/418381.75, about 0.1017; one sample or less maps to 0.
      v = samples <= 1 ? 0 : std::cbrt((samples - 1) / kEnvelopeTimeScale);
      return true;
    }
    case InputScale::kCutoff:
    case InputScale::kFilterCutoff: {
      if (form != "hz") break;
      if ((param & kVoiceCutoff) != 0) return Fails(error, "with `voiceCutoff` the cutoff follows the voice; this input is not read");
      if (x <= 0) return Fails(error, "a cutoff must be above 0 Hz");
      // The top frequency is half the sample rate for kCutoff and 44100/pi for kFilterCutoff.
      const double top = scale == InputScale::kCutoff ? kSampleRate / 2 : kSampleRate / kPi;
      const double c = x / top;
      if (c > kCutoffCeiling) return Fails(error, "the highest cutoff is " + Number(kCutoffCeiling * top) + " Hz");
      // For example, hz(11025) on kCutoff gives c = 0.5 and v = 1 - 1/10 = 0.9, or sqrt(0.5),
      // about 0.7071, when squaredCutoff is set.
      v = (param & kSquaredCutoff) != 0 ? std::sqrt(c) : 1 + std::log2(c) / 10;
      return true;
    }
    case InputScale::kRate:
      if ((param & kTempoSync) != 0) {
        if (form == "hz") return Fails(error, "with `tempoSync` the rate is in beats: write beats(...) for a cycle's length");
        if (form != "beats") break;
        if (x <= 0) return Fails(error, "a cycle must last more than 0 beats");
        // For example, beats(2) gives 0.5 - 12/128 = 0.40625.
        v = 0.5 - 12 * std::log2(x) / kLevelSteps;  // 0.5 is a cycle a beat
        return true;
      }
      if (form == "beats") return Fails(error, "beats(...) needs `tempoSync`; without it the rate is in hz(...)");
      if (form != "hz") break;
      if (x < 0) return Fails(error, "a rate cannot be negative");
      // Inverts x^5 × scale × 44100, so hz(44.1) gives a value of about 1.
      v = std::pow(x / kSampleRate / kSlowRateScale, 0.2);
      return true;
    case InputScale::kModulation:
      if (form != "hz") break;
      // For example, hz(11025) gives 0.5.
      v = x / kSampleRate / 0.5;
      return true;
    case InputScale::kDelayTime: {
      const uint32_t mode = param & kTimeModeMask;
      if (mode == kBeats) {
        if (time) return Fails(error, "with time=beats the time is in beats(...); time=samples (or short, medium, long) takes ms(...)");
        if (form != "beats") break;
        const int index = BeatIndex(x);
        if (index < 0) return Fails(error, "a tempo-synced time is one of " + BeatList() + " beats");
        v = BeatControl(index);
        return true;
      }
      if (form == "beats") return Fails(error, "beats(...) needs time=beats");
      if (!time) break;
      // Any time mode other than short, medium or long uses a unit of one sample, so v is a plain
      // sample count. For example, ms(10) with time=short gives 441/1640, about 0.269.
      const double unit = mode == kShort ? kRegionSamples : mode == kMedium ? kDynamicsTimeScale : mode == kLong ? kLongSamples : 1;
      v = seconds * kSampleRate / unit;
      return true;
    }
    case InputScale::kGlide: {
      if (form != "beats") break;
      const int index = BeatIndex(x);
      if (index < 0 || index == kBeatSteps) {
        return Fails(error, "a glide lasts one of " + BeatList() + " beats, except the last (1 jumps at once)");
      }
      v = BeatControl(index);
      return true;
    }
    case InputScale::kAttackTime:
    case InputScale::kReleaseTime:
      if (!time) break;
      // Release time carries an extra factor of 10. For example, s(1.28) as a release time is
      // 56448 samples, which gives about 1.0.
      v = seconds * kSampleRate / kDynamicsTimeScale / (scale == InputScale::kReleaseTime ? kReleaseFactor : 1);
      return true;
    default:
      break;
  }
  return Fails(error, WrongForm(scale, form));
}

// The musical value of `v` in `form`, if the scale has that form for this parameter value.
bool DecodeValue(InputScale scale, uint32_t param, const std::string& form, double v, double& x) {
  switch (scale) {
    case InputScale::kEnvelopeLevel:
      return DecodeValue((param & kDecibelLevel) != 0 ? InputScale::kLevel : InputScale::kGain, param, form, v, x);
    case InputScale::kGain:
      // The test !(v > 0) also rejects NaN; zero and negative gains have no decibel value.
      if (form != "db" || !(v > 0)) return false;
      x = 20 * std::log10(v);
      return true;
    case InputScale::kLevel:
      if (form != "db") return false;
      x = (v - kUnity) * kLevelSteps / 6 * kDecibelsPerOctave;
      return true;
    case InputScale::kPitch:
      x = v * kLevelSteps;
      return form == "semitones";
    case InputScale::kFineTune:
      x = v * kFineTuneScale * kLevelSteps;
      return form == "semitones";
    case InputScale::kCutoff:
    case InputScale::kFilterCutoff: {
      if (form != "hz" || (param & kVoiceCutoff) != 0) return false;
      const double c = (param & kSquaredCutoff) != 0 ? v * v : std::exp2(10 * (v - 1));
      x = c * (scale == InputScale::kCutoff ? kSampleRate / 2 : kSampleRate / kPi);
      // A coefficient outside (0, ceiling] decodes to nothing, just as the encoder refuses hz
      // values above the ceiling.
      return c > 0 && c <= kCutoffCeiling;
    }
    case InputScale::kRate:
      if ((param & kTempoSync) != 0) {
        // Inverts the tempo-synced rate curve, so 0.40625 gives 2 beats.
        x = std::exp2(-(v - 0.5) * kLevelSteps / 12);
        return form == "beats";
      }
      x = std::pow(std::fmax(v, 0), 5) * kSlowRateScale * kSampleRate;
      return form == "hz";
    case InputScale::kModulation:
      x = v * 0.5 * kSampleRate;
      return form == "hz";
    case InputScale::kDelayTime:
    case InputScale::kGlide:
      if (form == "beats") {
        if (scale == InputScale::kDelayTime && (param & kTimeModeMask) != kBeats) return false;
        if (!(v >= 0 && v <= 1)) return false;
        // Truncation picks the index, so v in [4/32, 5/32) reads BeatTable[4], and v = 1 reads
        // index 32.
        x = BeatTable[static_cast<int>(v * kBeatSteps)];
        return true;
      }
      break;
    default:
      break;
  }
  // Times: the number of seconds, which ms and s then scale.
  double samples;
  switch (scale) {
    case InputScale::kEnvelopeTime: samples = std::pow(std::fmax(v, 0), 3) * kEnvelopeTimeScale + 1; break;
    case InputScale::kAttackTime: samples = v * kDynamicsTimeScale; break;
    case InputScale::kReleaseTime: samples = v * kDynamicsTimeScale * kReleaseFactor; break;
    case InputScale::kDelayTime: {
      const uint32_t mode = param & kTimeModeMask;
      if (mode == kBeats) return false;
      samples = v * (mode == kShort ? kRegionSamples : mode == kMedium ? kDynamicsTimeScale : mode == kLong ? kLongSamples : 1);
      break;
    }
    default: return false;
  }
  // Negative sample counts, such as those from a negative attack value, have no time form.
  if (!(samples >= 0)) return false;
  x = samples / kSampleRate * (form == "ms" ? 1000 : 1);
  return form == "ms" || form == "s";
}

// Counts significant digits, ignoring sign, point and exponent. Zeros count only when a nonzero
// digit follows them: "0.0750" gives 2, "1200" gives 2 and "10.5" gives 3.
int SignificantDigits(const std::string& number) {
  int digits = 0, zeros = 0;
  bool leading = true;
  for (char c : number) {
    if (c == 'e' || c == 'E') break;
    if (c < '0' || c > '9') continue;
    if (leading && c == '0') continue;
    leading = false;
    if (c == '0') {
      zeros += 1;
    } else {
      digits += zeros + 1;
      zeros = 0;
    }
  }
  return digits;
}

}  // namespace

const InputScaleInfo& ScaleInfo(InputScale scale) { return kScales[static_cast<int>(scale)]; }

bool IsMusicalForm(const std::string& name) {
  return name == "ms" || name == "s" || name == "hz" || name == "db" || name == "semitones" || name == "beats";
}

bool EncodeMusical(InputScale scale, uint32_t param, const std::string& form, double value, uint32_t& bits,
                   std::string& error) {
  double v = 0;
  if (!std::isfinite(value)) return Fails(error, "`" + form + "(...)` takes a finite number");
  if (!EncodeValue(scale, param, form, value, v, error)) return false;
  // Checked after encoding, because curves such as 10^(x/20) overflow: db(1000) would exceed the
  // float range.
  if (!std::isfinite(v) || std::fabs(v) > 3.4e38) return Fails(error, "`" + form + "(" + Number(value) + ")` lies beyond a 32-bit float");
  bits = FloatBits(v);
  return true;
}

std::string DecodeMusical(InputScale scale, uint32_t param, uint32_t bits) {
  const double v = FloatValue(bits);
  // What a number of any unit means cannot be told from the number: it stays plain.
  if (!std::isfinite(v) || scale == InputScale::kAny) return "";
  char plain[32];
  std::snprintf(plain, sizeof plain, "%.9g", v);
  if (SignificantDigits(plain) <= 2) return "";  // 0.5, 1, 0.75 read as well as any form
  // Times of a second or more are written in seconds first.
  double seconds = 0;
  // Whether the value is a time of a second or more decides whether s is tried before ms.
  const bool longTime = DecodeValue(scale, param, "s", v, seconds) && seconds >= 1;
  const char* const forms[] = {longTime ? "s" : "ms", longTime ? "ms" : "s", "hz", "db", "semitones", "beats"};
  for (const char* form : forms) {
    double x;
    if (!DecodeValue(scale, param, form, v, x)) continue;
    // The shortest text wins: the first digit count whose text encodes back to the same bits is
    // returned.
    for (int digits = 1; digits <= 5; ++digits) {
      char text[32];
      std::snprintf(text, sizeof text, "%.*g", digits, x);
      // Exponent notation is skipped, so a value that would need it either finds a longer plain
      // text or stays a plain number.
      if (std::strchr(text, 'e') != nullptr) continue;
      uint32_t again;
      std::string error;
      if (EncodeMusical(scale, param, form, std::strtod(text, nullptr), again, error) && again == bits) {
        return std::string(form) + "(" + text + ")";
      }
    }
  }
  return "";
}
