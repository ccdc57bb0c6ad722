# Shared by the end-to-end tests: a private X server (Xvfb), the program started under it
# with its trace on, waiting for trace lines, and real key presses through xdotool.
# Every process started here is ended by its own id when the test exits.
set -euo pipefail

MARROWFEN=$1
MARROWFEN_RENDER=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/marrowfen-e2e-XXXXXX")
log=$work/trace.log
xvfb_pid=""
program_pid=""

cleanup() {
  set +e
  if [ -n "$program_pid" ]; then kill "$program_pid" 2>/dev/null; wait "$program_pid" 2>/dev/null; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  if [ -f "$log" ]; then
    echo "--- the program's trace:" >&2
    cat "$log" >&2
  fi
  exit 1
}

# A display of its own: Xvfb picks a free number and tells it through a pipe.
start_xvfb() {
  mkfifo "$work/displayfd"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/displayfd" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  local number
  read -r -t 30 number <"$work/displayfd" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  export DISPLAY=":$number"
}

# Routes ALSA's default device to $played (raw frames) through an asoundrc under the
# program's HOME, so playback needs no sound card.
route_audio_to_file() {
  played=$work/played.raw
  mkdir -p "$work/home"
  cat >"$work/home/.asoundrc" <<ASOUNDRC
pcm.!default {
  type file
  slave.pcm "null"
  file "$played"
  format "raw"
}
ASOUNDRC
}

# Starts the program in $work/run with HOME=$work/home; its trace goes to $log.
start_program() {
  mkdir -p "$work/home" "$work/run"
  # No session bus: nothing may start one (a dbus-daemon would outlive the test).
  (cd "$work/run" && HOME="$work/home" DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" \
    GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 MARROWFEN_TRACE=1 \
    exec "$MARROWFEN" 2>"$log") &
  program_pid=$!
  wait_for "window: 500 x 350" 30
  main_window=$(xdotool search --sync --onlyvisible --name '^Marrowfen' | head -n 1)
}

# wait_for TEXT SECONDS [COUNT]: until COUNT (default 1) trace lines contain TEXT.
wait_for() {
  local text=$1 deadline=$((SECONDS + $2)) count=${3:-1}
  until [ "$(grep -cF -- "$text" "$log" 2>/dev/null)" -ge "$count" ]; do
    kill -0 "$program_pid" 2>/dev/null || fail "the program ended while waiting for \"$text\""
    [ "$SECONDS" -lt "$deadline" ] || fail "no \"$text\" within $2 s"
    sleep 0.1
  done
}

# Trace lines of one kind, without their time stamps: trace_of status
trace_of() { sed -n "s/^\[ *[0-9]* ms\] $1: //p" "$log"; }

# Real key events go to the focused window: there is no window manager to focus one, and
# GTK ignores synthetic events sent to a window directly.
press_in() {
  xdotool windowfocus --sync "$1"
  shift
  xdotool key "$@"
}

# dialog_window N: once the Nth save dialog is up, its window id.
dialog_window() {
  wait_for "dialog: open" 30 "$1"
  xdotool search --sync --onlyvisible --name '^SAV the WAV$' | head -n 1
}

# Renders the piece as marrowfen-render does, with the same HOME (the same bank search).
render_reference() {
  HOME="$work/home" "$MARROWFEN_RENDER" -o "$1" || fail "marrowfen-render failed"
}
