#!/usr/bin/python3
"""Renders "Marrowfen" one channel at a time (stems), to see what each part puts into the mix.

usage: render_stems.py BUILD_DIR OUT_DIR [CHANNEL ...]

For each channel (by default 0-11) the patch text data/marrowfen.txt is assembled with every
other channel's strip gain set to 0, and the piece's song from BUILD_DIR/data/marrowfen.song
is rendered through it to OUT_DIR/channelN.wav. Shared effects stay in place: the reverb
and the master limiter hear only that channel, so a stem is that part as it would sound alone
(the limiter turns it down less than in the mix). Then scripts/analyse_piece.py --stems
OUT_DIR compares them section by section.
"""
import os
import re
import subprocess
import sys

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    build, out = sys.argv[1], sys.argv[2]
    channels = [int(c) for c in sys.argv[3:]] or list(range(12))
    os.makedirs(out, exist_ok=True)
    text = open(os.path.join(root, "data", "marrowfen.txt")).read()
    for channel in channels:
        current = None

        def gain(match):
            return match.group(0) if current == channel else match.group(1) + "0"

        lines = []
        for line in text.splitlines():
            opened = re.match(r"channel (\d+) \{", line)
            if opened:
                current = int(opened.group(1))
            lines.append(re.sub(r"^(\s*gain )\S+", gain, line))
            if line.startswith("}"):
                current = None
        patch_text = os.path.join(out, f"channel{channel}.txt")
        with open(patch_text, "w") as f:
            f.write("\n".join(lines) + "\n")
        patch = os.path.join(out, f"channel{channel}.patch")
        subprocess.run([f"{build}/bin/marrowfen-patch", "asm", patch_text, "-o", patch], check=True)
        subprocess.run([f"{build}/bin/marrowfen-render", "--patch", patch, "--song",
                        f"{build}/data/marrowfen.song", "-o", os.path.join(out, f"channel{channel}.wav")],
                       check=True)
        print(f"channel {channel} rendered", flush=True)


if __name__ == "__main__":
    main()
