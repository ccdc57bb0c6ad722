#!/usr/bin/env bash
# Sets up, builds and runs the piece. Until the window exists this renders the piece built
# into the program to quillon-Marrowfen.wav in the current folder (never over an existing file).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
out=quillon-Marrowfen.wav
if [ -e "$out" ]; then
  echo "$out already exists here; not overwriting it. Move it away and run again." >&2
  exit 1
fi
"$root/build/bin/marrowfen-render" -o "$out"
echo "Rendered the piece to $(pwd)/$out"
