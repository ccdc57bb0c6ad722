/*
 * Describes every unit of the patch language for the assembler, the disassembler's record text and
 * the unit help. Each entry gives a unit's type codes, its named inputs with their scales and
 * ranges, how many parameter words it owns and the bit fields inside them. Each field kind pairs
 * an encoder with a decoder, so a decoded field encodes back to the same bits. Field shifts and
 * widths come from the engine's own masks through constexpr bit scans. Lookups by name and by code
 * search the table in order, and ParamValue joins a record's parameter words into the value the
 * fields are masked from.
 */
#include "tools/patch/unit_syntax.h"

#include <cstdio>

#include "core/unit_type.h"
#include "units/delays.h"
#include "units/envelope.h"
#include "units/filters.h"
#include "units/oscillators.h"
#include "units/samples.h"
#include "voices/instrument.h"

namespace {

// One past the largest value a field of this width holds: width 7 gives 128. It is computed in 64
// bits so MonoSelect's 32-bit lane gives 2^32 without overflow.
uint64_t FieldLimit(const FieldSyntax& f) { return uint64_t{1} << f.width; }

std::string Decimal(uint32_t v) { return std::to_string(v); }
// Unpadded, unlike HexText; DecodeEnumHex uses it for selectors that have no name.
std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", v);
  return text;
}

// Only an integer value passes; names, flags and ranges are refused with a message naming the
// field.
bool NeedInteger(const FieldSyntax& f, const FieldValue& v, std::string& error) {
  if (v.kind == FieldValue::kInteger) return true;
  error = std::string("`") + f.name + "` takes a number";
  return false;
}

// Both bounds are inclusive. For a 16-bit `wave`, 70000 gives "`wave` must be from 0 to 65535, not
// 70000".
bool InRange(const FieldSyntax& f, int64_t v, int64_t low, int64_t high, std::string& error) {
  if (v >= low && v <= high) return true;
  error = std::string("`") + f.name + "` must be from " + std::to_string(low) + " to " + std::to_string(high) +
          ", not " + std::to_string(v);
  return false;
}

// ---- Paired converters: each field kind's encoder next to its decoder. ----

// A flag: one bit, written as its bare name when set.
bool EncodeFlag(const FieldSyntax& f, const FieldValue& v, uint32_t& bits, std::string& error) {
  // Any value written after a flag, even `=1`, is refused, so a flag can only be set, never
  // written as cleared.
  if (v.kind != FieldValue::kFlag) {
    error = std::string("`") + f.name + "` is a flag: write it alone, without a value";
    return false;
  }
  bits = 1;
  return true;
}
// RecordAttributes and FieldValues handle flags themselves and do not call this.
std::string DecodeFlag(const FieldSyntax&, uint32_t bits) { return bits != 0 ? "set" : ""; }

// A plain number filling the field.
bool EncodeNumber(const FieldSyntax& f, const FieldValue& v, uint32_t& bits, std::string& error) {
  // Accepts 0 through 2^width − 1. The 7-bit controller field takes 0..127, and 128 fails here.
  if (!NeedInteger(f, v, error) || !InRange(f, v.low, 0, static_cast<int64_t>(FieldLimit(f) - 1), error)) return false;
  bits = static_cast<uint32_t>(v.low);
  return true;
}
std::string DecodeNumber(const FieldSyntax&, uint32_t bits) { return Decimal(bits); }

