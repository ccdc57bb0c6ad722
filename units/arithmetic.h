// Arithmetic and routing units: products, sums, differences, limits, blends, lane selection,
// a stereo cross-mix, an edge trigger, and the two units that carry whether a voice sounds.
#pragma once

struct Engine;
struct Node;

void ProcessMultiply(Engine& engine, Node* node);      // 0, 15
void ProcessSum(Engine& engine, Node* node);           // 2, 21
void ProcessVoiceOutput(Engine& engine, Node* node);   // 4
void ProcessAdd(Engine& engine, Node* node);           // 17
void ProcessSubtract(Engine& engine, Node* node);      // 18
void ProcessClip(Engine& engine, Node* node);          // 19
void ProcessCrossfade(Engine& engine, Node* node);     // 20
void ProcessMonoSelect(Engine& engine, Node* node);    // 22
void ProcessActivityGate(Engine& engine, Node* node);  // 27
void ProcessStereoWidth(Engine& engine, Node* node);   // 31
void ProcessTrigger(Engine& engine, Node* node);       // 39
void ProcessNegate(Engine& engine, Node* node);        // 45
void ProcessMaximum(Engine& engine, Node* node);       // 48
