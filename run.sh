#!/usr/bin/env bash
# Installs what is missing, builds, and runs the two programs.
#
# On a desktop session (DISPLAY or WAYLAND_DISPLAY set) it starts VANTLE Falve
# and VANTLE Brindel against the local VANTLE server, or against the stand-in
# server from stand-ins/ when nothing answers on the port. Without a display it
# does what can be shown headless and says where the results are.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/install-deps"
"$root/scripts/build" >/dev/null
build=${VANTLE_BUILD_DIR:-$root/build}
falve="$build/VantleFalve/shell/vantle-falve"
brindel="$build/palette/shell/vantle-brindel"

port=${VANTLE_PORT:-4329}
runtime=${VANTLE_RUNTIME_DIR:-$HOME/.local/share/vantle}

server_answers() {
  python3 - "$port" <<'PY'
import socket, sys
s = socket.socket()
s.settimeout(0.5)
try:
    s.connect(("127.0.0.1", int(sys.argv[1])))
except OSError:
    sys.exit(1)
PY
}

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  out="$root/out"
  mkdir -p "$out"
  echo "No display: showing what runs headless."
  "$brindel" --self-test
  for appearance in light dark; do
    "$falve" --render-preview "$out/picker-$appearance.png" --appearance "$appearance" || true
    "$falve" --render-decision-preview "$out/decision-$appearance.png" --appearance "$appearance" || true
  done
  "$falve" --render-connections-preview "$out/connections.png" || true
  echo "Offscreen renders are in $out/"
  exit 0
fi

stand_in_pid=""
cleanup() { [ -n "$stand_in_pid" ] && kill "$stand_in_pid" 2>/dev/null || true; }
trap cleanup EXIT

if ! server_answers; then
  echo "No VANTLE server on port $port: starting the stand-in server (runtime dir $runtime)."
  python3 "$root/stand-ins/vantle_server.py" --port "$port" --runtime-dir "$runtime" &
  stand_in_pid=$!
  for _ in $(seq 1 50); do server_answers && break; sleep 0.1; done
fi

export VANTLE_PORT="$port" VANTLE_RUNTIME_DIR="$runtime"
"$brindel" &
brindel_pid=$!
"$falve"
kill "$brindel_pid" 2>/dev/null || true
