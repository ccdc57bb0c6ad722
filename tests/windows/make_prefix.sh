#!/usr/bin/env bash
# Makes a Wine prefix for the Windows tests (once; later runs reuse it) and puts the bank in
# its system folder, where the program looks for the system's General MIDI bank.
# usage: make_prefix.sh PREFIX BANK.dls
set -euo pipefail
prefix=$1
bank=$2
export WINEPREFIX=$prefix WINEDEBUG=-all
# No offer to install Mono or Gecko (nothing here needs .NET or HTML, and the offer is a
# dialog), no menu entries written under HOME.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
if [ ! -f "$prefix/.marrowfen-ready" ]; then
  rm -rf "$prefix"
  wineboot -i
  wineserver -w  # the prefix is complete once wineboot's processes have ended
  touch "$prefix/.marrowfen-ready"
fi
drivers=$prefix/drive_c/windows/system32/drivers
mkdir -p "$drivers"
cp "$bank" "$drivers/gm.dls"
# A server that outlives each program by a minute: with Wine's default of three seconds, a
# test's next program could connect just as the server was leaving ("recvmsg: Connection
# reset by peer"). It is left alone if one is running already.
wineserver -p60 </dev/null >/dev/null 2>&1 || true
echo "Wine prefix $prefix ready; C:\\windows\\system32\\drivers\\gm.dls is $bank"
