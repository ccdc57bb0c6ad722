#include "tools/patch/unit_syntax.h"

#include <cstdio>

namespace {

uint64_t FieldLimit(const FieldSyntax& f) { return uint64_t{1} << f.width; }

std::string Decimal(uint32_t v) { return std::to_string(v); }
std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", v);
  return text;
}

bool NeedInteger(const FieldSyntax& f, const FieldValue& v, std::string& error) {
  if (v.kind == FieldValue::kInteger) return true;
  error = std::string("`") + f.name + "` takes a number";
  return false;
}

bool InRange(const FieldSyntax& f, int64_t v, int64_t low, int64_t high, std::string& error) {
  if (v >= low && v <= high) return true;
  error = std::string("`") + f.name + "` must be from " + std::to_string(low) + " to " + std::to_string(high) +
          ", not " + std::to_string(v);
  return false;
}

// ---- Paired converters: each field kind's encoder next to its decoder. ----

// A flag: one bit, written as its bare name when set.
bool EncodeFlag(const FieldSyntax& f, const FieldValue& v, uint32_t& bits, std::string& error) {
  if (v.kind != FieldValue::kFlag) {
    error = std::string("`") + f.name + "` is a flag: write it alone, without a value";
    return false;
  }
  bits = 1;
  return true;
}
std::string DecodeFlag(const FieldSyntax&, uint32_t bits) { return bits != 0 ? "set" : ""; }

// A plain number filling the field.
bool EncodeNumber(const FieldSyntax& f, const FieldValue& v, uint32_t& bits, std::string& error) {
  if (!NeedInteger(f, v, error) || !InRange(f, v.low, 0, static_cast<int64_t>(FieldLimit(f) - 1), error)) return false;
  bits = static_cast<uint32_t>(v.low);
  return true;
}
std::string DecodeNumber(const FieldSyntax&, uint32_t bits) { return Decimal(bits); }

// An enumeration: a value by name, or by number for values that have no name.
bool EncodeEnum(const FieldSyntax& f, const FieldValue& v, uint32_t& bits, std::string& error) {
  if (v.kind == FieldValue::kName) {
    for (const NamedValue* n = f.names; n->name != nullptr; ++n) {
      if (v.name == n->name) {
        bits = n->value;
        return true;
      }
    }
    error = std::string("`") + f.name + "` has no value `" + v.name + "`; it takes";
    for (const NamedValue* n = f.names; n->name != nullptr; ++n) error += std::string(" ") + n->name;
    error += " or a number";
    return false;
  }
  if (v.kind != FieldValue::kInteger) {
    error = std::string("`") + f.name + "` takes a name or a number";
    return false;
  }
  return EncodeNumber(f, v, bits, error);
}
std::string DecodeEnum(const FieldSyntax& f, uint32_t bits) {
  for (const NamedValue* n = f.names; n->name != nullptr; ++n) {
    if (n->value == bits) return n->name;
  }
  return Decimal(bits);
}
// The same, with unnamed values in hexadecimal (a whole 32-bit selector).
std::string DecodeEnumHex(const FieldSyntax& f, uint32_t bits) {
  for (const NamedValue* n = f.names; n->name != nullptr; ++n) {
    if (n->value == bits) return n->name;
  }
  return Hex(bits);
}

// A count stored as count - 1 (UnisonOscillator copies).
bool EncodeCountMinusOne(const FieldSyntax& f, const FieldValue& v, uint32_t& bits, std::string& error) {
  if (!NeedInteger(f, v, error) || !InRange(f, v.low, 1, static_cast<int64_t>(FieldLimit(f)), error)) return false;
  bits = static_cast<uint32_t>(v.low - 1);
  return true;
}
std::string DecodeCountMinusOne(const FieldSyntax&, uint32_t bits) { return Decimal(bits + 1); }

