#!/usr/bin/env bash
# Takes docs/marrowfen-window.png: the window while the piece renders, on a private X server
# (Xvfb). A short piece renders in the blink of an eye, so the render thread is slowed down:
# the program starts on one CPU beside a busy loop, at the lowest priority, and once its
# render thread exists the window's thread moves to the other CPU, where it draws at ease.
# Usage: scripts/screenshot.sh [OUT.png]   (needs a build in build/, Xvfb and ImageMagick)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/docs/marrowfen-window.png}
program=$root/build/bin/marrowfen
[ -x "$program" ] || { echo "no $program: build first (scripts/build.sh)" >&2; exit 1; }
command -v import >/dev/null || { echo "needs ImageMagick's import" >&2; exit 1; }
[ "$(nproc)" -ge 2 ] || { echo "needs two CPUs to slow the render down" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid="" program_pid="" busy_pid=""
cleanup() {
  set +e
  for pid in $program_pid $busy_pid $xvfb_pid; do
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

taskset -c 1 yes >/dev/null &
busy_pid=$!
mkdir -p "$work/home"
HOME="$work/home" DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" GSETTINGS_BACKEND=memory \
  NO_AT_BRIDGE=1 MARROWFEN_TRACE=1 \
  taskset -c 1 nice -n 19 "$program" 2>"$work/trace.log" &
program_pid=$!

# The render thread inherits the CPU of the thread that starts it: move the window's thread
# (whose id is the process id) only once the render thread is there.
until grep -qx render "/proc/$program_pid/task/"*/comm 2>/dev/null; do
  kill -0 "$program_pid" || { echo "the program ended" >&2; exit 1; }
  sleep 0.02
done
taskset -p -c 0 "$program_pid" >/dev/null

until grep -q "render: 40" "$work/trace.log"; do
  grep -q "render: 100" "$work/trace.log" && { echo "the render ended before the shot" >&2; exit 1; }
  sleep 0.05
done
sleep 0.5
grep -q "render: 100" "$work/trace.log" && { echo "the render ended before the shot" >&2; exit 1; }
import -window root -crop 500x350+0+0 +repage "$out"
echo "wrote $out at render $(sed -n 's/.*render: //p' "$work/trace.log" | tail -n 1)%"
