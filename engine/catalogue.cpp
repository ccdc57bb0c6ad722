#include "engine/catalogue.h"

#include "core/node.h"
#include "core/unit_type.h"

#include "sequencer/channel_strip.h"
#include "units/arithmetic.h"
#include "units/buffers.h"
#include "units/delays.h"
#include "units/envelope.h"
#include "units/filters.h"
#include "units/noise.h"
#include "units/oscillators.h"
#include "units/reverb.h"
#include "units/samples.h"
#include "units/shapers.h"
#include "voices/instrument.h"
#include "voices/voice_parameter.h"

namespace {
constexpr int8_t kAny = kAnyInputCount;
constexpr UnitInfo kNoUnit = {"", nullptr, nullptr, 0, 0, 0, nullptr};
}  // namespace

// code: name, ProcessFn, InitFn, inputs, parameter words, words read, parameter check[, compute[,
// choice[, settled call[, settled call over strips]]]]
constexpr UnitInfo UnitTable[kUnitTypeCount] = {
    /*  0 */ {"Multiply", ProcessMultiply, nullptr, 2, 0, 0, nullptr, ComputeMultiply},
    /*  1 */ {"ChannelStrip", ProcessChannelStrip, nullptr, 2, 0, 0, nullptr},  // no memo test: sleeps
    /*  2 */ {"Sum", ProcessSum, nullptr, kAny, 0, 0, nullptr, ComputeSum, nullptr, ProcessSumOfSettledInputs,
             ProcessMixOfStrips},
    /*  3 */ {"Instrument", ProcessInstrument, AllocateTableMemory, 4, 2, 2, nullptr},  // VoiceTable in the buffer
    /*  4 */ {"VoiceOutput", ProcessVoiceOutput, nullptr, 3, 0, 0, nullptr, ComputeVoiceOutput},
    /*  5 */ {"Envelope", ProcessEnvelope, nullptr, 7, 1, 1, nullptr, nullptr,
             ChooseEnvelope},  // every flag combination runs; one function per voice and decay bits
    /*  6 */ {"Oscillator", ProcessOscillator, nullptr, 4, 1, 1, CheckOscillatorParams, nullptr,
             ChooseOscillator},  // codes without a wave refused; one function per wave and polarity
    /*  7 */ {"UnisonOscillator", ProcessUnisonOscillator, nullptr, 6, 1, 1, CheckUnisonOscillatorParams, nullptr,
             ChooseUnisonOscillator},  // no-wave codes and stack size 7 (eight copies) refused; one function per wave
    /*  8 */ {"ColoredNoise", ProcessColoredNoise, nullptr, 2, 0, 0, nullptr, ComputeColoredNoise},  // draws on every sample, whatever the colour
    /*  9 */ {"Biquad", ProcessBiquad, nullptr, 4, 1, 1, CheckBiquadParams, ComputeBiquad},  // codes 9-15, n > 6 refused
    /* 10 */ {"OnePole", ProcessOnePole, nullptr, 2, 0, 0, nullptr, ComputeOnePole},
    /* 11 */ kNoUnit,
    /* 12 */ {"Saturator", ProcessSaturator, nullptr, 2, 0, 0, nullptr, ComputeSaturator},
    /* 13 */ {"EqualPowerPan", ProcessEqualPowerPan, nullptr, 2, 0, 0, nullptr, ComputeEqualPowerPan},
    /* 14 */ kNoUnit,
    /* 15 */ {"Multiply", ProcessMultiply, nullptr, 2, 0, 0, nullptr, ComputeMultiply},  // same unit as code 0
    /* 16 */ kNoUnit,
    /* 17 */ {"Add", ProcessAdd, nullptr, 2, 0, 0, nullptr, ComputeAdd},
    /* 18 */ {"Subtract", ProcessSubtract, nullptr, 2, 0, 0, nullptr, ComputeSubtract},
    /* 19 */ {"Clip", ProcessClip, nullptr, 2, 0, 0, nullptr, ComputeClip},
    /* 20 */ {"Crossfade", ProcessCrossfade, nullptr, 3, 0, 0, nullptr, ComputeCrossfade},
    /* 21 */ {"Sum", ProcessSum, nullptr, kAny, 0, 0, nullptr, ComputeSum, nullptr, ProcessSumOfSettledInputs,
             ProcessMixOfStrips},  // same unit as code 2
    /* 22 */ {"MonoSelect", ProcessMonoSelect, nullptr, 1, 1, 2, nullptr, ComputeMonoSelect},  // selector: 2 words
    /* 23 */ {"EnvelopeFollower", ProcessEnvelopeFollower, nullptr, 3, 0, 0, nullptr, ComputeEnvelopeFollower},  // follows in its out
    /* 24 */ kNoUnit,
    /* 25 */ kNoUnit,
    /* 26 */ kNoUnit,
    /* 27 */ {"ActivityGate", ProcessActivityGate, nullptr, 1, 0, 0, nullptr, ComputeActivityGate},
    /* 28 */ kNoUnit,
    /* 29 */ {"ControllerInput", ProcessControllerInput, nullptr, 1, 1, 1, CheckControllerIndex},  // no memo test; index < 2048
    /* 30 */ kNoUnit,
    /* 31 */ {"StereoWidth", ProcessStereoWidth, nullptr, 2, 0, 0, nullptr, ComputeStereoWidth},
    /* 32 */ {"AllpassDelay", ProcessAllpassDelay, AllocateDelayRing, 2, 1, 1, nullptr, ComputeAllpassDelay},  // no check: all 16 time modes are defined
    /* 33 */ {"EchoDelay", ProcessEchoDelay, AllocateDelayRing, 5, 1, 1, nullptr, ComputeEchoDelay},  // time mode, bit 7 ping-pong; no check needed
    /* 34 */ kNoUnit,
    /* 35 */ {"RandomValue", ProcessRandomValue, nullptr, 1, 0, 0, nullptr},  // no memo test: holds its draw
    /* 36 */ {"Reverb", ProcessReverb, AllocateTableMemory, 6, 0, 0, nullptr, ComputeReverb},  // twelve lines in the buffer
    /* 37 */ kNoUnit,
    /* 38 */ {"Compressor", ProcessCompressor, nullptr, 6, 0, 0, nullptr, ComputeCompressor},
    /* 39 */ {"Trigger", ProcessTrigger, nullptr, 1, 0, 0, nullptr, ComputeTrigger},
    /* 40 */ kNoUnit,
    /* 41 */ {"TableRender", ProcessTableRender, nullptr, 1, 2, 2, nullptr},  // table allocated at first evaluation
    /* 42 */ {"SamplePlayer", ProcessSamplePlayer, nullptr, 7, 1, 1, nullptr},  // bits other than the loop bit ignored
    /* 43 */ {"StateVariableFilter", ProcessStateVariableFilter, nullptr, 3, 1, 1, CheckStateVariableFilterParams, ComputeStateVariableFilter},  // n > 4 refused
    /* 44 */ kNoUnit,
    /* 45 */ {"Negate", ProcessNegate, nullptr, 1, 0, 0, nullptr, ComputeNegate},
    /* 46 */ kNoUnit,
    /* 47 */ kNoUnit,
    /* 48 */ {"Maximum", ProcessMaximum, nullptr, 2, 0, 0, nullptr, ComputeMaximum},
    /* 49 */ kNoUnit,
    /* 50 */ kNoUnit,
    /* 51 */ {"Delay", ProcessDelay, AllocateDelayRing, 2, 1, 1, nullptr, ComputeDelay},  // the same ring InitFn as 32 and 33
    /* 52 */ {"BankWave", ProcessBankWave, nullptr, 0, 1, 1, CheckBankWaveParams, ComputeBankWave},  // index within the 512 waves
    /* 53 */ kNoUnit,
    /* 54 */ kNoUnit,
    /* 55 */ kNoUnit,
    /* 56 */ kNoUnit,
    /* 57 */ kNoUnit,
    /* 58 */ {"ThreeBandEqualizer", ProcessThreeBandEqualizer, nullptr, 4, 0, 0, nullptr, ComputeThreeBandEqualizer},
    /* 59 */ kNoUnit,
    /* 60 */ kNoUnit,
    /* 61 */ kNoUnit,
    /* 62 */ kNoUnit,
    /* 63 */ kNoUnit,
    /* 64 */ {"Constant", ProcessConstant, nullptr, 0, 0, 0, nullptr},  // built from the constant region only
    /* 65 */ {"VoiceParameter", ProcessVoiceParameter, nullptr, 1, 0, 0, nullptr},  // bentFrequency; no memo test
    /* 66 */ {"VoiceParameter", ProcessVoiceParameter, nullptr, 1, 0, 0, nullptr},  // bentPitch
    /* 67 */ {"VoiceParameter", ProcessVoiceParameter, nullptr, 1, 0, 0, nullptr},  // velocity
    /* 68 */ {"VoiceParameter", ProcessVoiceParameter, nullptr, 1, 0, 0, nullptr},  // trigger
    /* 69 */ {"VoiceParameter", ProcessVoiceParameter, nullptr, 1, 0, 0, nullptr},  // gate
    /* 70 */ {"VoiceParameter", ProcessVoiceParameter, nullptr, 1, 0, 0, nullptr},  // reserved, always 0
    /* 71 */ kNoUnit,
};

