#!/usr/bin/env bash
# Builds the Windows programs, marrowfen.exe and marrowfen-render.exe, with MinGW-w64 into
# build-windows/bin/ (statically linked: they need nothing but Windows' own DLLs), and the
# tests that run them under Wine. The Linux build comes first: its marrowfen-patch and
# marrowfen-song assemble and import the piece that the Windows programs carry.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh debian-packages.txt debian-packages-tests.txt debian-packages-windows.txt
./scripts/build.sh
cmake -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMARROWFEN_HOST_TOOLS="$PWD/build/bin" -DMARROWFEN_BENCH=OFF . > /dev/null
cmake --build build-windows
echo "Windows programs: build-windows/bin/marrowfen.exe, build-windows/bin/marrowfen-render.exe"
