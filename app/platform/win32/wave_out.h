// Playback on wave-out: the wave mapper (the default device), 32-bit float stereo at
// 44,100 Hz, fed through a small ring of wave headers, so that playback follows the render
// and never hands the device a frame the render has not stored yet.
#pragma once

#include "app/playback.h"

AudioOutput WaveOutput();
