// Silencing channels for a preview: the strips of the chosen channels get a gain of 0.0, a
// stereo constant added at the end of the Patch. Everything else, the channels' own graphs
// included, is left as it was, so the other channels sound exactly as in the full mix.
#pragma once

#include <cstdint>
#include <string>

#include "engine/patch_file.h"

// Bit c stands for channel c.
using ChannelSet = uint16_t;

// Changes `patch` in place; false with the reason when the Patch has no room for one more
// constant. An empty set leaves the Patch untouched.
bool SilenceChannels(PatchData& patch, ChannelSet silenced, std::string& error);
