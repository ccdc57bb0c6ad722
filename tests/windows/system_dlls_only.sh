#!/usr/bin/env bash
# The Windows programs are linked statically: they import nothing but DLLs that every
# Windows has (no libstdc++, libgcc or winpthread DLL to ship beside them).
# usage: system_dlls_only.sh PROGRAM.exe...
set -euo pipefail
system_dlls="kernel32.dll user32.dll gdi32.dll comctl32.dll comdlg32.dll winmm.dll msvcrt.dll"
status=0
for exe in "$@"; do
  for dll in $(x86_64-w64-mingw32-objdump -p "$exe" | awk '/DLL Name:/ {print tolower($3)}'); do
    case " $system_dlls " in
      *" $dll "*) ;;
      *) echo "FAIL: $(basename "$exe") needs $dll, which Windows does not have" >&2; status=1 ;;
    esac
  done
done
[ $status -eq 0 ] && echo "only system DLLs: $*"
exit $status
