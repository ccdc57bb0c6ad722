// The units that bring outside values into the graph: VoiceParameter (types 65-70) reads a
// field of the voice being evaluated, ControllerInput (type 29) an entry of the
// ControllerTable. Each scales what it reads by its input, which it reads but never evaluates.
#pragma once

#include <cstdint>

struct Engine;
struct Node;

void ProcessVoiceParameter(Engine& engine, Node* node);   // 65-70: field (type - 62) of the current voice
void ProcessControllerInput(Engine& engine, Node* node);  // 29

// The ControllerInput's parameter word must name an entry of the ControllerTable.
const char* CheckControllerIndex(const uint16_t* params);
