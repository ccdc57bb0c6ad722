#!/usr/bin/env bash
# Random pieces of every unit, with cycles, voices and odd parameters, render to the same
# bytes in the Windows and the Linux build.
# usage: random_pieces.sh WINE_RENDERER LINUX_RENDERER WRITE_RANDOM_PIECES BANK.dls [COUNT]
set -euo pipefail
wine_render=$1
linux_render=$2
writer=$3
bank=$4
count=${5:-40}
work=$(mktemp -d "${TMPDIR:-/tmp}/marrowfen-wine-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$writer" "$work" "$count"
for n in $(seq 1 "$count"); do
  piece=(--patch "$work/piece-$n.patch" --song "$work/piece-$n.song" --bank "$bank")
  "$linux_render" "${piece[@]}" -o "$work/linux-$n.wav"
  "$wine_render" "${piece[@]}" -o "$work/windows-$n.wav"
  if ! cmp "$work/linux-$n.wav" "$work/windows-$n.wav"; then
    echo "FAIL: random piece $n renders differently on Windows" >&2
    exit 1
  fi
  # -o - gives standard output the same bytes: binary, no line end translated.
  if [ "$n" -eq 1 ]; then
    "$wine_render" "${piece[@]}" -o - > "$work/stdout-$n.wav"
    cmp "$work/linux-$n.wav" "$work/stdout-$n.wav" || { echo "FAIL: -o - writes other bytes" >&2; exit 1; }
  fi
  rm -f "$work/linux-$n.wav" "$work/windows-$n.wav" "$work/stdout-$n.wav"
done
echo "$count random pieces render to the same bytes"
