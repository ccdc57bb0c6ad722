#!/usr/bin/env bash
# Builds the Windows program and runs it under Wine. The program plays its sample-based
# sounds from the system's General MIDI bank, C:\windows\system32\drivers\gm.dls: Wine has
# none, so the Linux build's gm.dls is put there unless the prefix already holds one. The
# prefix is $WINEPREFIX if set, otherwise build-windows/wine-run.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build-windows.sh
export WINEPREFIX=${WINEPREFIX:-$PWD/build-windows/wine-run}
export WINEDEBUG=${WINEDEBUG:--all}
[ -d "$WINEPREFIX" ] || WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i  # no offer of Mono or Gecko
drivers=$WINEPREFIX/drive_c/windows/system32/drivers
mkdir -p "$drivers"
[ -e "$drivers/gm.dls" ] || cp build/bin/gm.dls "$drivers/gm.dls"
exec wine build-windows/bin/marrowfen.exe
