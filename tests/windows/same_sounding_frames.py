#!/usr/bin/env python3
"""Whether two raw streams of stereo float frames hold the same sounding frames in order.

Wine's audio driver feeds the device silence whenever the program's wave-out queue runs dry
(a busy machine can starve the feeding thread for a moment), so the frames played are the
piece's frames with runs of silence put in between. A frame is silent when its eight bytes
are all zero; every other frame must match, in order, with none missing and none extra.
Usage: same_sounding_frames.py EXPECTED.raw PLAYED.raw
"""
import sys
from array import array


def sounding(path):
    frames = array("Q")
    with open(path, "rb") as stream:
        data = stream.read()
    if len(data) % 8 != 0:
        sys.exit(f"{path}: {len(data)} bytes, not a whole number of stereo float frames")
    frames.frombytes(data)
    return [frame for frame in frames if frame != 0], len(frames)


expected, expected_count = sounding(sys.argv[1])
played, played_count = sounding(sys.argv[2])
for i, (want, got) in enumerate(zip(expected, played)):
    if want != got:
        sys.exit(f"sounding frame {i} of {len(expected)} differs ({got:016x} played, {want:016x} expected)")
if len(played) != len(expected):
    sys.exit(f"{len(played)} sounding frames played, the piece has {len(expected)}")
print(f"{len(expected)} sounding frames in order; {played_count - expected_count} frames of silence more than the piece")
