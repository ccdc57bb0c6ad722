#!/usr/bin/env bash
# Closing the window ends the program at once with exit status 0, whatever its threads are
# doing: right after start-up (while it renders), and while F6 waits out its head start
# (nothing is played then).
# Usage: close.sh MARROWFEN MARROWFEN_RENDER
source "$(dirname "$0")/lib.sh"

# close_and_expect_end: asks the window to close; the program must be gone within 2 s.
close_and_expect_end() {
  "$(dirname "$0")/close_window.py" "$main_window"
  local deadline=$((SECONDS + 2))
  while kill -0 "$program_pid" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the program still runs 2 s after its window was asked to close"
    sleep 0.05
  done
  local status=0
  wait "$program_pid" || status=$?
  program_pid=""
  [ "$status" -eq 0 ] || fail "exit status $status after closing the window"
  grep -qF "quit" "$log" || fail "the window's close request was not what ended the program"
}

route_audio_to_file

start_xvfb
start_program
close_and_expect_end

start_program
press_in "$main_window" F6
wait_for "status: Still precalculating..." 30
close_and_expect_end
grep -qF "status: Playing..." "$log" && fail "playback started after the window was closed"
[ ! -e "$played" ] || fail "something was played after the window was closed"
echo "the program ended with status 0 on closing its window, twice"
