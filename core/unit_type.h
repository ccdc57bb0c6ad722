// The type codes of a NodeHeader: the one list every part of the toolkit names a unit by.
// The catalogue holds one row per code; codes not listed here name no unit.
#pragma once

#include <cstdint>

enum UnitType : uint32_t {
  kMultiplyType = 0,
  kChannelStripType = 1,
  kSumType = 2,
  kInstrumentType = 3,
  kVoiceOutputType = 4,
  kEnvelopeType = 5,
  kOscillatorType = 6,
  kUnisonOscillatorType = 7,
  kColoredNoiseType = 8,
  kBiquadType = 9,
  kOnePoleType = 10,
  kSaturatorType = 12,
  kEqualPowerPanType = 13,
  kMultiplyAliasType = 15,  // the same unit as kMultiplyType
  kAddType = 17,
  kSubtractType = 18,
  kClipType = 19,
  kCrossfadeType = 20,
  kSumAliasType = 21,  // the same unit as kSumType
  kMonoSelectType = 22,
  kEnvelopeFollowerType = 23,
  kActivityGateType = 27,
  kControllerInputType = 29,
  kStereoWidthType = 31,
  kAllpassDelayType = 32,
  kEchoDelayType = 33,
  kRandomValueType = 35,
  kReverbType = 36,
  kCompressorType = 38,
  kTriggerType = 39,
  kTableRenderType = 41,
  kSamplePlayerType = 42,
  kStateVariableFilterType = 43,
  kNegateType = 45,
  kMaximumType = 48,
  kDelayType = 51,
  kBankWaveType = 52,
  kThreeBandEqualizerType = 58,
  kConstantType = 64,
  // VoiceParameter: one code per field of the voice being evaluated.
  kBentFrequencyType = 65,
  kBentPitchType = 66,
  kVelocityType = 67,
  kVoiceTriggerType = 68,
  kGateType = 69,
  kReservedVoiceFieldType = 70,
  kFirstVoiceParameterType = kBentFrequencyType,
  kLastVoiceParameterType = kReservedVoiceFieldType,
};
