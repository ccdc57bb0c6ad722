#!/usr/bin/env bash
# F6 in the real Win32 window under Wine, with ALSA's default device (which Wine's audio
# driver plays to) routed to a file by an asoundrc of the test's own: playback starts no
# earlier than eight seconds after start-up and closing the window while it plays ends the
# program; the sounding frames played are the piece's, in order, and the playback bar goes from
# 0 to 100.
# Usage: e2e_f6.sh MARROWFEN.exe MARROWFEN_RENDER BANK.dls
source "$(dirname "$0")/e2e_lib.sh"

route_audio_to_file
start_xvfb
make_prefix

# F6 at once: playback waits out the head start; closing the window while it plays ends it.
start_wine_program
press_in "$main_window" F6
wait_for "status: Still precalculating..." 30
wait_for "status: Playing..." 60
playing_ms=$(sed -n 's/^\[ *\([0-9]*\) ms\] status: Playing\.\.\./\1/p' "$log")
[ "$playing_ms" -ge 8000 ] || fail "playback started $playing_ms ms after start-up, before 8 s"
wait_for "playback: " 30
"$(dirname "$0")/../e2e/close_window.py" "$main_window"
expect_end 10
echo "F6 right after start-up played from $playing_ms ms on; closing the window during playback ended the program"

# F6 once the whole piece is rendered, so that every frame played is a rendered one however
# slowly the render went: the device gets the piece's frames in order.
rm -f "$played"
start_wine_program
wait_for "render: 100" 600
press_in "$main_window" F6
wait_for "status: Playing..." 30
wait_for "playback: 100" 900  # the piece's length in real time, and more
progress=$(trace_of playback | tr '\n' ' ')
[ "$(trace_of playback | head -n 1)" = 0 ] || fail "the first playback progress is not 0: $progress"
trace_of playback | sort -n -c || fail "playback progress went backwards: $progress"
grep -qF "status: Cannot open" "$log" && fail "the audio device did not open"

render_reference "$work/render.wav"
# The piece's frames: the WAV data without its silent tail of 22,050 frames. Wine's audio
# driver feeds the device silence whenever the wave-out queue runs dry, and after the last
# frame while it drains, so the sounding frames are compared: the piece's, in order, and
# nothing else.
song_bytes=$(($(stat -c %s "$work/render.wav") - 44 - 22050 * 8))
played_bytes=$(stat -c %s "$played")
[ "$played_bytes" -ge "$song_bytes" ] || fail "played $played_bytes bytes, fewer than the piece's $song_bytes"
head -c $((44 + song_bytes)) "$work/render.wav" | tail -c "$song_bytes" >"$work/song.raw"
compared=$("$(dirname "$0")/same_sounding_frames.py" "$work/song.raw" "$played" 2>&1) \
  || fail "the frames played are not the piece's frames in order: $compared"
echo "F6 played the piece's $((song_bytes / 8)) frames: $compared; progress $progress"
