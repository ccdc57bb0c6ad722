#!/usr/bin/python3
"""Measures a render of "Marrowfen" the way its mix is judged, section by section.

usage: analyse_piece.py PIECE.wav [--reference scripts/reference-bands.txt] [--kick BUILD_DIR]

Prints, for the piece rendered to PIECE.wav (32-bit float stereo, 44,100 Hz, bar 1 at 0 s):
- each section's loudness (EBU R 128 integrated, by ffmpeg) and that of bars 9-12;
- each section's third-octave balance against the reference profile (reference_bands.py):
  the 8-16 kHz excess and the worst deviation at 0.4-1.6 kHz;
- per-bar similarity of the climax's second half (bars 61-68) with its first (49-56);
- the climax's mono loss at 350-700 Hz and its share of anti-correlated 50 ms blocks;
- the longest near-silence (below -50 dBFS) before the outro and the peak sample;
- with --kick, the kick alone (one note rendered with BUILD_DIR's patch): how long from
  the strike its tail takes to fall 20 dB below the peak.
Needs python3-numpy and ffmpeg (Debian packages).
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

import numpy as np

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
from piece_analysis import (RATE, BAND_CENTRES, bar_span, band_levels, bar_chroma,  # noqa: E402
                            bar_fingerprint, similarity, power_spectrum)

SECTIONS = [("intro", 1, 8), ("build-up", 9, 24), ("theme", 25, 40), ("break", 41, 48), ("climax", 49, 72),
            ("outro", 73, 88)]


def read_wav(path):
    data = open(path, "rb").read()
    at = 12
    fmt = None
    while at + 8 <= len(data):
        kind, size = data[at:at + 4], int.from_bytes(data[at + 4:at + 8], "little")
        if kind == b"fmt ":
            fmt = int.from_bytes(data[at + 8:at + 10], "little"), int.from_bytes(data[at + 10:at + 12], "little")
        if kind == b"data":
            if fmt != (3, 2):
                sys.exit(f"{path}: not 32-bit float stereo")
            return np.frombuffer(data[at + 8:at + 8 + size], dtype="<f4").reshape(-1, 2)
        at += 8 + size + (size & 1)
    sys.exit(f"{path}: no data chunk")


def loudness(stereo, start, end):
    """Integrated loudness (LUFS) of a stretch, as ffmpeg's EBU R 128 meter reads it."""
    with tempfile.NamedTemporaryFile(suffix=".f32") as f:
        f.write(np.ascontiguousarray(stereo[start:end], dtype=np.float32).tobytes())
        f.flush()
        log = subprocess.run(["ffmpeg", "-nostats", "-hide_banner", "-f", "f32le", "-ar", str(RATE), "-ac", "2",
                              "-i", f.name, "-filter_complex", "ebur128", "-f", "null", "-"],
                             capture_output=True, text=True).stderr
    summary = log[log.rfind("Summary:"):]
    return float(re.search(r"I:\s+(-?[\d.]+) LUFS", summary).group(1))


def read_reference(path):
    levels = {}
    for line in open(path):
        if line.strip() and not line.startswith("#"):
            centre, level = line.split()
            levels[float(centre)] = float(level)
    return np.array([levels[float(c)] for c in BAND_CENTRES])


