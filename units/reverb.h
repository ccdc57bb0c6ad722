// The Reverb: a stereo room of eight damped combs in parallel and four all-passes in series
// on the summed input, a DC blocker, a width control and a dry/wet mix. Its twelve lines share
// one buffer from AllocateTableMemory; left and right differ only in their line lengths.
#pragma once

struct Engine;
struct Node;

void ProcessReverb(Engine& engine, Node* node);  // 36
void ComputeReverb(Engine& engine, Node* node);