// A cascade length stored as n for 2n sections, n = 0 meaning a single one.
bool EncodeCascade(const FieldSyntax& f, const FieldValue& v, uint32_t& bits, std::string& error) {
  if (!NeedInteger(f, v, error)) return false;
  const int64_t most = 2 * static_cast<int64_t>(FieldLimit(f) - 1);
  if (v.low == 1) {
    bits = 0;
    return true;
  }
  if (v.low < 2 || v.low > most || v.low % 2 != 0) {
    error = std::string("`") + f.name + "` must be 1 or an even number from 2 to " + std::to_string(most) + ", not " +
            std::to_string(v.low);
    return false;
  }
  bits = static_cast<uint32_t>(v.low / 2);
  return true;
}
std::string DecodeCascade(const FieldSyntax&, uint32_t bits) { return Decimal(bits == 0 ? 1 : 2 * bits); }

// Polyphony as a voice count: 64 >> shift.
bool EncodeVoices(const FieldSyntax& f, const FieldValue& v, uint32_t& bits, std::string& error) {
  if (!NeedInteger(f, v, error)) return false;
  for (uint32_t shift = 0; shift < FieldLimit(f); ++shift) {
    if (v.low == (64 >> shift)) {
      bits = shift;
      return true;
    }
  }
  error = std::string("`") + f.name + "` must be 64, 32, 16 or 8, not " + std::to_string(v.low);
  return false;
}
std::string DecodeVoices(const FieldSyntax&, uint32_t bits) { return Decimal(64u >> bits); }

// A key range low..high in two bytes (low key in the lower one); one key alone means low = high.
bool EncodeKeyRange(const FieldSyntax& f, const FieldValue& v, uint32_t& bits, std::string& error) {
  int64_t low, high;
  if (v.kind == FieldValue::kRange) {
    low = v.low;
    high = v.high;
  } else if (v.kind == FieldValue::kInteger) {
    low = high = v.low;
  } else {
    error = std::string("`") + f.name + "` takes a key range such as 36..59, or one key";
    return false;
  }
  if (!InRange(f, low, 0, 255, error) || !InRange(f, high, 0, 255, error)) return false;
  bits = static_cast<uint32_t>(low) | static_cast<uint32_t>(high) << 8;
  return true;
}
std::string DecodeKeyRange(const FieldSyntax&, uint32_t bits) {
  return Decimal(bits & 0xFF) + ".." + Decimal(bits >> 8 & 0xFF);
}

// ---- Field constructors ----

constexpr FieldSyntax Flag(const char* name, uint8_t bit) {
  return {name, bit, 1, EncodeFlag, DecodeFlag, nullptr, 0, false, true};
}
constexpr FieldSyntax Number(const char* name, uint8_t shift, uint8_t width, bool showDefault = true) {
  return {name, shift, width, EncodeNumber, DecodeNumber, nullptr, 0, showDefault, false};
}
constexpr FieldSyntax Enum(const char* name, uint8_t shift, uint8_t width, const NamedValue* names) {
  return {name, shift, width, EncodeEnum, DecodeEnum, names, 0, true, false};
}

// ---- Names of field values ----

constexpr NamedValue kWaveforms[] = {{"sine", 0},         {"saw", 1},    {"pulse", 2}, {"triangle", 3},
                                     {"trianglePair", 5}, {"random", 8}, {nullptr, 0}};
constexpr NamedValue kBiquadModes[] = {{"lowpass", 0},  {"highpass", 1}, {"bandpass", 2},  {"notch", 4},
                                       {"peaking", 6},  {"lowShelf", 7}, {"highShelf", 8}, {nullptr, 0}};
// Delay time scales: beats (tempo-synced), then three fixed scales in samples per unit, then
// the input in samples.
constexpr NamedValue kTimeModes[] = {{"beats", 0}, {"short", 1},   {"medium", 2},
                                     {"long", 3},  {"samples", 4}, {nullptr, 0}};
constexpr NamedValue kLanes[] = {{"left", 0}, {"right", 1}, {nullptr, 0}};

