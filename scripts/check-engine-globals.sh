#!/usr/bin/env bash
# Fails when an object file of the engine (core/, units/, voices/, sequencer/, engine/) holds
# writable data: all of a render's state lives in its Engine record, so that several engines run
# at once. Read-only tables (.rodata, .data.rel.ro) are fine. Allowed: the process-wide
# out-of-memory handler, and the C++ runtime's personality reference that exceptions need.
# Usage: check-engine-globals.sh [BUILD_DIR]   (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
objects=$build/CMakeFiles/marrowfen_engine.dir
allowed='processOutOfMemoryHandler|DW\.ref\.__gxx_personality_v0'
status=0
count=0
for folder in core units voices sequencer engine; do
  for source in "$folder"/*.cpp; do
    object=$objects/$source.o
    [ -f "$object" ] || { echo "$object is missing: build $build first" >&2; exit 2; }
    count=$((count + 1))
    # Symbols of writable sections: .data, .bss and their variants, but not .data.rel.ro.
    found=$(objdump -t "$object" | awk '$0 ~ / O \.(data|bss)/ && $0 !~ /\.data\.rel\.ro/ {print $NF}' |
      grep -Ev "$allowed" || true)
    if [ -n "$found" ]; then
      echo "$source: writable data: $(c++filt <<< "$found" | tr '\n' ' ')" >&2
      status=1
    fi
  done
done
if [ "$status" -eq 0 ]; then echo "engine globals: no writable data in $count object files"; fi
exit "$status"
