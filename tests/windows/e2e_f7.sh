#!/usr/bin/env bash
# F7 in the real Win32 window under Wine. First run: a cancelled dialog changes nothing; a
# path chosen while the piece still renders gets the piece once the render ends, byte for
# byte what the Linux marrowfen-render writes with the same bank; then F6 and F7 do nothing.
# Second run: choosing an existing file after the render has ended fails at once and leaves
# that file as it was.
# Usage: e2e_f7.sh MARROWFEN.exe MARROWFEN_RENDER BANK.dls
source "$(dirname "$0")/e2e_lib.sh"

start_xvfb
make_prefix
start_wine_program

press_in "$main_window" F7
press_in "$(dialog_window 1)" Escape
wait_for "dialog: cancelled" 30
[ -z "$(trace_of status)" ] || fail "a cancelled dialog changed the status"

mkdir -p "$work/out"
target=$work/out/piece.wav
press_in "$main_window" F7
choose_file 2 "$target"
grep -qF "render: 100" "$log" && echo "note: the render ended before the file was chosen"
wait_for "status: WAV writing complete." 600
expected="Writing queued till rendering completes...
[Writing WAV file...]
WAV writing complete."
[ "$(trace_of status)" = "$expected" ] || fail "status texts: $(trace_of status)"
render_reference "$work/render.wav"
cmp "$target" "$work/render.wav" || fail "F7's file differs from marrowfen-render's"

press_in "$main_window" F6 F7
sleep 2
[ "$(trace_of status)" = "$expected" ] || fail "F6 or F7 acted after a file was written"
[ "$(grep -cF "dialog: open" "$log")" -eq 2 ] || fail "F7 opened the dialog again after the write"
"$(dirname "$0")/../e2e/close_window.py" "$main_window"
expect_end 10
echo "F7 wrote $(stat -c %s "$target") bytes under Wine, equal to marrowfen-render's file on Linux"

existing=$work/out/existing.wav
echo "a file of the user's" >"$existing"
start_wine_program
wait_for "render: 100" 600
press_in "$main_window" F7
choose_file 1 "$existing"
wait_for "status: WAV Writing failed :(" 30
[ "$(cat "$existing")" = "a file of the user's" ] || fail "the existing file was changed"
echo "an existing file got \"WAV Writing failed :(\" and was left as it was"
