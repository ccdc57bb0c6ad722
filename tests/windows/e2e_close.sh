#!/usr/bin/env bash
# Closing the Win32 window ends the program with exit status 0, whatever its threads are
# doing: right after start-up (while it renders), and while F6 waits out its head start
# (nothing is played then). Holding the mouse button in the text, which runs the text
# control's own timer, starts nothing. Without an audio device, F6 says so. Also --help and a stray argument, which need no window.
# Usage: e2e_close.sh MARROWFEN.exe MARROWFEN_RENDER BANK.dls
source "$(dirname "$0")/e2e_lib.sh"

route_audio_to_file
start_xvfb
make_prefix

usage=$(wine "$MARROWFEN" --help 2>/dev/null) || fail "--help: exit status $?"
case $usage in
  "usage: marrowfen"*"F6 plays"*) ;;
  *) fail "--help printed: $usage" ;;
esac
status=0
message=$(wine "$MARROWFEN" --bogus 2>&1 >/dev/null) || status=$?
[ "$status" -eq 2 ] || fail "a stray argument gave exit status $status, not 2"
case $message in
  *"unexpected argument --bogus"*) ;;
  *) fail "a stray argument's message: $message" ;;
esac

close_and_expect_end() {
  "$(dirname "$0")/../e2e/close_window.py" "$main_window"
  expect_end 10
  grep -qF "quit" "$log" || fail "the window's close request was not what ended the program"
}

start_wine_program
# The text control runs a timer of its own while the mouse button is held in it (to scroll
# a selection dragged past its edge); only the shell's own timer may start playback.
xdotool mousemove --window "$main_window" 250 100 mousedown 1
sleep 1
xdotool mouseup 1
sleep 0.5
[ -z "$(trace_of status)" ] || fail "holding the mouse button in the text changed the status: $(trace_of status)"
close_and_expect_end
grep -qF "render: 100" "$log" && fail "the render ended before the window was closed"

start_wine_program
press_in "$main_window" F6
wait_for "status: Still precalculating..." 30
close_and_expect_end
grep -qF "status: Playing..." "$log" && fail "playback started after the window was closed"
[ ! -e "$played" ] || fail "something was played after the window was closed"
# With ALSA's default device pointing at no card, F6 reports that the device cannot be
# opened; the window still closes.
cat >"$HOME/.asoundrc" <<'ASOUNDRC'
pcm.!default {
  type hw
  card 99
}
ASOUNDRC
start_wine_program
press_in "$main_window" F6
wait_for "status: Playing..." 60
wait_for "status: Cannot open the audio device :(" 30
reason=$(grep -F "marrowfen: playback:" "$log" || true)
close_and_expect_end

echo "--help and a stray argument answered; the program ended with status 0 on closing its window, three times"
echo "without a device F6 said so (${reason#marrowfen: playback: })"