// ---- Inputs and fields of every unit ----

constexpr const char* kTwoOperands[] = {"a", "b"};
constexpr const char* kStripInputs[] = {"signal", "gain"};
constexpr const char* kInstrumentInputs[] = {"voice", "pitch", "glide", "pull"};
constexpr const char* kVoiceOutputInputs[] = {"signal", "gain", "gate"};
constexpr const char* kEnvelopeInputs[] = {"trigger", "gate", "attack", "decay", "sustain", "release", "level"};
constexpr const char* kOscillatorInputs[] = {"rate", "phase", "shape", "amplitude"};
constexpr const char* kUnisonInputs[] = {"modulation", "phase", "shape", "transpose", "fineTune", "amplitude"};
constexpr const char* kNoiseInputs[] = {"colour", "gain"};
constexpr const char* kBiquadInputs[] = {"signal", "cutoff", "resonance", "gain"};
constexpr const char* kOnePoleInputs[] = {"signal", "coefficient"};
constexpr const char* kSaturatorInputs[] = {"signal", "drive"};
constexpr const char* kPanInputs[] = {"signal", "position"};
constexpr const char* kClipInputs[] = {"signal", "limit"};
constexpr const char* kCrossfadeInputs[] = {"first", "second", "position"};
constexpr const char* kSignal[] = {"signal"};
constexpr const char* kFollowerInputs[] = {"signal", "attack", "release"};
constexpr const char* kSource[] = {"source"};
constexpr const char* kScale[] = {"scale"};
constexpr const char* kWidthInputs[] = {"signal", "amount"};
constexpr const char* kDelayInputs[] = {"signal", "time"};
constexpr const char* kEchoInputs[] = {"signal", "time", "feedback", "damping", "mix"};
constexpr const char* kReverbInputs[] = {"signal", "inputLevel", "roomSize", "damping", "mix", "width"};
constexpr const char* kCompressorInputs[] = {"signal", "detector", "threshold", "slope", "attack", "release"};
constexpr const char* kSamplePlayerInputs[] = {"table",   "start",     "pitch",    "direction",
                                               "loopStart", "loopEnd", "crossfade"};
constexpr const char* kFilterInputs[] = {"signal", "cutoff", "resonance"};
constexpr const char* kEqualizerInputs[] = {"signal", "low", "mid", "high"};

constexpr FieldSyntax kInstrumentFields[] = {
    {"keys", 0, 16, EncodeKeyRange, DecodeKeyRange, nullptr, 0x7F00, true, false},  // default: every key
    {"voices", 29, 2, EncodeVoices, DecodeVoices, nullptr, 0, true, false},
};
constexpr FieldSyntax kEnvelopeFields[] = {Flag("voiceTrigger", 4), Flag("voiceGate", 5), Flag("exponential", 6),
                                           Flag("decibelLevel", 7)};
constexpr FieldSyntax kOscillatorFields[] = {Enum("waveform", 0, 8, kWaveforms), Flag("unipolarNegative", 8),
                                             Flag("bipolar", 9), Flag("tempoSync", 11)};
