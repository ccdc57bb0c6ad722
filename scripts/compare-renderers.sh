#!/usr/bin/env bash
# Two builds of the renderer give the same bytes: random pieces of every unit (cycles, voices,
# odd parameters) and the piece built into each. Run it before and after a change that must
# not change the output, with a renderer built from the commit before the change as REFERENCE.
# usage: scripts/compare-renderers.sh REFERENCE_RENDERER NEW_RENDERER [COUNT]
#   (write_random_pieces and gm.dls are taken from NEW_RENDERER's folder; COUNT defaults to 200)
set -euo pipefail
if [ $# -lt 2 ] || [ "$1" = --help ]; then
  sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'
  [ $# -ge 2 ] && exit 0 || exit 2
fi
reference=$(realpath "$1")
candidate=$(realpath "$2")
count=${3:-200}
folder=$(dirname "$candidate")
writer="$folder/write_random_pieces"
bank="$folder/gm.dls"
[ -x "$writer" ] || { echo "compare-renderers: $writer not found (build the tests)" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/marrowfen-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$writer" "$work" "$count"
different=0
for n in $(seq 1 "$count"); do
  piece=(--patch "$work/piece-$n.patch" --song "$work/piece-$n.song" --bank "$bank")
  "$reference" "${piece[@]}" -o "$work/reference.wav" 2> /dev/null
  "$candidate" "${piece[@]}" -o "$work/candidate.wav" 2> /dev/null
  if ! cmp -s "$work/reference.wav" "$work/candidate.wav"; then
    echo "random piece $n: the renderers differ ($work/piece-$n.patch)" >&2
    different=$((different + 1))
  fi
  printf '\r%d of %d random pieces compared' "$n" "$count" >&2
done
echo >&2
"$reference" --bank "$bank" -o "$work/reference.wav" 2> /dev/null
"$candidate" --bank "$bank" -o "$work/candidate.wav" 2> /dev/null
if ! cmp -s "$work/reference.wav" "$work/candidate.wav"; then
  echo "the built-in piece: the renderers differ" >&2
  different=$((different + 1))
fi
if [ "$different" -ne 0 ]; then
  trap - EXIT
  echo "FAIL: $different of $((count + 1)) renders differ; the pieces stay in $work" >&2
  exit 1
fi
echo "$count random pieces and the built-in piece render to the same bytes"
