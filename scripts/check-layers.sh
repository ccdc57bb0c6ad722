#!/usr/bin/env bash
# Fails when an include runs upward. Each folder includes only its own files and those of lower
# ranks:
#   0 core/       the Node record, stereo arithmetic, kernels and constants, node memory,
#                 graph building, the engine record, the voice record
#   1 units/      one file per unit family        (units/ and voices/ never include each other)
#   1 voices/     the Instrument, VoiceParameter, ControllerInput
#   2 sequencer/  song decoding and scanning, routing, channel strips
#   3 engine/     the catalogue, start-up and shutdown, the render loop, the patch checker
#   4 data/       the embedded piece
#   5 app/        the shell and the platform layer
#   6 tools/      the programs around the engine and their library (assembler, importer)
#   7 plugin/     the LV2 instrument, which assembles patch texts and maps MIDI as the tools do
# tests/, bench/ and fuzz/ may include anything.
set -euo pipefail
cd "$(dirname "$0")/.."

rank() {
  case "$1" in
    core) echo 0 ;; units | voices) echo 1 ;; sequencer) echo 2 ;; engine) echo 3 ;;
    data) echo 4 ;; app) echo 5 ;; tools) echo 6 ;; plugin) echo 7 ;; *) echo "" ;;
  esac
}

status=0
for folder in core units voices sequencer engine data app tools plugin; do
  [ -d "$folder" ] || continue
  own=$(rank "$folder")
  while IFS=: read -r file line text; do
    target=$(sed -E 's/.*#include "([a-z_]+)\/.*/\1/' <<< "$text")
    theirs=$(rank "$target")
    [ -n "$theirs" ] || continue
    if [ "$target" != "$folder" ] && { [ "$theirs" -gt "$own" ] || [ "$theirs" -eq "$own" ]; }; then
      echo "$file:$line: $folder/ (rank $own) includes $target/ (rank $theirs): $text" >&2
      status=1
    fi
  done < <(grep -rn --include='*.h' --include='*.cpp' -E '^\s*#\s*include "[a-z_]+/' "$folder" || true)
done
if [ "$status" -eq 0 ]; then echo "layers: every include runs downward"; fi
exit "$status"