constexpr FieldSyntax kUnisonFields[] = {
    Enum("waveform", 0, 8, kWaveforms),
    {"copies", 8, 3, EncodeCountMinusOne, DecodeCountMinusOne, nullptr, 0, false, false},
    Flag("voicePitch", 11),
    Flag("randomPhase", 12),
};
constexpr FieldSyntax kBiquadFields[] = {
    Enum("mode", 0, 4, kBiquadModes),
    Flag("squaredCutoff", 6),
    Flag("voiceCutoff", 7),
    {"sections", 8, 4, EncodeCascade, DecodeCascade, nullptr, 0, false, false},
};
constexpr FieldSyntax kFilterFields[] = {
    Flag("addLow", 0),
    Flag("addHigh", 1),
    Flag("addBand", 2),
    Flag("subtractHigh", 3),
    Flag("squaredCutoff", 6),
    Flag("voiceCutoff", 7),
    {"stages", 8, 4, EncodeCascade, DecodeCascade, nullptr, 0, false, false},
};
constexpr FieldSyntax kMonoSelectFields[] = {
    {"lane", 0, 32, EncodeEnum, DecodeEnumHex, kLanes, 0, true, false},  // any nonzero selector is the right lane
};
constexpr FieldSyntax kControllerFields[] = {Number("controller", 0, 7), Number("channel", 7, 4)};
constexpr FieldSyntax kDelayFields[] = {Enum("time", 0, 4, kTimeModes)};
constexpr FieldSyntax kEchoFields[] = {Enum("time", 0, 4, kTimeModes), Flag("pingPong", 7)};
constexpr FieldSyntax kTableRenderFields[] = {Number("entries", 12, 20)};
constexpr FieldSyntax kSamplePlayerFields[] = {Flag("loop", 3)};
constexpr FieldSyntax kBankWaveFields[] = {Number("wave", 0, 16)};

constexpr CodeName kMultiplyCodes[] = {{0, ""}, {15, ""}};
constexpr CodeName kSumCodes[] = {{2, ""}, {21, ""}};
// VoiceParameter: the code picks the VoiceRecord field it reads.
constexpr CodeName kVoiceParameterCodes[] = {{65, "bentFrequency"}, {66, "bentPitch"}, {67, "velocity"},
                                             {68, "trigger"},       {69, "gate"},      {70, "reserved"}};

template <uint8_t kCode>
constexpr CodeName kSingleCode[] = {{kCode, ""}};
#define CODE(c) kSingleCode<c>, 1, nullptr
#define INPUTS(a) false, a, static_cast<int>(sizeof(a) / sizeof(a[0]))
#define FIELDS(f) f, static_cast<int>(sizeof(f) / sizeof(f[0]))
#define NO_FIELDS nullptr, 0

}  // namespace

