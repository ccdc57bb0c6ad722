#!/usr/bin/env bash
# Takes docs/marrowfen-window-wine.png: the Windows program's window under Wine while the
# piece renders, on a private X server (Xvfb), in a throwaway Wine prefix whose system
# folder holds the Linux build's gm.dls. Under Wine the render takes long enough to catch
# it part way without slowing it down.
# Usage: scripts/screenshot-windows.sh [OUT.png]
#   (needs build/ and build-windows/ (scripts/build-windows.sh), Xvfb and ImageMagick)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/docs/marrowfen-window-wine.png}
program=$root/build-windows/bin/marrowfen.exe
bank=$root/build/bin/gm.dls
[ -f "$program" ] || { echo "no $program: build first (scripts/build-windows.sh)" >&2; exit 1; }
[ -f "$bank" ] || { echo "no $bank: build first (scripts/build.sh)" >&2; exit 1; }
command -v import >/dev/null || { echo "needs ImageMagick's import" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid="" program_pid=""
export WINEPREFIX=$work/prefix WINEDEBUG=-all HOME=$work/home
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
cleanup() {
  set +e
  wineserver -k 2>/dev/null
  for pid in $program_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT

mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$work/displayfd" 2>/dev/null &
xvfb_pid=$!
read -r -t 30 number <"$work/displayfd"
export DISPLAY=":$number"

mkdir -p "$HOME"
"$root/tests/windows/make_prefix.sh" "$WINEPREFIX" "$bank" >/dev/null 2>&1

(cd "$work" && MARROWFEN_TRACE=1 exec wine "$program" 2>"$work/trace.log" >/dev/null) &
program_pid=$!
until grep -q "render: 40" "$work/trace.log"; do
  kill -0 "$program_pid" 2>/dev/null || { echo "the program ended" >&2; exit 1; }
  grep -q "render: 100" "$work/trace.log" && { echo "the render ended before the shot" >&2; exit 1; }
  sleep 0.05
done
sleep 0.3
import -window root -crop 500x350+0+0 +repage "$out"
echo "wrote $out at render $(sed -n 's/.*render: //p' "$work/trace.log" | tail -n 1)%"
