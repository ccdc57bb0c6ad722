// An engine's start-up and shutdown. The host owns the Engine record (zeroed, on the heap: it
// is large) and everything InitEngine is given; one thread at a time works on one engine.
#pragma once

#include <cstdint>

#include "core/engine_state.h"

// The start-up sequence: the node table, sampleClock = 1, the noise seeds, Song decoding (in
// place), the Constant Nodes, the shared graph, the sample bank (from bankBytes; empty when
// null). The patch words and the song bytes must stay alive (and, for the song, writable)
// while the engine runs. The engine's allocator may be set before; it is kept.
void InitEngine(Engine& engine, uint8_t* song, const uint16_t* patchWords, uint32_t firstMonoWord,
                uint32_t firstStereoWord, uint32_t wordCount, const uint8_t* bankBytes,
                uint32_t bankByteCount);

// Frees every Node, buffer, table and wave of the engine through its allocator; afterwards no
// block is in use and InitEngine may run on the record again.
void ShutdownEngine(Engine& engine);