// name, codes, inputs, parameter words, fields
const UnitSyntax kUnitSyntax[] = {
    {"Multiply", kMultiplyCodes, 2, nullptr, INPUTS(kTwoOperands), 0, NO_FIELDS},
    {"ChannelStrip", CODE(1), INPUTS(kStripInputs), 0, NO_FIELDS},
    {"Sum", kSumCodes, 2, nullptr, true, nullptr, 0, 0, NO_FIELDS},  // any number of inputs, unnamed
    {"Instrument", CODE(3), INPUTS(kInstrumentInputs), 2, FIELDS(kInstrumentFields)},
    {"VoiceOutput", CODE(4), INPUTS(kVoiceOutputInputs), 0, NO_FIELDS},
    {"Envelope", CODE(5), INPUTS(kEnvelopeInputs), 1, FIELDS(kEnvelopeFields)},
    {"Oscillator", CODE(6), INPUTS(kOscillatorInputs), 1, FIELDS(kOscillatorFields)},
    {"UnisonOscillator", CODE(7), INPUTS(kUnisonInputs), 1, FIELDS(kUnisonFields)},
    {"ColoredNoise", CODE(8), INPUTS(kNoiseInputs), 0, NO_FIELDS},
    {"Biquad", CODE(9), INPUTS(kBiquadInputs), 1, FIELDS(kBiquadFields)},
    {"OnePole", CODE(10), INPUTS(kOnePoleInputs), 0, NO_FIELDS},
    {"Saturator", CODE(12), INPUTS(kSaturatorInputs), 0, NO_FIELDS},
    {"EqualPowerPan", CODE(13), INPUTS(kPanInputs), 0, NO_FIELDS},
    {"Add", CODE(17), INPUTS(kTwoOperands), 0, NO_FIELDS},
    {"Subtract", CODE(18), INPUTS(kTwoOperands), 0, NO_FIELDS},
    {"Clip", CODE(19), INPUTS(kClipInputs), 0, NO_FIELDS},
    {"Crossfade", CODE(20), INPUTS(kCrossfadeInputs), 0, NO_FIELDS},
    // The selector is 32 bits: its own parameter word and the next one, which a record of
    // this language always owns so that `lane=left` really selects the left lane.
    {"MonoSelect", CODE(22), INPUTS(kSignal), 2, FIELDS(kMonoSelectFields)},
    {"EnvelopeFollower", CODE(23), INPUTS(kFollowerInputs), 0, NO_FIELDS},
    {"ActivityGate", CODE(27), INPUTS(kSource), 0, NO_FIELDS},
    {"ControllerInput", CODE(29), INPUTS(kScale), 1, FIELDS(kControllerFields)},
    {"StereoWidth", CODE(31), INPUTS(kWidthInputs), 0, NO_FIELDS},
    {"AllpassDelay", CODE(32), INPUTS(kDelayInputs), 1, FIELDS(kDelayFields)},
    {"EchoDelay", CODE(33), INPUTS(kEchoInputs), 1, FIELDS(kEchoFields)},
    {"RandomValue", CODE(35), INPUTS(kScale), 0, NO_FIELDS},
    {"Reverb", CODE(36), INPUTS(kReverbInputs), 0, NO_FIELDS},
    {"Compressor", CODE(38), INPUTS(kCompressorInputs), 0, NO_FIELDS},
    {"Trigger", CODE(39), INPUTS(kSignal), 0, NO_FIELDS},
    {"TableRender", CODE(41), INPUTS(kSource), 2, FIELDS(kTableRenderFields)},
    {"SamplePlayer", CODE(42), INPUTS(kSamplePlayerInputs), 1, FIELDS(kSamplePlayerFields)},
    {"StateVariableFilter", CODE(43), INPUTS(kFilterInputs), 1, FIELDS(kFilterFields)},
    {"Negate", CODE(45), INPUTS(kSignal), 0, NO_FIELDS},
    {"Maximum", CODE(48), INPUTS(kTwoOperands), 0, NO_FIELDS},
    {"Delay", CODE(51), INPUTS(kDelayInputs), 1, FIELDS(kDelayFields)},
    {"BankWave", CODE(52), false, nullptr, 0, 1, FIELDS(kBankWaveFields)},
    {"ThreeBandEqualizer", CODE(58), INPUTS(kEqualizerInputs), 0, NO_FIELDS},
    {"VoiceParameter", kVoiceParameterCodes, 6, "field", INPUTS(kScale), 0, NO_FIELDS},
};
const int kUnitSyntaxCount = static_cast<int>(sizeof(kUnitSyntax) / sizeof(kUnitSyntax[0]));

uint32_t UnitSyntax::FreeMask() const {
  if (paramWords == 0) return 0;
  uint32_t mask = paramWords == 1 ? 0xFFFFu : 0xFFFFFFFFu;
  for (int i = 0; i < fieldCount; ++i) mask &= ~fields[i].Mask();
  return mask;
}

const UnitSyntax* FindUnitSyntax(const std::string& name) {
  for (int i = 0; i < kUnitSyntaxCount; ++i) {
    if (name == kUnitSyntax[i].name) return &kUnitSyntax[i];
  }
  return nullptr;
}

const UnitSyntax* UnitSyntaxForCode(uint32_t code) {
  for (int i = 0; i < kUnitSyntaxCount; ++i) {
    for (int c = 0; c < kUnitSyntax[i].codeCount; ++c) {
      if (kUnitSyntax[i].codes[c].code == code) return &kUnitSyntax[i];
    }
  }
  return nullptr;
}

uint32_t ParamValue(const UnitSyntax& unit, const uint16_t* words) {
  if (unit.paramWords == 0) return 0;
  if (unit.paramWords == 1) return words[0];
  return static_cast<uint32_t>(words[0]) | static_cast<uint32_t>(words[1]) << 16;
}
