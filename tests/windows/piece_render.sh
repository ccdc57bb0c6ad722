#!/usr/bin/env bash
# The Windows renderer renders the embedded piece, with the bank it finds in the system
# folder, to the bytes whose hash the Linux build's golden test holds.
# usage: piece_render.sh WINE_RENDERER GOLDEN.sha256
set -euo pipefail
render=$1
golden=$(cut -d' ' -f1 "$2")
work=$(mktemp -d "${TMPDIR:-/tmp}/marrowfen-wine-XXXXXX")
trap 'rm -rf "$work"' EXIT
start=$(date +%s)
"$render" -o "$work/piece.wav" 2>"$work/stderr.log" || { cat "$work/stderr.log" >&2; exit 1; }
got=$(sha256sum "$work/piece.wav" | cut -d' ' -f1)
echo "rendered in $(( $(date +%s) - start )) s: $got"
if [ "$got" != "$golden" ]; then
  echo "FAIL: the Windows render differs from the Linux golden render $golden" >&2
  cat "$work/stderr.log" >&2
  exit 1
fi
