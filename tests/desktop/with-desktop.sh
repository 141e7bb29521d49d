#!/usr/bin/env bash
# Runs one command inside a private desktop: an Xvfb display, a D-Bus session
# bus and the accessibility (AT-SPI) bus. Everything started here, and anything
# the command leaves behind in this session, is ended when the command ends,
# fails or overruns its time.
#
#   with-desktop.sh <command> [args...]
#   VANTLE_DESKTOP_TIMEOUT  seconds the command may run (default 100)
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

cleanup() {
  local rc=$?
  trap - EXIT INT TERM
  local pids
  pids=$(pgrep -s 0 | grep -vx "$$" || true)
  if [ -n "$pids" ]; then
    kill -TERM $pids 2>/dev/null
    for _ in $(seq 1 20); do
      pids=$(pgrep -s 0 | grep -vx "$$" || true)
      [ -z "$pids" ] && break
      sleep 0.1
    done
    [ -n "$pids" ] && kill -KILL $pids 2>/dev/null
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
timeout --kill-after=5 "${VANTLE_DESKTOP_TIMEOUT:-100}" "$@"
