// Sample units: TableRender renders its input into a table once, BankWave exposes one wave of
// the SampleBank as a table, SamplePlayer plays the table of its first input with a start, a
// pitch, a direction and an optional crossfaded loop.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/node.h"
#include "core/stereo.h"

// A table of StereoPairs as the three types keep it in their state.
struct SampleTable {
  StereoPair tableLength;  // entries, as a double in both lanes
  StereoPair* tableData;   // tableLength entries; may be null when there are none
};

// The SampleTable sits at this StereoPair of the state in all three types, so a SamplePlayer
// reads the table of its input without knowing that Node's type.
constexpr size_t kSampleTableSlot = 7;

inline SampleTable& TableOf(Node* node) {
  static_assert(sizeof(StereoPair) * kSampleTableSlot + sizeof(SampleTable) <= sizeof(Node::state),
                "the table does not fit the state");
  return *reinterpret_cast<SampleTable*>(node->state + kSampleTableSlot);
}

struct SamplePlayerState {
  StereoPair playPos;      // entries, relative to startOffset
  StereoPair loopStart;    // entries
  StereoPair loopEnd;      // entries
  StereoPair fadeLength;   // entries, at least 1
  StereoPair loopLatch;    // per lane all bits set once the loop has been entered
  StereoPair startOffset;  // entries
  StereoPair playRate;     // entries per sample
  SampleTable table;       // own copy of the input's table, taken on control ticks
};
static_assert(offsetof(SamplePlayerState, table) == kSampleTableSlot * sizeof(StereoPair),
              "the SamplePlayer's table must sit where the providers keep theirs");

// Interpolated, wrapping read at position p (per lane, in entries). Callers keep p within
// [-L, 2L); an entry whose index still lies outside the table (p not a number, or far out of
// range) reads as 0.0 and the interpolation is applied as usual, so a NaN position gives NaN.
// An empty table reads 0.0 everywhere. No memory outside the table is read.
StereoPair ReadTable(const SampleTable& table, StereoPair p);

constexpr uint16_t kSamplePlayerLoopBit = 8;  // first parameter word: the loop is enabled
// The TableRender's 32-bit parameter counts entries in its bits 12 and up.
constexpr int kTableRenderCountShift = 12;

// The bank index of a BankWave must name one of the bank's 512 entries.
const char* CheckBankWaveParams(const uint16_t* params);

// Entries of the table a TableRender fills (its buffer holds as many StereoPairs).
uint32_t TableRenderEntries(const uint16_t* params);
void ProcessTableRender(Engine& engine, Node* node);   // 41
void ProcessSamplePlayer(Engine& engine, Node* node);  // 42
void ProcessBankWave(Engine& engine, Node* node);      // 52
void ComputeBankWave(Engine& engine, Node* node);
