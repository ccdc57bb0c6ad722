#!/usr/bin/env bash
# Sets up, builds and runs the piece: the window (F6 plays, F7 writes a WAV file) when a
# display is there; without one, renders the piece to quillon-Marrowfen.wav in the current
# folder instead (never over an existing file). It installs and builds only what the program
# needs; scripts/test.sh adds the tests and what they need.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" debian-packages.txt
"$root/scripts/build.sh" --programs

exit_no_display=3  # marrowfen's exit status when it finds no display to open
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  status=0
  "$root/build/bin/marrowfen" || status=$?
  [ "$status" -eq "$exit_no_display" ] || exit "$status"
fi

out=quillon-Marrowfen.wav
echo "No display for the window: rendering the piece to $out with marrowfen-render instead."
if [ -e "$out" ]; then
  echo "$out already exists here; not overwriting it. Move it away and run again." >&2
  exit 1
fi
partial=$(mktemp ".$out.XXXXXX")
trap 'rm -f "$partial"' EXIT
"$root/build/bin/marrowfen-render" -o "$partial"
chmod 644 "$partial"
# A hard link never replaces a file that appeared meanwhile.
if ! ln "$partial" "$out" 2>/dev/null; then
  echo "$out appeared meanwhile (or this folder takes no links); not overwriting it." >&2
  exit 1
fi
echo "Rendered the piece to $(pwd)/$out"
