#include "voices/voice_parameter.h"

#include "engine/node.h"
#include "sequencer/routing.h"
#include "voices/instrument.h"

namespace {
// Type 65 reads field 3 (bentFrequency), ..., type 70 field 8 (reserved).
constexpr int kVoiceFieldTypeOffset = 62;
}  // namespace

// No memo test and no pull: the value is formed afresh on every call from the voice being
// evaluated now, and the scale input (in practice a Constant) is read as it stands.
void ProcessVoiceParameter(Node* node) {
  StereoPair field = *VoiceField(CurrentVoice, static_cast<int>(node->type) - kVoiceFieldTypeOffset);
  node->out = Mul(field, node->inputs[0]->out);
}

// No memo test and no pull, like VoiceParameter; the table changes only between ticks.
void ProcessControllerInput(Node* node) {
  node->out = Mul(ControllerTable[node->params[0]], node->inputs[0]->out);
}

const char* CheckControllerIndex(const uint16_t* params) {
  if (params[0] >= kControllerTableSize) {
    return "the controller index lies beyond the ControllerTable (channel x 128 + controller, at most 2047)";
  }
  return nullptr;
}
