// Channel routing: note events to one Instrument of their channel by key range, controller
// events into the ControllerTable, and controllers 112-127 as drum triggers.
#pragma once

#include <cstdint>

#include "core/engine_state.h"

constexpr int kFirstTriggerController = 112;
constexpr int kPitchBendController = 0;

// A note event of a channel: wakes the strip and queues the note on the channel's Instrument
// whose key range holds the key (the later in the list where ranges overlap).
void RouteNote(Engine& engine, int channel, int key, uint32_t velocity, bool on);
// A controller event: its value / 128 into the ControllerTable; controllers 112-127 also strike
// their keys as notes.
void RouteController(Engine& engine, int channel, int value, int controller);

