#!/usr/bin/env bash
# Sets up everything and runs every test: the include layers and the engine's lack of writable
# globals, the unit and end-to-end tests with the conformance cases, the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, the threaded tests under ThreadSanitizer, the
# Windows build's tests under Wine, and each fuzz target for a short while (FUZZ_SECONDS,
# default 20).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh debian-packages.txt debian-packages-tests.txt debian-packages-windows.txt
jobs=$(nproc)

echo "== layers and engine state"
./scripts/check-layers.sh

echo "== build"
./scripts/build.sh --all
./scripts/check-engine-globals.sh build
echo "== tests"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== tests under ASan and UBSan"
cmake -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMARROWFEN_SANITIZE=ON -DMARROWFEN_BENCH=OFF . > /dev/null
cmake --build build-asan
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== threads under ThreadSanitizer: two engines at once, the shell's render, playback and window threads"
cmake -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMARROWFEN_SANITIZE_THREAD=ON -DMARROWFEN_BENCH=OFF . > /dev/null
cmake --build build-tsan --target marrowfen_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  build-tsan/bin/marrowfen_tests --gtest_filter='TwoEngines.*:Shell.*:ShellScript.*:PlaybackTest.*:WavExport.*:-WavExport.TheEmbeddedPieceIsWhatTheRendererWrites'

echo "== the Windows build, tested under Wine"
./scripts/build-windows.sh
ctest --test-dir build-windows --output-on-failure -j "$jobs"
WINEPREFIX="$PWD/build-windows/wine-prefix" wineserver -k 2>/dev/null || true  # Wine's server for the tests

echo "== fuzz targets"
# A short run of each, from a corpus of its own in build-fuzz/ (scripts/fuzz.sh keeps longer
# campaigns' corpora elsewhere), replaying every input in fuzz/regressions/ first.
FUZZ_CORPORA=build-fuzz/corpus ./scripts/fuzz.sh "${FUZZ_SECONDS:-20}"
echo "== all tests passed"
