/*
 * Pins the 44-byte header that WavHeader builds for one frame count, byte for byte, and checks its
 * two little-endian size fields against sizes worked out by hand.
 */
#include <gtest/gtest.h>

#include "app/wav_file.h"

// The header of the shipped piece's RenderBuffer: 9,156,343 + 22,050 frames.
TEST(WavHeader, MatchesTheFloatStereoLayout) {
  const uint8_t expected[44] = {'R', 'I', 'F', 'F', 0xEC, 0x68, 0x60, 0x04, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                16, 0, 0, 0, 3, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x20, 0x62, 0x05, 0,
                                8, 0, 32, 0, 'd', 'a', 't', 'a', 0xC8, 0x68, 0x60, 0x04};
  auto header = WavHeader(9178393);
  EXPECT_EQ(std::vector<uint8_t>(header.begin(), header.end()), std::vector<uint8_t>(expected, expected + 44));
  // 73,427,180 and 73,427,144 as the RIFF and data sizes.
  EXPECT_EQ(header[4] | header[5] << 8 | header[6] << 16 | header[7] << 24, 73427180);
  EXPECT_EQ(header[40] | header[41] << 8 | header[42] << 16 | header[43] << 24, 73427144);
}
