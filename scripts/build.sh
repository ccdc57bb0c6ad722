#!/usr/bin/env bash
# Configures and builds the release tree in build/: the programs and the sample bank gm.dls
# (made from Debian's TimGM6mb SoundFont) in build/bin/.
#   --programs  only those: no tests, no benchmarks (what run.sh needs)
#   --all       the tests and benchmarks too (what test.sh needs)
# Without either, build/ keeps what it was configured with (everything, the first time).
set -euo pipefail
cd "$(dirname "$0")/.."
options=()
case "${1:-}" in
  --programs) options=(-DMARROWFEN_TESTS=OFF -DMARROWFEN_BENCH=OFF) ;;
  --all) options=(-DMARROWFEN_TESTS=ON -DMARROWFEN_BENCH=ON) ;;
  "") ;;
  *) echo "usage: scripts/build.sh [--programs | --all]" >&2; exit 2 ;;
esac
cmake -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" . > /dev/null
cmake --build build
