// Values of the preview options on the command line: channel lists and points in time.
#pragma once

#include <cstdint>
#include <string>

#include "tools/common/silence_channels.h"

// "2", "0,3,5", "4-7,12": channels 0-15. False with the reason in `error`.
bool ParseChannelList(const std::string& text, ChannelSet& channels, std::string& error);

// A point in the song: seconds ("10", "12.5") or bar:beat ("9:1", "9:2.5"), bars and beats
// counted from 1, four beats to the bar at `tempo` beats per minute. Gives the sample frame
// at 44,100 Hz, rounded to the nearest. False with the reason in `error`.
bool ParseTimePoint(const std::string& text, float tempo, uint64_t& frame, std::string& error);
