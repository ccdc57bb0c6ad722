#!/usr/bin/env bash
# Fuzzes every target (or the ones named) for SECONDS each (default 600), one after another
# on one core, in a clang build in build-fuzz/. The corpora grow in fuzz-corpora/ (or
# $FUZZ_CORPORA), which no build or clean removes, so a later campaign goes on where this one
# stopped. The inputs in fuzz/regressions/TARGET/ (each once a crash) are replayed first.
# A crash's input is kept as fuzz-corpora/crashes/TARGET-...; the script then fails.
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]    e.g. nice -n 19 scripts/fuzz.sh 600 fuzz_midi_reader
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
[ $# -gt 0 ] && shift
corpora=${FUZZ_CORPORA:-fuzz-corpora}

./scripts/setup.sh debian-packages.txt debian-packages-tests.txt
CC=clang CXX=clang++ cmake -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMARROWFEN_FUZZ=ON \
  -DMARROWFEN_TESTS=OFF -DMARROWFEN_BENCH=OFF . > /dev/null
cmake --build build-fuzz

# Seeds, the first time: the piece's own files, so the fuzzers start from inputs the readers accept.
seed() {  # FILE TARGET NAME
  mkdir -p "$corpora/$2"
  [ -e "$corpora/$2/$3" ] || cp "$1" "$corpora/$2/$3"
}
seed build-fuzz/data/marrowfen.patch fuzz_patch_reader piece.patch
seed build-fuzz/data/marrowfen.song fuzz_song_reader piece.song
seed build-fuzz/data/marrowfen.mid fuzz_midi_reader piece.mid
python3 fuzz/make_seeds.py "$corpora"
# The patch-text target reads patch files too: the examples' texts, assembled.
for text in "$corpora"/fuzz_patch_text/example*.txt; do
  [ -e "${text%.txt}.patch" ] || build-fuzz/bin/marrowfen-patch asm "$text" -o "${text%.txt}.patch"
done
mkdir -p "$corpora/crashes" "$corpora/logs"

targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=($(cd build-fuzz/bin && ls fuzz_*))
failed=()
for name in "${targets[@]}"; do
  corpus=$corpora/$name
  mkdir -p "$corpus"
  options=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$corpora/crashes/$name-")
  # A reader's work grows with its input, and the piece's own files are large: the text
  # and MIDI readers stay with short inputs, where they run thousands of times a second.
  case $name in
    fuzz_patch_text) options+=(-dict=build-fuzz/fuzz/patch_text.dict -max_len=2048) ;;
    fuzz_midi_reader) options+=(-max_len=4096) ;;
  esac
  regressions=()
  [ -d "fuzz/regressions/$name" ] && regressions=("fuzz/regressions/$name")
  log=$corpora/logs/$name.log
  echo "-- $name ($seconds s)"
  if ! "build-fuzz/bin/$name" "${options[@]}" "$corpus" "${regressions[@]}" > "$log" 2>&1; then
    tail -n 40 "$log"
    failed+=("$name")
  fi
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  coverage=$(grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+/[^ ]+' "$log" | tail -n 1 || true)
  echo "   ${executions:-?} executions; $coverage"
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "crashed: ${failed[*]} (inputs in $corpora/crashes/)" >&2
  exit 1
fi
