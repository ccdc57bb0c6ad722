#include "voices/voice_parameter.h"

#include "core/engine_state.h"
#include "core/node.h"

namespace {
// Type 65 reads field 3 (bentFrequency), ..., type 70 field 8 (reserved).
constexpr int kVoiceFieldTypeOffset = 62;
}  // namespace

// No memo test and no pull: the value is formed afresh on every call from the voice being
// evaluated now, and the scale input (in practice a Constant) is read as it stands.
void ProcessVoiceParameter(Engine& engine, Node* node) {
  StereoPair field = *VoiceField(engine.currentVoice, static_cast<int>(node->type) - kVoiceFieldTypeOffset);
  node->out = Mul(field, node->inputs[0]->out);
}

// No memo test and no pull, like VoiceParameter; the table changes only between ticks.
void ProcessControllerInput(Engine& engine, Node* node) {
  node->out = Mul(engine.controllerTable[node->params[0]], node->inputs[0]->out);
}

const char* CheckControllerIndex(const uint16_t* params) {
  if (params[0] >= kControllerTableSize) {
    return "the controller index lies beyond the ControllerTable (channel x 128 + controller, at most 2047)";
  }
  return nullptr;
}
