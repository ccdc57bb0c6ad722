#!/usr/bin/env bash
# Draws docs/spectrogram.png, the picture of the piece in the README: the spectrogram of the
# rendered piece (sox) under a strip that names its sections, and prints the figures the
# README quotes: marrowfen-render's --stats, and the loudness as ffmpeg's EBU R 128 meter
# reads the same WAV file.
# Usage: scripts/spectrogram.sh [PIECE.wav [OUT.png]]
#   without PIECE.wav the piece built into build/bin/marrowfen-render is rendered first
# Needs a build in build/, sox, ffmpeg and ImageMagick (scripts/debian-packages-tests.txt).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${2:-$root/docs/spectrogram.png}
for tool in sox ffmpeg convert; do
  command -v "$tool" >/dev/null || { echo "needs $tool (see scripts/debian-packages-tests.txt)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
wav=${1:-}
if [ -z "$wav" ]; then
  render=$root/build/bin/marrowfen-render
  [ -x "$render" ] || { echo "no $render: build first (scripts/build.sh)" >&2; exit 1; }
  wav=$work/piece.wav
  echo "== marrowfen-render --stats"
  "$render" --stats -o "$wav"
fi

# The sections, by bar (118 beats per minute, four beats a bar; data/compose.py).
sections="1:intro 9:build-up 25:theme 41:break 49:climax 73:outro"

echo "== ffmpeg ebur128"
ffmpeg -nostats -hide_banner -i "$wav" -filter_complex ebur128=peak=true -f null - 2>"$work/ebur128.log" || true
# The summary of the whole file comes last.
awk '/Summary:/ { text = "" } { text = text $0 "\n" } END { printf "%s", text }' "$work/ebur128.log" | tail -n +2
# Each section's short-term loudness (3 s windows, every 0.1 s, those wholly inside the
# section), from the meter's log: the median and the loudest moment.
echo "  Short-term loudness by section (median, loudest):"
awk -v sections="$sections" '
  BEGIN { n = split(sections, list, " ")
          for (i = 1; i <= n; i++) { split(list[i], f, ":"); start[i] = (f[1] - 1) * 240 / 118; name[i] = f[2] } }
  / t: / { t = $0; sub(/.* t: */, "", t); t += 0
           s = $0; sub(/.* S: */, "", s); s += 0
           if (s < -70) next   # silence
           # Only windows wholly inside one section count.
           i = n; while (i > 1 && t < start[i]) i--
           if (t < start[i] + 3) next
           count[i]++; value[i, count[i]] = s; if (count[i] == 1 || s > loudest[i]) loudest[i] = s }
  END { for (i = 1; i <= n; i++) {
          if (!count[i]) continue
          m = count[i]; for (a = 1; a <= m; a++) sorted[a] = value[i, a]
          for (a = 2; a <= m; a++) { v = sorted[a]; b = a - 1; while (b > 0 && sorted[b] > v) { sorted[b + 1] = sorted[b]; b-- } sorted[b + 1] = v }
          printf "    %-9s %6.1f LUFS  %6.1f LUFS\n", name[i], sorted[int((m + 1) / 2)], loudest[i] } }' "$work/ebur128.log"

width=1600
height=480
seconds=$(soxi -V1 -D "$wav")

# The spectrogram alone (-r: no axes), both channels mixed, 85 dB of range.
sox -V1 "$wav" -n remix 1,2 spectrogram -r -x "$width" -y "$height" -z 85 -o "$work/plot.png"

# A strip of section names above it, a line at each section's start, and a time scale below.
lines=() labels=()
for entry in $sections; do
  bar=${entry%%:*} name=${entry#*:}
  x=$(awk -v b="$bar" -v s="$seconds" -v w="$width" 'BEGIN { printf "%d", (b - 1) * 240 / 118 / s * w }')
  lines+=(-draw "line $x,4 $x,$((height + 30))")
  labels+=(-draw "text $((x + 5)),20 '$name'")
done
for t in $(seq 0 30 $((${seconds%.*} - 10))); do
  x=$(awk -v t="$t" -v s="$seconds" -v w="$width" 'BEGIN { printf "%d", t / s * w }')
  lines+=(-draw "line $x,$((height + 30)) $x,$((height + 37))")
  labels+=(-draw "text $((x + 3)),$((height + 52)) '$((t / 60)):$(printf %02d $((t % 60)))'")
done
convert -size "${width}x$((height + 80))" xc:black \
  "$work/plot.png" -geometry "+0+30" -composite \
  -stroke '#c0c0c0' -strokewidth 1 "${lines[@]}" \
  -stroke none -fill '#e8e8e8' -font DejaVu-Sans -pointsize 15 "${labels[@]}" \
  -draw "text $((width - 290)),$((height + 74)) 'Marrowfen by quillon, 0 to 22 kHz'" \
  "$work/spectrogram.png"
mv "$work/spectrogram.png" "$out"
echo "wrote $out"
