#!/usr/bin/env bash
# Two builds of the renderer give the same bytes: random pieces of every unit (cycles, voices,
# odd parameters) and the piece built into each. Run it before and after a change that must
# not change the output, with a renderer built from the commit before the change as REFERENCE.
# usage: scripts/compare-renderers.sh REFERENCE_RENDERER NEW_RENDERER [COUNT [FIRST]]
#   (write_random_pieces and gm.dls are taken from NEW_RENDERER's folder; COUNT pieces from
#   number FIRST on, by default 200 from 1). Renders that differ only where both have a
#   not-a-number sample (its sign or payload bits) are listed apart and do not fail, as the
#   conformance check counts them equal: a build that left the order of an addition's operands
#   to the compiler may give either operand's not-a-number.
set -euo pipefail
if [ $# -lt 2 ] || [ "$1" = --help ]; then
  sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'
  [ $# -ge 2 ] && exit 0 || exit 2
fi
reference=$(realpath "$1")
candidate=$(realpath "$2")
count=${3:-200}
first=${4:-1}
last=$((first + count - 1))
folder=$(dirname "$candidate")
writer="$folder/write_random_pieces"
bank="$folder/gm.dls"
[ -x "$writer" ] || { echo "compare-renderers: $writer not found (build the tests)" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/marrowfen-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$writer" "$work" "$last"

# Exit status 0: the same bytes; 3: the same but for not-a-number samples; 1: different.
compare() {
  cmp -s "$1" "$2" && return 0
  python3 - "$1" "$2" <<'PY'
import math, struct, sys
a, b = open(sys.argv[1], 'rb').read(), open(sys.argv[2], 'rb').read()
if len(a) != len(b) or a[:44] != b[:44]:
    sys.exit(1)
for i in range(44, len(a), 4):
    if a[i:i + 4] != b[i:i + 4]:
        x, y = struct.unpack('<f', a[i:i + 4])[0], struct.unpack('<f', b[i:i + 4])[0]
        if not (math.isnan(x) and math.isnan(y)):
            sys.exit(1)
sys.exit(3)
PY
}

different=0
nanOnly=0
check() {  # check WHAT: compares reference.wav and candidate.wav
  local status=0
  compare "$work/reference.wav" "$work/candidate.wav" || status=$?
  if [ "$status" -eq 3 ]; then
    printf '\r%s: differs only in not-a-number samples\n' "$1" >&2
    nanOnly=$((nanOnly + 1))
  elif [ "$status" -ne 0 ]; then
    printf '\r%s: the renderers differ\n' "$1" >&2
    different=$((different + 1))
  fi
}
for n in $(seq "$first" "$last"); do
  piece=(--patch "$work/piece-$n.patch" --song "$work/piece-$n.song" --bank "$bank")
  "$reference" "${piece[@]}" -o "$work/reference.wav" 2> /dev/null
  "$candidate" "${piece[@]}" -o "$work/candidate.wav" 2> /dev/null
  check "random piece $n ($work/piece-$n.patch)"
  printf '\r%d of %d random pieces compared' "$((n - first + 1))" "$count" >&2
done
echo >&2
"$reference" --bank "$bank" -o "$work/reference.wav" 2> /dev/null
"$candidate" --bank "$bank" -o "$work/candidate.wav" 2> /dev/null
check "the built-in piece"
if [ "$different" -ne 0 ] || [ "$nanOnly" -ne 0 ]; then trap - EXIT; fi
if [ "$different" -ne 0 ]; then
  echo "FAIL: $different of $((count + 1)) renders differ; the pieces stay in $work" >&2
  exit 1
fi
if [ "$nanOnly" -ne 0 ]; then
  echo "random pieces $first to $last and the built-in piece render to the same bytes, but for" \
    "not-a-number samples in $nanOnly renders (the pieces stay in $work)"
  exit 0
fi
echo "random pieces $first to $last and the built-in piece render to the same bytes"
