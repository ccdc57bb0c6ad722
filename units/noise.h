// Noise units: a noise source whose colour runs from white through pink to brown, and a
// random value drawn once and held. Both draw on the engine's one white-noise generator, so
// the values they get depend on every draw made before them in the evaluation order.
#pragma once

struct Engine;
struct Node;

void ProcessColoredNoise(Engine& engine, Node* node);  // 8
void ComputeColoredNoise(Engine& engine, Node* node);
void ProcessRandomValue(Engine& engine, Node* node);   // 35
