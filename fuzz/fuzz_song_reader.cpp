// Song files: the checker takes any bytes without a memory error, and the tracks of what it
// accepts decode within the file. Playing them is the random-piece target's work.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sequencer/song.h"
#include "sequencer/song_file.h"
#include "tools/common/song_dump.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!CheckSong(data, size).empty()) return 0;
  const std::vector<uint8_t> song(data, data + size);
  size_t events = 0;
  for (const SongTrack& track : DecodeSongTracks(song)) events += track.events.size();
  // Every event takes at least four bytes of its track.
  if (events * 4 > size) std::abort();
  return 0;
}
