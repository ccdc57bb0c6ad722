#!/usr/bin/env bash
# Draws docs/marrowfen-patch.svg, the picture of the piece's synthesiser in the README: the
# patch data/marrowfen.txt as marrowfen-patch graph draws it (left to right, one cluster per
# channel, the voice templates inside their channels), rendered by Graphviz's dot.
# Usage: scripts/patch-graph.sh [PATCH [OUT.svg]]
# Needs a build in build/ and graphviz (scripts/debian-packages-tests.txt).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tool=$root/build/bin/marrowfen-patch
patch=${1:-$root/data/marrowfen.txt}
out=${2:-$root/docs/marrowfen-patch.svg}
[ -x "$tool" ] || { echo "no $tool: build first (scripts/build.sh)" >&2; exit 1; }
command -v dot >/dev/null || { echo "needs Graphviz's dot (see scripts/debian-packages-tests.txt)" >&2; exit 1; }
"$tool" graph "$patch" -o "$out"
echo "wrote $out ($(wc -c < "$out") bytes)"
