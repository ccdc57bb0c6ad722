#!/usr/bin/env bash
# F7 in a real window: a cancelled dialog changes nothing; then a path typed into the dialog
# gets the piece, byte for byte what marrowfen-render writes; afterwards F6 does nothing.
# Usage: f7_export.sh MARROWFEN MARROWFEN_RENDER
source "$(dirname "$0")/lib.sh"

start_xvfb
start_program

press_in "$main_window" F7
press_in "$(dialog_window 1)" Escape
wait_for "dialog: cancelled" 30
[ -z "$(trace_of status)" ] || fail "a cancelled dialog changed the status"

mkdir -p "$work/out"
target=$work/out/piece.wav
press_in "$main_window" F7
press_in "$(dialog_window 2)" ctrl+a
xdotool type --delay 20 "$target"
xdotool key Return
wait_for "status: WAV writing complete." 900  # the whole render, in a sanitized build too

expected="Writing queued till rendering completes...
[Writing WAV file...]
WAV writing complete."
[ "$(trace_of status)" = "$expected" ] || fail "status texts: $(trace_of status)"
render_reference "$work/render.wav"
cmp "$target" "$work/render.wav" || fail "F7's file differs from marrowfen-render's"

press_in "$main_window" F6 F7
sleep 1
[ "$(trace_of status)" = "$expected" ] || fail "F6 or F7 acted after a file was written"
echo "F7 wrote $(stat -c %s "$target") bytes, equal to marrowfen-render's file"
