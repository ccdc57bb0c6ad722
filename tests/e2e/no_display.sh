#!/usr/bin/env bash
# Without a display the program says so in one line, points to marrowfen-render, and exits
# with a non-zero status.
# Usage: no_display.sh MARROWFEN
set -euo pipefail
status=0
message=$(env -u DISPLAY -u WAYLAND_DISPLAY "$1" 2>&1 >/dev/null) || status=$?
[ "$status" -ne 0 ] || { echo "FAIL: exit status 0 without a display" >&2; exit 1; }
[ "$(printf '%s\n' "$message" | wc -l)" -eq 1 ] || { echo "FAIL: not one line: $message" >&2; exit 1; }
case $message in
  *marrowfen-render*) echo "exit status $status: $message" ;;
  *) echo "FAIL: does not point to marrowfen-render: $message" >&2; exit 1 ;;
esac
