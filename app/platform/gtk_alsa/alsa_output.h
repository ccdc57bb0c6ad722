// Playback on ALSA: the "default" PCM, FLOAT_LE, 2 channels, 44,100 Hz. PipeWire and
// PulseAudio serve that PCM too; an asoundrc can route it anywhere (a file, for tests).
#pragma once

#include "app/playback.h"

AudioOutput AlsaOutput();
