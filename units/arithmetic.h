// Arithmetic and routing units: products, sums, differences, limits, blends, lane selection,
// a stereo cross-mix, an edge trigger, and the two units that carry whether a voice sounds.
#pragma once

struct Node;

void ProcessMultiply(Node* node);      // 0, 15
void ProcessSum(Node* node);           // 2, 21
void ProcessVoiceOutput(Node* node);   // 4
void ProcessAdd(Node* node);           // 17
void ProcessSubtract(Node* node);      // 18
void ProcessClip(Node* node);          // 19
void ProcessCrossfade(Node* node);     // 20
void ProcessMonoSelect(Node* node);    // 22
void ProcessActivityGate(Node* node);  // 27
void ProcessStereoWidth(Node* node);   // 31
void ProcessTrigger(Node* node);       // 39
void ProcessNegate(Node* node);        // 45
void ProcessMaximum(Node* node);       // 48
