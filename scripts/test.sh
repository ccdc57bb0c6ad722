#!/usr/bin/env bash
# Sets up everything and runs every test: the include layers and the engine's lack of writable
# globals, the unit and end-to-end tests with the conformance cases, the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, the threaded tests under ThreadSanitizer, the
# Windows build's tests under Wine, and each fuzz target for a short while (FUZZ_SECONDS,
# default 20).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh debian-packages.txt debian-packages-windows.txt debian-packages-tests.txt
jobs=$(nproc)

echo "== layers and engine state"
./scripts/check-layers.sh

echo "== build"
./scripts/build.sh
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
  build-tsan/bin/marrowfen_tests --gtest_filter='TwoEngines.*:Shell.*:ShellScript.*:PlaybackTest.*:WavExport.*'

echo "== the Windows build, tested under Wine"
./scripts/build-windows.sh
ctest --test-dir build-windows --output-on-failure -j "$jobs"
WINEPREFIX="$PWD/build-windows/wine-prefix" wineserver -k 2>/dev/null || true  # Wine's server for the tests

echo "== fuzz targets"
CC=clang CXX=clang++ cmake -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMARROWFEN_FUZZ=ON \
  -DMARROWFEN_TESTS=OFF -DMARROWFEN_BENCH=OFF . > /dev/null
cmake --build build-fuzz
# Seeds: the piece's own files, so the fuzzers start from inputs the checkers accept.
mkdir -p build-fuzz/corpus/fuzz_patch_reader build-fuzz/corpus/fuzz_song_reader build-fuzz/corpus/fuzz_patch_text
cp build/data/marrowfen.patch build-fuzz/corpus/fuzz_patch_reader/piece.patch
cp data/marrowfen.txt build-fuzz/corpus/fuzz_patch_text/piece.txt
cp build/data/marrowfen.patch build-fuzz/corpus/fuzz_patch_text/piece.patch
cp build/data/marrowfen.song build-fuzz/corpus/fuzz_song_reader/piece.song
python3 fuzz/make_seeds.py build-fuzz/corpus
cp build/data/marrowfen.mid build-fuzz/corpus/fuzz_midi_reader/piece.mid
for target in build-fuzz/bin/fuzz_*; do
  name=$(basename "$target")
  corpus=build-fuzz/corpus/$name
  mkdir -p "$corpus"
  echo "-- $name"
  "$target" -max_total_time="${FUZZ_SECONDS:-20}" -print_final_stats=1 "$corpus" > "build-fuzz/$name.log" 2>&1 \
    || { tail -n 40 "build-fuzz/$name.log"; exit 1; }
  grep -E 'stat::number_of_executed_units' "build-fuzz/$name.log" || true
done
echo "== all tests passed"
