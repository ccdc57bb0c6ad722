// The piece built into the program: the assembled Patch file and the Song file of data/.
#pragma once

#include <cstddef>
#include <cstdint>

struct EmbeddedBlob {
  const uint8_t* data;
  size_t size;
};

EmbeddedBlob EmbeddedPatch();
EmbeddedBlob EmbeddedSong();
