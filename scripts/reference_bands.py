#!/usr/bin/python3
"""Prints the third-octave band profile of a set of reference recordings, the yardstick that
scripts/analyse_piece.py measures the piece's sections against.

usage: reference_bands.py OUT.txt [AUDIO ...]

Without AUDIO files it reads six tracks of Debian's warzone2100-music (orchestral-electronic
game music, well mastered). Each file is decoded by ffmpeg to mono at 44,100 Hz; its band
levels are taken relative to its own total power (so the profile is the spectral balance,
not the loudness), and the profile written is the mean, in dB, over the files. Debian
packages: python3-numpy, ffmpeg, warzone2100-music.
"""
import subprocess
import sys

import numpy as np

sys.path.insert(0, __import__("os").path.dirname(__file__))
from piece_analysis import band_levels, BAND_CENTRES  # noqa: E402

MUSIC = "/usr/share/games/warzone2100/music/"
DEFAULT = [MUSIC + "menu.opus"] + [MUSIC + "albums/original_soundtrack/track%d.opus" % i for i in (1, 2, 3)] + \
    [MUSIC + "albums/aftermath_soundtrack/track%d.opus" % i for i in (17, 19)]


def decode(path):
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-ac", "1", "-ar", "44100", "-f", "f32le", "-"],
                         check=True, capture_output=True).stdout
    return np.frombuffer(raw, dtype=np.float32)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    files = sys.argv[2:] or DEFAULT
    profiles = []
    for path in files:
        levels = band_levels(decode(path))
        profiles.append(levels)
        print(path, " ".join("%.1f" % v for v in levels), file=sys.stderr)
    mean = np.mean(profiles, axis=0)
    with open(sys.argv[1], "w") as f:
        f.write("# third-octave band centre (Hz), mean level relative to total power (dB), over:\n")
        for path in files:
            f.write("#   %s\n" % path)
        for centre, level in zip(BAND_CENTRES, mean):
            f.write("%g %.2f\n" % (centre, level))


if __name__ == "__main__":
    main()
