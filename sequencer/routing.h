// Channel routing: note events to one Instrument of their channel by key range, controller
// events into the ControllerTable, and controllers 112-127 as drum triggers.
#pragma once

#include <cstdint>

#include "engine/stereo.h"

constexpr int kControllersPerChannel = 128;
constexpr int kControllerTableSize = 16 * kControllersPerChannel;
constexpr int kFirstTriggerController = 112;
constexpr int kPitchBendController = 0;

// Entry (c, x) at c * 128 + x: the last value of controller x on channel c, / 128.
extern StereoPair ControllerTable[kControllerTableSize];
// The last value of each trigger controller 112-127 per channel; never reset.
extern int32_t TriggerMemory[16][16];
// Each routed note-on takes the next value; the first is 1.
extern uint32_t NoteSerial;
// Note events dropped because an Instrument's queue was full (see AppendNote).
extern uint32_t DroppedNoteEvents;

void RouteNote(int channel, int key, uint32_t velocity, bool on);
void RouteController(int channel, int value, int controller);

void ResetRouting();