// An enumeration: a value by name, or by number for values that have no name.
bool EncodeEnum(const FieldSyntax& f, const FieldValue& v, uint32_t& bits, std::string& error) {
  // The names are searched in table order up to the null-name terminator, and the first match
  // wins.
  if (v.kind == FieldValue::kName) {
    for (const NamedValue* n = f.names; n->name != nullptr; ++n) {
      if (v.name == n->name) {
        bits = n->value;
        return true;
      }
    }
    // The error lists every name the field accepts.
    error = std::string("`") + f.name + "` has no value `" + v.name + "`; it takes";
    for (const NamedValue* n = f.names; n->name != nullptr; ++n) error += std::string(" ") + n->name;
    error += " or a number";
    return false;
  }
  if (v.kind != FieldValue::kInteger) {
    error = std::string("`") + f.name + "` takes a name or a number";
    return false;
  }
  // A number goes through the plain range check, so a value with no name, such as waveform=4,
  // encodes as long as it fits the field's width.
  return EncodeNumber(f, v, bits, error);
}
// Gives the first name holding the value, else the decimal number. An unnamed Biquad mode such as
// 3 reads back as `mode=3`, which EncodeEnum accepts.
std::string DecodeEnum(const FieldSyntax& f, uint32_t bits) {
  for (const NamedValue* n = f.names; n->name != nullptr; ++n) {
    if (n->value == bits) return n->name;
  }
  return Decimal(bits);
}
// The same, with unnamed values in hexadecimal (a whole 32-bit selector).
std::string DecodeEnumHex(const FieldSyntax& f, uint32_t bits) {
  // Used for MonoSelect's 32-bit lane, where an unnamed selector is clearer in hexadecimal.
  for (const NamedValue* n = f.names; n->name != nullptr; ++n) {
    if (n->value == bits) return n->name;
  }
  return Hex(bits);
}

// A count stored as count - 1 (UnisonOscillator copies).
bool EncodeCountMinusOne(const FieldSyntax& f, const FieldValue& v, uint32_t& bits, std::string& error) {
  // Takes 1 to 2^width and stores one less, so every bit pattern is a valid count. copies=5 stores
  // 4, and 4 decodes as 5.
  if (!NeedInteger(f, v, error) || !InRange(f, v.low, 1, static_cast<int64_t>(FieldLimit(f)), error)) return false;
  bits = static_cast<uint32_t>(v.low - 1);
  return true;
}
std::string DecodeCountMinusOne(const FieldSyntax&, uint32_t bits) { return Decimal(bits + 1); }

