# Shared by the end-to-end tests of the Windows program: everything of tests/e2e/lib.sh
# (Xvfb, trace lines, real key presses, ALSA's default device routed to a file), with the
# program started under Wine in a throwaway prefix of the test's own, whose system folder
# holds the bank. The prefix's wineserver, and with it every Wine process, ends at exit.
# Usage in a test: source "$(dirname "$0")/e2e_lib.sh" MARROWFEN.exe MARROWFEN_RENDER BANK.dls
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"
# Absolute paths: the program runs in a folder of its own.
MARROWFEN=$(realpath "$1")
MARROWFEN_RENDER=$(realpath "$2")
BANK=$(realpath "$3")

export WINEPREFIX=$work/prefix WINEDEBUG=-all HOME=$work/home
# No offer to install Mono or Gecko (a dialog), no menu entries written under HOME.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

trap 'wineserver -k 2>/dev/null; cleanup' EXIT

# A new prefix with the bank in C:\windows\system32\drivers. Without a window manager,
# Wine gives a window the keyboard only when it takes part in X's take-focus protocol;
# without that protocol, the X focus that xdotool sets is enough.
make_prefix() {
  mkdir -p "$HOME"
  "$(dirname "${BASH_SOURCE[0]}")/make_prefix.sh" "$WINEPREFIX" "$BANK" >"$work/wineboot.log" 2>&1 \
    || fail "cannot make the Wine prefix: $(cat "$work/wineboot.log")"
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v UseTakeFocus /d N /f >/dev/null 2>&1 \
    || fail "cannot set Wine's focus mode"
}

# Starts the program under Wine in $work/run; its trace goes to $log (a fresh one each time).
start_wine_program() {
  mkdir -p "$work/run"
  : >"$log"
  (cd "$work/run" && MARROWFEN_TRACE=1 exec wine "$MARROWFEN" 2>"$log" >/dev/null) &
  program_pid=$!
  wait_for "window: 500 x 350" 60
  main_window=$(xdotool search --sync --onlyvisible --name '^Marrowfen' | head -n 1)
}

# The path as the save dialog takes it: Wine's drive Z: is the Unix root.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# choose_file N PATH: answers the Nth save dialog with PATH.
choose_file() {
  local dialog
  dialog=$(dialog_window "$1")
  press_in "$dialog" ctrl+a
  xdotool type --delay 20 "$(windows_path "$2")"
  xdotool key Return
  wait_for "dialog: " 30 $((2 * $1))
}

# The program must end by itself within SECONDS, with exit status 0.
expect_end() {
  local deadline=$((SECONDS + $1))
  while kill -0 "$program_pid" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the program still runs $1 s after its window was asked to close"
    sleep 0.1
  done
  local status=0
  wait "$program_pid" || status=$?
  program_pid=""
  [ "$status" -eq 0 ] || fail "exit status $status after closing the window"
}

render_reference() {
  "$MARROWFEN_RENDER" --bank "$BANK" -o "$1" >/dev/null 2>&1 || fail "marrowfen-render failed"
}
