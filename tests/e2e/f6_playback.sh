#!/usr/bin/env bash
# F6 in a real window, with ALSA's default device routed to a file by an asoundrc of the
# test's own: playback starts no earlier than eight seconds after start-up, the bytes played
# are the piece's frames in order, and the playback bar goes from 0 to 100.
# Usage: f6_playback.sh MARROWFEN MARROWFEN_RENDER
source "$(dirname "$0")/lib.sh"

route_audio_to_file

start_xvfb
start_program
# The whole piece is rendered before F6, so that every frame played is a rendered one even in
# a slow (sanitized) build. The piece takes longer than the eight seconds' head start to
# render, so F6 plays at once; close.sh sees F6 wait out the head start.
wait_for "render: 100" 900
press_in "$main_window" F6
wait_for "status: Playing..." 30
playing_ms=$(sed -n 's/^\[ *\([0-9]*\) ms\] status: Playing\.\.\./\1/p' "$log")
[ "$playing_ms" -ge 8000 ] || fail "playback started $playing_ms ms after start-up, before 8 s"
wait_for "playback: 100" 600  # the piece's length in real time, and more

progress=$(trace_of playback | tr '\n' ' ')
[ "$(trace_of playback | head -n 1)" = 0 ] || fail "the first playback progress is not 0: $progress"
trace_of playback | sort -n -c || fail "playback progress went backwards: $progress"
grep -qF "status: Cannot open" "$log" && fail "the audio device did not open"

render_reference "$work/render.wav"
# The piece's frames: the WAV data without its silent tail of 22,050 frames.
song_bytes=$(($(stat -c %s "$work/render.wav") - 44 - 22050 * 8))
[ "$(stat -c %s "$played")" -eq "$song_bytes" ] || fail "played $(stat -c %s "$played") bytes, not $song_bytes"
head -c $((44 + song_bytes)) "$work/render.wav" | tail -c "$song_bytes" | cmp - "$played" \
  || fail "the bytes played are not the piece's frames in order"
echo "F6 played $((song_bytes / 8)) frames, the piece's in order; progress $progress"