namespace {

struct CodeName {
  UnitType type;
  const char* name;
};

// Each named code and the unit its row must hold: a row added or dropped above fails here.
constexpr CodeName kCodeNames[] = {
    {kMultiplyType, "Multiply"},
    {kChannelStripType, "ChannelStrip"},
    {kSumType, "Sum"},
    {kInstrumentType, "Instrument"},
    {kVoiceOutputType, "VoiceOutput"},
    {kEnvelopeType, "Envelope"},
    {kOscillatorType, "Oscillator"},
    {kUnisonOscillatorType, "UnisonOscillator"},
    {kColoredNoiseType, "ColoredNoise"},
    {kBiquadType, "Biquad"},
    {kOnePoleType, "OnePole"},
    {kSaturatorType, "Saturator"},
    {kEqualPowerPanType, "EqualPowerPan"},
    {kMultiplyAliasType, "Multiply"},
    {kAddType, "Add"},
    {kSubtractType, "Subtract"},
    {kClipType, "Clip"},
    {kCrossfadeType, "Crossfade"},
    {kSumAliasType, "Sum"},
    {kMonoSelectType, "MonoSelect"},
    {kEnvelopeFollowerType, "EnvelopeFollower"},
    {kActivityGateType, "ActivityGate"},
    {kControllerInputType, "ControllerInput"},
    {kStereoWidthType, "StereoWidth"},
    {kAllpassDelayType, "AllpassDelay"},
    {kEchoDelayType, "EchoDelay"},
    {kRandomValueType, "RandomValue"},
    {kReverbType, "Reverb"},
    {kCompressorType, "Compressor"},
    {kTriggerType, "Trigger"},
    {kTableRenderType, "TableRender"},
    {kSamplePlayerType, "SamplePlayer"},
    {kStateVariableFilterType, "StateVariableFilter"},
    {kNegateType, "Negate"},
    {kMaximumType, "Maximum"},
    {kDelayType, "Delay"},
    {kBankWaveType, "BankWave"},
    {kThreeBandEqualizerType, "ThreeBandEqualizer"},
    {kConstantType, "Constant"},
    {kBentFrequencyType, "VoiceParameter"},
    {kBentPitchType, "VoiceParameter"},
    {kVelocityType, "VoiceParameter"},
    {kVoiceTriggerType, "VoiceParameter"},
    {kGateType, "VoiceParameter"},
    {kReservedVoiceFieldType, "VoiceParameter"},
};

constexpr bool SameName(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) ++a, ++b;
  return *a == *b;
}

constexpr bool RowsSitAtTheirCodes() {
  int named = 0;
  for (const CodeName& c : kCodeNames) {
    if (!SameName(UnitTable[c.type].name, c.name)) return false;
  }
  for (const UnitInfo& row : UnitTable) named += row.name[0] != '\0';
  return named == static_cast<int>(sizeof(kCodeNames) / sizeof(kCodeNames[0]));
}
static_assert(RowsSitAtTheirCodes(), "a catalogue row is not at its type code");

}  // namespace
