// Arithmetic and routing units: products, sums, differences, limits, blends, lane selection,
// a stereo cross-mix, an edge trigger, and the two units that carry whether a voice sounds.
#pragma once

struct Engine;
struct Node;

void ProcessMultiply(Engine& engine, Node* node);      // 0, 15
void ComputeMultiply(Engine& engine, Node* node);
void ProcessSum(Engine& engine, Node* node);           // 2, 21
void ComputeSum(Engine& engine, Node* node);
// The Sum adding each input as soon as it has pulled it, so that the additions overlap the
// pulls: the same result where no input's output can change once pulled (see UnitInfo).
void ProcessSumOfSettledInputs(Engine& engine, Node* node);
void ProcessVoiceOutput(Engine& engine, Node* node);   // 4
void ComputeVoiceOutput(Engine& engine, Node* node);
void ProcessAdd(Engine& engine, Node* node);           // 17
void ComputeAdd(Engine& engine, Node* node);
void ProcessSubtract(Engine& engine, Node* node);      // 18
void ComputeSubtract(Engine& engine, Node* node);
void ProcessClip(Engine& engine, Node* node);          // 19
void ComputeClip(Engine& engine, Node* node);
void ProcessCrossfade(Engine& engine, Node* node);     // 20
void ComputeCrossfade(Engine& engine, Node* node);
void ProcessMonoSelect(Engine& engine, Node* node);    // 22
void ComputeMonoSelect(Engine& engine, Node* node);
void ProcessActivityGate(Engine& engine, Node* node);  // 27
void ComputeActivityGate(Engine& engine, Node* node);
void ProcessStereoWidth(Engine& engine, Node* node);   // 31
void ComputeStereoWidth(Engine& engine, Node* node);
void ProcessTrigger(Engine& engine, Node* node);       // 39
void ComputeTrigger(Engine& engine, Node* node);
void ProcessNegate(Engine& engine, Node* node);        // 45
void ComputeNegate(Engine& engine, Node* node);
void ProcessMaximum(Engine& engine, Node* node);       // 48
void ComputeMaximum(Engine& engine, Node* node);