def kick_tail(build):
    """Renders one kick note alone and returns the milliseconds from its peak until its level
    (5 ms RMS) stays 20 dB below the peak."""
    sys.path.insert(0, os.path.join(here, "..", "data"))
    import compose
    with tempfile.TemporaryDirectory() as work:
        piece = compose.Piece(compose.TEMPO)
        piece.controller(compose.MASTER, compose.VOLUME, 0, 127)  # the master fade opens at once
        piece.note(compose.KICK, compose.KICK_KEYS["D"], 1, 0.25, 112)
        piece.note(12, 60, 4, 0.1, 1)  # on a channel without instruments: the song lasts past the tail
        with open(f"{work}/kick.mid", "wb") as f:
            f.write(piece.midi())
        subprocess.run([f"{build}/bin/marrowfen-song", "import", f"{work}/kick.mid", "-o", f"{work}/kick.song"],
                       check=True, capture_output=True)
        subprocess.run([f"{build}/bin/marrowfen-render", "--patch", f"{build}/data/marrowfen.patch", "--song",
                        f"{work}/kick.song", "-o", f"{work}/kick.wav"], check=True, capture_output=True)
        mono = read_wav(f"{work}/kick.wav").mean(axis=1)
    block = int(RATE * 0.005)
    rms = np.sqrt(np.array([np.mean(mono[i:i + block] ** 2) for i in range(0, len(mono) - block, block)]) + 1e-30)
    level = 20 * np.log10(rms)
    top = int(np.argmax(level))
    strike = int(np.nonzero(level > level[top] - 30)[0][0])
    above = np.nonzero(level > level[top] - 20)[0]
    return (above[-1] + 1 - strike) * 5.0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("wav")
    parser.add_argument("--reference", default=os.path.join(here, "reference-bands.txt"))
    parser.add_argument("--kick", metavar="BUILD_DIR")
    args = parser.parse_args()
    stereo = read_wav(args.wav).astype(np.float64)
    mono = stereo.mean(axis=1)
    reference = read_reference(args.reference) if os.path.exists(args.reference) else None

    peak = np.max(np.abs(stereo))
    print(f"peak sample {peak:.4f} ({20 * np.log10(peak):.2f} dBFS)")
    print(f"intro bars 1-8 {loudness(stereo, *bar_span(1, 8)):.1f} LUFS, bars 9-12 "
          f"{loudness(stereo, *bar_span(9, 12)):.1f} LUFS")
    header = "section    LUFS   8-16k vs ref  0.4-1.6k vs ref (worst)"
    print(header)
    centres = np.array(BAND_CENTRES)
    top = (centres >= 8000) & (centres <= 16000)
    mid = (centres >= 400) & (centres <= 1600)
    profiles = {}
    for name, first, last in SECTIONS:
        start, end = bar_span(first, last)
        levels = band_levels(mono[start:end])
        profiles[name] = levels
        text = f"{name:9s} {loudness(stereo, start, end):6.1f}"
        if reference is not None:
            # The 8-16 kHz band as a whole, each side relative to its total power.
            excess = 10 * np.log10(np.sum(10 ** (levels[top] / 10)) / np.sum(10 ** (reference[top] / 10)))
            deviation = levels[mid] - reference[mid]
            worst = deviation[np.argmax(np.abs(deviation))]
            text += f"   {excess:+6.1f} dB      {worst:+5.1f} dB"
        print(text)
    if reference is not None:
        print("climax against the reference, band by band (dB):")
        print("  " + " ".join(f"{c:>6g}" for c in BAND_CENTRES))
        print("  " + " ".join(f"{v:+6.1f}" for v in profiles["climax"] - reference))

    for label, fingerprint in (("notes (pitch classes)", bar_chroma), ("sound (bands)", bar_fingerprint)):
        sims = []
        for i in range(8):
            a = fingerprint(mono[slice(*bar_span(49 + i, 49 + i))])
            b = fingerprint(mono[slice(*bar_span(61 + i, 61 + i))])
            sims.append(similarity(a, b))
        print(f"climax bars 61-68 against 49-56, {label}: " + " ".join(f"{s:.2f}" for s in sims) +
              f"  (max {max(sims):.2f}, mean {np.mean(sims):.2f})")

    start, end = bar_span(49, 72)
    left, right = stereo[start:end, 0], stereo[start:end, 1]
    freqs, pl = power_spectrum(left)
    _, pr = power_spectrum(right)
    _, pm = power_spectrum((left + right) / 2)
    band = (freqs >= 350) & (freqs < 700)
    loss = 10 * np.log10(pm[band].sum() / ((pl[band].sum() + pr[band].sum()) / 2))
    block = int(RATE * 0.05)
    anti = 0
    blocks = 0
    for i in range(0, len(left) - block, block):
        l, r = left[i:i + block], right[i:i + block]
        denominator = np.sqrt(np.sum(l * l) * np.sum(r * r))
        if denominator > 0:
            blocks += 1
            anti += np.sum(l * r) / denominator < 0
    print(f"climax mono sum at 350-700 Hz {loss:+.1f} dB; anti-correlated 50 ms blocks {100 * anti / blocks:.1f} %")

    start, end = bar_span(1, 72)
    block = int(RATE * 0.1)
    quiet = longest = 0
    for i in range(start, end - block, block):
        if np.max(np.abs(mono[i:i + block])) < 10 ** (-50 / 20):
            quiet += 1
            longest = max(longest, quiet)
        else:
            quiet = 0
    print(f"longest stretch below -50 dBFS before the outro: {longest * 0.1:.1f} s")
    if args.kick:
        print(f"kick alone: its tail falls 20 dB below the peak, from the strike, in {kick_tail(args.kick):.0f} ms")


if __name__ == "__main__":
    main()
