// Writes random well-formed pieces (every unit, cycles, voices, odd parameters) as patch and
// song files, so that two builds of the renderer can be compared on them byte for byte.
// usage: write_random_pieces FOLDER COUNT  (writes FOLDER/piece-N.patch and piece-N.song)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/patch_file.h"
#include "tools/common/output_file.h"
#include "tools/common/random_patch.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: write_random_pieces FOLDER COUNT\n", stderr);
    return 2;
  }
  std::string folder = argv[1];
  int count = std::atoi(argv[2]);
  for (int n = 1; n <= count; ++n) {
    RandomPiece piece = MakeRandomPiece(uint64_t(n));
    std::string base = folder + "/piece-" + std::to_string(n);
    std::string error;
    if (!WriteOutputFile(base + ".patch", SerializePatch(piece.patch), error) ||
        !WriteOutputFile(base + ".song", piece.song, error)) {
      std::fprintf(stderr, "write_random_pieces: %s\n", error.c_str());
      return 1;
    }
  }
  return 0;
}
