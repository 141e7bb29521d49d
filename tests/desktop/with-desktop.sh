#!/usr/bin/env bash
# Runs one command inside a private desktop: an Xvfb display, a D-Bus session
# bus and the accessibility (AT-SPI) bus. Everything started here, and anything
# the command leaves behind in this session, is ended when the command ends,
# fails or overruns its time.
#
#   with-desktop.sh <command> [args...]
#   VANTLE_DESKTOP_TIMEOUT  seconds the whole run may take (default 100): CTest's
#                           TIMEOUT of the test, which cmake passes here. The
#                           command gets what the start left of it, less 10 s for
#                           the clean-up, so that an overrun is ended here, every
#                           process of the session with it, before CTest kills.
#   VANTLE_DESKTOP_WM       a window manager to run first, e.g. "openbox --sm-disable"
#                           (default: none, windows are not managed)
set -uo pipefail

# Run in a session of our own so that cleanup can reach every descendant.
if [ -z "${VANTLE_DESKTOP_SESSION:-}" ]; then
  export VANTLE_DESKTOP_SESSION=$$
  exec setsid -w "$0" "$@"
fi

[ $# -ge 1 ] || { echo "usage: with-desktop.sh command [args...]" >&2; exit 2; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/vantle-desktop-XXXXXX")
chmod 700 "$dir"
mkdir -m 700 "$dir/runtime"

# Every process of this session that still runs, but this shell and pgrep
# (and their other ancestors). A zombie has ended already and is left out:
# counting it, or a pipeline of our own, kept the wait below going to its end.
session_processes() {
  pgrep -s 0 -A -r R,S,D,T,t 2>/dev/null
}

# Keeps in $pids those that still run, without starting a process: pgrep
# alone can take a good part of a second on a loaded machine.
still_running() {
  local p stat rest=""
  for p in $pids; do
    { read -r stat <"/proc/$p/stat"; } 2>/dev/null || continue
    stat=${stat##*) }
    [ "${stat%% *}" = Z ] || rest+="$p "
  done
  pids=$rest
}

now_us() { echo "${EPOCHREALTIME/[.,]/}"; }

cleanup() {
  local rc=$?
  trap - EXIT INT TERM
  local pids until
  pids=$(session_processes)
  if [ -n "$pids" ]; then
    kill -TERM $pids 2>/dev/null
    kill -CONT $pids 2>/dev/null # a stopped process acts on its TERM only when it runs
    until=$(( $(now_us) + 2000000 ))
    while still_running; [ -n "$pids" ] && [ "$(now_us)" -lt "$until" ]; do
      sleep 0.02
    done
    # What is left after 2 s is killed, as is anything started meanwhile.
    for _ in 1 2 3 4 5; do
      pids=$(session_processes)
      [ -z "$pids" ] && break
      kill -KILL $pids 2>/dev/null
      sleep 0.05
    done
    [ -n "$pids" ] && echo "with-desktop: processes left running:" $pids >&2
  fi
  rm -rf "$dir"
  exit $rc
}
trap cleanup EXIT
trap 'exit 143' INT TERM

export XDG_RUNTIME_DIR="$dir/runtime"
unset WAYLAND_DISPLAY

# X display
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp -noreset 5>"$dir/display" 2>"$dir/xvfb.log" &
for _ in $(seq 1 100); do
  [ -s "$dir/display" ] && break
  sleep 0.05
done
if [ ! -s "$dir/display" ]; then
  echo "with-desktop: Xvfb did not start" >&2; cat "$dir/xvfb.log" >&2; exit 1
fi
export DISPLAY=":$(tr -d '[:space:]' < "$dir/display")"

# Session bus
dbus-daemon --session --nofork --nopidfile --address="unix:path=$dir/bus" >/dev/null 2>"$dir/dbus.log" &
for _ in $(seq 1 100); do
  [ -S "$dir/bus" ] && break
  sleep 0.05
done
[ -S "$dir/bus" ] || { echo "with-desktop: session bus did not start" >&2; exit 1; }
export DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus"

# Accessibility bus
launcher=""
for p in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
  [ -x "$p" ] && { launcher=$p; break; }
done
if [ -n "$launcher" ]; then
  "$launcher" --launch-immediately >/dev/null 2>"$dir/atspi.log" &
  for _ in $(seq 1 100); do
    if dbus-send --session --dest=org.a11y.Bus --print-reply /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1; then
      break
    fi
    sleep 0.05
  done
fi

# Window manager, when asked for: started before the command, which then
# finds it in place as on a real desktop.
if [ -n "${VANTLE_DESKTOP_WM:-}" ]; then
  read -r -a wm <<<"$VANTLE_DESKTOP_WM"
  "${wm[@]}" >/dev/null 2>"$dir/wm.log" &
  for _ in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
  done
  if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
    echo "with-desktop: the window manager ${wm[0]} did not start" >&2; cat "$dir/wm.log" >&2; exit 1
  fi
fi

export QT_QPA_PLATFORM=xcb
limit=$(( ${VANTLE_DESKTOP_TIMEOUT:-100} - 10 - SECONDS ))
((limit >= 1)) || limit=1
timeout --kill-after=5 "$limit" "$@"
