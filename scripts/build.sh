#!/usr/bin/env bash
# Configures and builds the release tree in build/: the programs and the sample bank gm.dls
# (made from Debian's TimGM6mb SoundFont) in build/bin/.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo . > /dev/null
cmake --build build