// A cascade length stored as n for 2n sections, n = 0 meaning a single one.
bool EncodeCascade(const FieldSyntax& f, const FieldValue& v, uint32_t& bits, std::string& error) {
  // For a field of width 2, the values 0..3 give a most of 6, so 1, 2, 4 and 6 are accepted.
  if (!NeedInteger(f, v, error)) return false;
  const int64_t most = 2 * static_cast<int64_t>(FieldLimit(f) - 1);
  // 1 is handled first because it alone maps to 0. sections=2 then stores 1, and 3 is refused as
  // odd.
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
// Inverts the encoder: 0 gives 1, n gives 2n.
std::string DecodeCascade(const FieldSyntax&, uint32_t bits) { return Decimal(bits == 0 ? 1 : 2 * bits); }

// Polyphony as a voice count: 64 >> shift.
bool EncodeVoices(const FieldSyntax& f, const FieldValue& v, uint32_t& bits, std::string& error) {
  // Tries each shift the field can hold. voices=16 matches at shift 2, because 64 >> 2 is 16.
  // Counts such as 12 or 0 match no shift and fail.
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
// Shift 3 reads as 8.
std::string DecodeVoices(const FieldSyntax&, uint32_t bits) { return Decimal(64u >> bits); }

// A key range low..high in two bytes (low key in the lower one); one key alone means low = high.
bool EncodeKeyRange(const FieldSyntax& f, const FieldValue& v, uint32_t& bits, std::string& error) {
  int64_t low, high;
  // A single key such as keys=36 becomes the range 36..36.
  if (v.kind == FieldValue::kRange) {
    low = v.low;
    high = v.high;
  } else if (v.kind == FieldValue::kInteger) {
    low = high = v.low;
  } else {
    error = std::string("`") + f.name + "` takes a key range such as 36..59, or one key";
    return false;
  }
  // Each end only has to fit a byte. Reversed ranges and keys above 127 still assemble and are
  // left to the assembler's warnings.
  if (!InRange(f, low, 0, 255, error) || !InRange(f, high, 0, 255, error)) return false;
  // keys=36..59 packs as 36 | 59 << 8 = 0x3B24.
  bits = static_cast<uint32_t>(low) | static_cast<uint32_t>(high) << 8;
  return true;
}
// The Instrument default 0x7F00 decodes as 0..127.
std::string DecodeKeyRange(const FieldSyntax&, uint32_t bits) {
  return Decimal(bits & 0xFF) + ".." + Decimal(bits >> 8 & 0xFF);
}

// ---- Field constructors ----

// Fields are placed by the engine's own masks: the lowest set bit is the shift, the run of set
// bits from there the width.
constexpr uint8_t LowestBit(uint32_t mask) {
  // The mask must have a set bit for the loop to end. A mask of 0x0030 gives 4.
  uint8_t bit = 0;
  while ((mask & 1u) == 0) mask >>= 1, ++bit;
  return bit;
}
// Shifts down to the lowest set bit and counts the run of ones. A mask of 0x0030 gives 2, and set
// bits above a gap are not counted.
constexpr uint8_t MaskWidth(uint32_t mask) {
  mask >>= LowestBit(mask);
  uint8_t width = 0;
  while ((mask & 1u) != 0) mask >>= 1, ++width;
  return width;
}

// A flag is one bit at the mask's lowest set bit. It has no default shown and is marked as a flag,
// so RecordAttributes writes it only when set.
constexpr FieldSyntax Flag(const char* name, uint32_t mask) {
  return {name, LowestBit(mask), 1, EncodeFlag, DecodeFlag, nullptr, 0, false, true};
}
// Takes its shift and width directly instead of a mask. It shows its default unless told
// otherwise, so controller=0 is still written.
constexpr FieldSyntax Number(const char* name, uint8_t shift, uint8_t width, bool showDefault = true) {
  return {name, shift, width, EncodeNumber, DecodeNumber, nullptr, 0, showDefault, false};
}
// An enumeration always shows its value, so a record at waveform 0 is written with
// `waveform=sine`.
constexpr FieldSyntax Enum(const char* name, uint32_t mask, const NamedValue* names) {
  return {name, LowestBit(mask), MaskWidth(mask), EncodeEnum, DecodeEnum, names, 0, true, false};
}
// A cascade length field: its count mask sits at its shift.
constexpr FieldSyntax Cascade(const char* name) {
  // Not shown at its default, so a single section (bits 0) leaves no `sections=` word.
  return {name, kCascadeCountShift, MaskWidth(kCascadeCountMask), EncodeCascade, DecodeCascade, nullptr, 0, false, false};
}

// ---- Names of field values ----

constexpr NamedValue kWaveforms[] = {{"sine", 0},         {"saw", 1},    {"pulse", 2}, {"triangle", 3},
                                     {"trianglePair", 5}, {"random", 8}, {nullptr, 0}};
// Values 3 and 5 have no names and decode as numbers.
constexpr NamedValue kBiquadModes[] = {{"lowpass", 0},  {"highpass", 1}, {"bandpass", 2},  {"notch", 4},
                                       {"peaking", 6},  {"lowShelf", 7}, {"highShelf", 8}, {nullptr, 0}};
// Delay time scales: beats (tempo-synced), then three fixed scales in samples per unit, then
// the input in samples.
constexpr NamedValue kTimeModes[] = {{"beats", 0}, {"short", 1},   {"medium", 2},
                                     {"long", 3},  {"samples", 4}, {nullptr, 0}};
// Left is selector 0 and right is 1. Other selectors decode in hexadecimal.
constexpr NamedValue kLanes[] = {{"left", 0}, {"right", 1}, {nullptr, 0}};

// ---- Inputs and fields of every unit ----

using S = InputScale;
// Each input gives the name written as `name:`, the scale that musical forms such as ms() go
// through, and the range the help prints. The order is the record's input order.
constexpr InputSyntax kTwoOperands[] = {{"a", S::kAny, "any"}, {"b", S::kAny, "any"}};
constexpr InputSyntax kStripInputs[] = {{"signal", S::kSignal, "any"}, {"gain", S::kGain, "any"}};
// The voice input has node scale, so it names a voice template rather than taking a value.
constexpr InputSyntax kInstrumentInputs[] = {{"voice", S::kNode, "the root of a voice template"},
                                             {"pitch", S::kPitch, "any"},
                                             {"glide", S::kGlide, "0, or above 0 to 1"},
                                             {"pull", S::kSignal, "any (evaluated, unused)"}};
constexpr InputSyntax kVoiceOutputInputs[] = {
    {"signal", S::kSignal, "any"}, {"gain", S::kGain, "any"}, {"gate", S::kSignal, "0 ends the voice"}};
constexpr InputSyntax kEnvelopeInputs[] = {{"trigger", S::kSwitch, "0.5 or more restarts"},
                                           {"gate", S::kSwitch, "below 0.5 releases"},
                                           {"attack", S::kEnvelopeTime, "0 or more"},
                                           {"decay", S::kEnvelopeTime, "0 or more"},
                                           {"sustain", S::kGain, "0 to 1"},
                                           {"release", S::kEnvelopeTime, "0 or more"},
                                           {"level", S::kEnvelopeLevel, "any"}};
constexpr InputSyntax kOscillatorInputs[] = {{"rate", S::kRate, "0 or more"},
                                             {"phase", S::kSignal, "cycles"},
                                             {"shape", S::kFraction, "0 to 1"},
                                             {"amplitude", S::kGain, "any"}};
constexpr InputSyntax kUnisonInputs[] = {{"modulation", S::kModulation, "any"}, {"phase", S::kSignal, "cycles"},
                                         {"shape", S::kFraction, "0 to 1"},      {"transpose", S::kPitch, "any"},
                                         {"fineTune", S::kFineTune, "any"},      {"amplitude", S::kGain, "any"}};
constexpr InputSyntax kNoiseInputs[] = {{"colour", S::kFraction, "0 white, 0.5 pink, 1 brown"}, {"gain", S::kGain, "any"}};
constexpr InputSyntax kBiquadInputs[] = {{"signal", S::kSignal, "any"},
                                         {"cutoff", S::kCutoff, "up to 1 (the top)"},
                                         {"resonance", S::kResonance, "any"},
                                         {"gain", S::kLevel, "any (peaking and shelves only)"}};
constexpr InputSyntax kOnePoleInputs[] = {{"signal", S::kSignal, "any"},
                                          {"coefficient", S::kSignal, "-1 to 1 (0 passes, towards 1 smoother)"}};
constexpr InputSyntax kSaturatorInputs[] = {{"signal", S::kSignal, "any"}, {"drive", S::kSignal, "-0.9977 to 0.9977"}};
constexpr InputSyntax kPanInputs[] = {{"signal", S::kSignal, "any"}, {"position", S::kFraction, "0 left to 1 right"}};
constexpr InputSyntax kClipInputs[] = {{"signal", S::kSignal, "any"}, {"limit", S::kGain, "any (its size)"}};
constexpr InputSyntax kCrossfadeInputs[] = {
    {"first", S::kSignal, "any"}, {"second", S::kSignal, "any"}, {"position", S::kFraction, "0 first to 1 second"}};
constexpr InputSyntax kSignal[] = {{"signal", S::kSignal, "any"}};
constexpr InputSyntax kTrigger[] = {{"signal", S::kSwitch, "rising to 0.5 or more fires"}};
constexpr InputSyntax kFollowerInputs[] = {
    {"signal", S::kSignal, "any"}, {"attack", S::kAttackTime, "0.001 or more"}, {"release", S::kReleaseTime, "0.001 or more"}};
// ActivityGate's source has node scale and reads the unit's activity report. TableRender's source
// has signal scale.
constexpr InputSyntax kSource[] = {{"source", S::kNode, "any node"}};
constexpr InputSyntax kRenderSource[] = {{"source", S::kSignal, "any (rendered once)"}};
constexpr InputSyntax kScale[] = {{"scale", S::kAny, "any"}};
constexpr InputSyntax kWidthInputs[] = {{"signal", S::kSignal, "any"},
                                        {"amount", S::kFraction, "0 unchanged, 0.5 mono, 1 exchanged"}};
constexpr InputSyntax kDelayInputs[] = {{"signal", S::kSignal, "any"}, {"time", S::kDelayTime, "0 to four seconds"}};
constexpr InputSyntax kEchoInputs[] = {{"signal", S::kSignal, "any"},
                                       {"time", S::kDelayTime, "0 to four seconds"},
                                       {"feedback", S::kFraction, "0 to below 1"},
                                       {"damping", S::kFraction, "0 to 1"},
                                       {"mix", S::kFraction, "0 dry to 1 wet"}};
constexpr InputSyntax kReverbInputs[] = {{"signal", S::kSignal, "any"},   {"inputLevel", S::kGain, "any"},
                                         {"roomSize", S::kFraction, "0 to 1"}, {"damping", S::kFraction, "0 to 1"},
                                         {"mix", S::kFraction, "0 dry to 1 wet"}, {"width", S::kFraction, "0 to 1"}};
constexpr InputSyntax kCompressorInputs[] = {{"signal", S::kSignal, "any"},
                                             {"detector", S::kSignal, "any"},
                                             {"threshold", S::kLevel, "any"},
                                             {"slope", S::kSignal, "below 1 compresses, above 1 expands"},
                                             {"attack", S::kAttackTime, "0.00001 or more"},
                                             {"release", S::kReleaseTime, "0.00001 or more"}};
// The table has node scale, naming the node whose table is played, such as the BankWave in the
// starter patch.
constexpr InputSyntax kSamplePlayerInputs[] = {{"table", S::kNode, "a BankWave, TableRender or SamplePlayer"},
                                               {"start", S::kFraction, "0 to 1 of the table"},
                                               {"pitch", S::kPitch, "any (0 the natural rate)"},
                                               {"direction", S::kSwitch, "below 0.5 forward"},
                                               {"loopStart", S::kFraction, "0 to 1"},
                                               {"loopEnd", S::kFraction, "0 to 1"},
                                               {"crossfade", S::kFraction, "0 to 1 of half the loop"}};
constexpr InputSyntax kFilterInputs[] = {{"signal", S::kSignal, "any"},
                                         {"cutoff", S::kFilterCutoff, "up to 1 (the top)"},
                                         {"resonance", S::kFraction, "0 to 1 (1 removes all damping)"}};
constexpr InputSyntax kEqualizerInputs[] = {
    {"signal", S::kSignal, "any"}, {"low", S::kLevel, "any"}, {"mid", S::kLevel, "any"}, {"high", S::kLevel, "any"}};

// Polyphony lies in the second parameter word, 16 bits above its place in that word.
constexpr uint8_t kPolyphonyFieldShift = kPolyphonyShiftBit + 16;
// keys fills the whole first parameter word. voices lies in the second word, which ParamValue
// places above bit 16.
constexpr FieldSyntax kInstrumentFields[] = {
    {"keys", 0, 16, EncodeKeyRange, DecodeKeyRange, nullptr, 0x7F00, true, false},  // default: every key
    {"voices", kPolyphonyFieldShift, MaskWidth(kPolyphonyShiftMask), EncodeVoices, DecodeVoices, nullptr, 0, true, false},
};
// Set by bare name in the starter patch, as in `voiceTrigger voiceGate exponential`.
constexpr FieldSyntax kEnvelopeFields[] = {Flag("voiceTrigger", kVoiceTrigger), Flag("voiceGate", kVoiceGate),
                                           Flag("exponential", kExponential), Flag("decibelLevel", kDecibelLevel)};
constexpr FieldSyntax kOscillatorFields[] = {Enum("waveform", kWaveformMask, kWaveforms),
                                             Flag("unipolarNegative", kUnipolarNegative), Flag("bipolar", kBipolar),
                                             Flag("tempoSync", kTempoSync)};
// copies hides its default, so copies=1 (bits 0) is never written.
constexpr FieldSyntax kUnisonFields[] = {
    Enum("waveform", kWaveformMask, kWaveforms),
    {"copies", kStackSizeShift, MaskWidth(kStackSizeMask), EncodeCountMinusOne, DecodeCountMinusOne, nullptr, 0, false,
     false},
    Flag("voicePitch", kVoicePitch),
    Flag("randomPhase", kRandomPhase),
};
// A Biquad's mode, two flags and section count share one parameter word. Bits outside their masks
// appear as raw bits.
constexpr FieldSyntax kBiquadFields[] = {
    Enum("mode", kFilterModeMask, kBiquadModes),
    Flag("squaredCutoff", kSquaredCutoffBit),
    Flag("voiceCutoff", kVoiceCutoffBit),
    Cascade("sections"),
};
// Four mix flags choose the outputs the filter adds or subtracts, and the cascade field counts
// stages.
constexpr FieldSyntax kFilterFields[] = {
    Flag("addLow", kMixLowPass),
    Flag("addHigh", kMixHighPass),
    Flag("addBand", kMixBandPass),
    Flag("subtractHigh", kMixMinusHighPass),
    Flag("squaredCutoff", kSquaredCutoffBit),
    Flag("voiceCutoff", kVoiceCutoffBit),
    Cascade("stages"),
};
// Width 32 makes FieldLimit 2^32, so any 32-bit number encodes. It also leaves MonoSelect a
// FreeMask of 0, so no raw bits are ever written for it.
constexpr FieldSyntax kMonoSelectFields[] = {
    {"lane", 0, 32, EncodeEnum, DecodeEnumHex, kLanes, 0, true, false},  // any nonzero selector is the right lane
};
// Both fields share one word: channel=1 controller=0 gives 1 << 7 = 0x0080.
constexpr FieldSyntax kControllerFields[] = {Number("controller", 0, 7), Number("channel", 7, 4)};
constexpr FieldSyntax kDelayFields[] = {Enum("time", kTimeModeMask, kTimeModes)};
constexpr FieldSyntax kEchoFields[] = {Enum("time", kTimeModeMask, kTimeModes), Flag("pingPong", kPingPongBit)};
// entries takes every bit from its shift up to bit 31 of the two joined words.
constexpr FieldSyntax kTableRenderFields[] = {Number("entries", kTableRenderCountShift, 32 - kTableRenderCountShift)};
constexpr FieldSyntax kSamplePlayerFields[] = {Flag("loop", kSamplePlayerLoopBit)};
// wave fills the one parameter word, 0 to 65535.
constexpr FieldSyntax kBankWaveFields[] = {Number("wave", 0, 16)};

// The names are empty, so CodeName gives "Multiply" for both. The alias is written as a code
// attribute.
constexpr CodeName kMultiplyCodes[] = {{kMultiplyType, ""}, {kMultiplyAliasType, ""}};
constexpr CodeName kSumCodes[] = {{kSumType, ""}, {kSumAliasType, ""}};
// VoiceParameter: the code picks the VoiceRecord field it reads.
constexpr CodeName kVoiceParameterCodes[] = {
    {kBentFrequencyType, "bentFrequency"}, {kBentPitchType, "bentPitch"}, {kVelocityType, "velocity"},
    {kVoiceTriggerType, "trigger"},        {kGateType, "gate"},           {kReservedVoiceFieldType, "reserved"}};

// A one-element code list for each code, created by CODE(c).
template <uint8_t kCode>
constexpr CodeName kSingleCode[] = {{kCode, ""}};
// The macros fill UnitSyntax in member order: CODE gives codes, count and no code field, INPUTS
// gives not variadic plus inputs and their count, and FIELDS gives fields and their count. An
// entry written without them must keep the same order, as Sum and BankWave do.
#define CODE(c) kSingleCode<c>, 1, nullptr
#define INPUTS(a) false, a, static_cast<int>(sizeof(a) / sizeof(a[0]))
#define FIELDS(f) f, static_cast<int>(sizeof(f) / sizeof(f[0]))
#define NO_FIELDS nullptr, 0

}  // namespace

// name, codes, inputs, parameter words, fields
const UnitSyntax kUnitSyntax[] = {
    {"Multiply", kMultiplyCodes, 2, nullptr, INPUTS(kTwoOperands), 0, NO_FIELDS, nullptr},
    {"ChannelStrip", CODE(kChannelStripType), INPUTS(kStripInputs), 0, NO_FIELDS, nullptr},
    {"Sum", kSumCodes, 2, nullptr, true, nullptr, 0, 0, NO_FIELDS, nullptr},  // any number of inputs, unnamed
    {"Instrument", CODE(kInstrumentType), INPUTS(kInstrumentInputs), 2, FIELDS(kInstrumentFields), "1.0 while any of its keys is held"},
    {"VoiceOutput", CODE(kVoiceOutputType), INPUTS(kVoiceOutputInputs), 0, NO_FIELDS, "set while its gate is not 0"},
    {"Envelope", CODE(kEnvelopeType), INPUTS(kEnvelopeInputs), 1, FIELDS(kEnvelopeFields), "set while attacking or above 2^-16"},
    {"Oscillator", CODE(kOscillatorType), INPUTS(kOscillatorInputs), 1, FIELDS(kOscillatorFields), "set in the sample its phase wraps (once a cycle)"},
    {"UnisonOscillator", CODE(kUnisonOscillatorType), INPUTS(kUnisonInputs), 1, FIELDS(kUnisonFields), "set in the sample its phase wraps (once a cycle)"},
    {"ColoredNoise", CODE(kColoredNoiseType), INPUTS(kNoiseInputs), 0, NO_FIELDS, nullptr},
    {"Biquad", CODE(kBiquadType), INPUTS(kBiquadInputs), 1, FIELDS(kBiquadFields), nullptr},
    {"OnePole", CODE(kOnePoleType), INPUTS(kOnePoleInputs), 0, NO_FIELDS, nullptr},
    {"Saturator", CODE(kSaturatorType), INPUTS(kSaturatorInputs), 0, NO_FIELDS, nullptr},
    {"EqualPowerPan", CODE(kEqualPowerPanType), INPUTS(kPanInputs), 0, NO_FIELDS, nullptr},
    {"Add", CODE(kAddType), INPUTS(kTwoOperands), 0, NO_FIELDS, nullptr},
    {"Subtract", CODE(kSubtractType), INPUTS(kTwoOperands), 0, NO_FIELDS, nullptr},
    {"Clip", CODE(kClipType), INPUTS(kClipInputs), 0, NO_FIELDS, nullptr},
    {"Crossfade", CODE(kCrossfadeType), INPUTS(kCrossfadeInputs), 0, NO_FIELDS, nullptr},
    // The selector is 32 bits: its own parameter word and the next one, which a record of
    // this language always owns so that `lane=left` really selects the left lane.
    {"MonoSelect", CODE(kMonoSelectType), INPUTS(kSignal), 2, FIELDS(kMonoSelectFields), nullptr},
    {"EnvelopeFollower", CODE(kEnvelopeFollowerType), INPUTS(kFollowerInputs), 0, NO_FIELDS, nullptr},
    {"ActivityGate", CODE(kActivityGateType), INPUTS(kSource), 0, NO_FIELDS, nullptr},
    {"ControllerInput", CODE(kControllerInputType), INPUTS(kScale), 1, FIELDS(kControllerFields), nullptr},
    {"StereoWidth", CODE(kStereoWidthType), INPUTS(kWidthInputs), 0, NO_FIELDS, nullptr},
    {"AllpassDelay", CODE(kAllpassDelayType), INPUTS(kDelayInputs), 1, FIELDS(kDelayFields), nullptr},
    {"EchoDelay", CODE(kEchoDelayType), INPUTS(kEchoInputs), 1, FIELDS(kEchoFields), nullptr},
    {"RandomValue", CODE(kRandomValueType), INPUTS(kScale), 0, NO_FIELDS, nullptr},
    {"Reverb", CODE(kReverbType), INPUTS(kReverbInputs), 0, NO_FIELDS, "its DC blocker's output: nonzero while the tail sounds"},
    {"Compressor", CODE(kCompressorType), INPUTS(kCompressorInputs), 0, NO_FIELDS, nullptr},
    {"Trigger", CODE(kTriggerType), INPUTS(kTrigger), 0, NO_FIELDS, nullptr},
    {"TableRender", CODE(kTableRenderType), INPUTS(kRenderSource), 2, FIELDS(kTableRenderFields), "1.0 once the table is rendered"},
    {"SamplePlayer", CODE(kSamplePlayerType), INPUTS(kSamplePlayerInputs), 1, FIELDS(kSamplePlayerFields), nullptr},
    {"StateVariableFilter", CODE(kStateVariableFilterType), INPUTS(kFilterInputs), 1, FIELDS(kFilterFields), nullptr},
    {"Negate", CODE(kNegateType), INPUTS(kSignal), 0, NO_FIELDS, nullptr},
    {"Maximum", CODE(kMaximumType), INPUTS(kTwoOperands), 0, NO_FIELDS, nullptr},
    {"Delay", CODE(kDelayType), INPUTS(kDelayInputs), 1, FIELDS(kDelayFields), nullptr},
    {"BankWave", CODE(kBankWaveType), false, nullptr, 0, 1, FIELDS(kBankWaveFields), nullptr},
    {"ThreeBandEqualizer", CODE(kThreeBandEqualizerType), INPUTS(kEqualizerInputs), 0, NO_FIELDS, nullptr},
    {"VoiceParameter", kVoiceParameterCodes, 6, "field", INPUTS(kScale), 0, NO_FIELDS, nullptr},
};
// Computed from the array, so adding an entry needs no other count change.
const int kUnitSyntaxCount = static_cast<int>(sizeof(kUnitSyntax) / sizeof(kUnitSyntax[0]));

// Starts from the bits of one or two parameter words and clears every field's mask. What is left
// is written by RecordAttributes as raw bits. A unit with no parameter words has no free bits.
uint32_t UnitSyntax::FreeMask() const {
  if (paramWords == 0) return 0;
  uint32_t mask = paramWords == 1 ? 0xFFFFu : 0xFFFFFFFFu;
  for (int i = 0; i < fieldCount; ++i) mask &= ~fields[i].Mask();
  return mask;
}

// An exact, case-sensitive match on the name, first in table order. It returns nullptr when no
// unit has the name.
const UnitSyntax* FindUnitSyntax(const std::string& name) {
  for (int i = 0; i < kUnitSyntaxCount; ++i) {
    if (name == kUnitSyntax[i].name) return &kUnitSyntax[i];
  }
  return nullptr;
}

// Returns the first unit whose list holds the code, so a code listed under two units would resolve
// to the earlier one. Gives nullptr for a code no unit lists.
const UnitSyntax* UnitSyntaxForCode(uint32_t code) {
  for (int i = 0; i < kUnitSyntaxCount; ++i) {
    for (int c = 0; c < kUnitSyntax[i].codeCount; ++c) {
      if (kUnitSyntax[i].codes[c].code == code) return &kUnitSyntax[i];
    }
  }
  return nullptr;
}

// Reads paramWords entries from `words` and joins two words with the second in the upper half, so
// Instrument's keys come from words[0] and voices from words[1]. A unit with no parameter words
// gives 0 and never reads `words`.
uint32_t ParamValue(const UnitSyntax& unit, const uint16_t* words) {
  if (unit.paramWords == 0) return 0;
  if (unit.paramWords == 1) return words[0];
  return static_cast<uint32_t>(words[0]) | static_cast<uint32_t>(words[1]) << 16;
}
