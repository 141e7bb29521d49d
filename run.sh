#!/usr/bin/env bash
# Installs what is missing, builds the two programs, and runs them.
#
# On a desktop session (DISPLAY set; a Wayland session through XWayland) it
# starts VANTLE Brindel and VANTLE Falve against the VANTLE server on
# VANTLE_PORT (default 4329), or against the stand-in server of stand-ins/
# when nothing answers there, and says how to use and stop them. Without a
# display it runs what works headless and says where the results are.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)

# An empty VANTLE_PORT is a value, as the programs take it: not a port number.
port=${VANTLE_PORT-4329}

# The same rule as the programs: ASCII digits, 1 to 65535.
if ! [[ $port =~ ^[0-9]{1,10}$ ]] || ((10#$port < 1 || 10#$port > 65535)); then
  echo "run.sh: VANTLE_PORT must be a port number from 1 to 65535, not '$port'." >&2
  exit 2
fi
port=$((10#$port))

# Without HOME (or with a relative one) the home folder is the account's in
# the password database, as the programs take it; the build and the programs
# then share it. An account without one is left to the programs to refuse.
if [[ ${HOME-} != /* ]]; then
  account_home=$(getent passwd "$(id -u)" | cut -d: -f6) || account_home=""
  if [[ $account_home == /* ]]; then
    export HOME="$account_home"
  fi
fi

"$root/scripts/install-deps"
VANTLE_BUILD_TARGETS="vantle-falve vantle-brindel" "$root/scripts/build"
build=${VANTLE_BUILD_DIR:-$root/build}
falve="$build/VantleFalve/shell/vantle-falve"
brindel="$build/palette/app/vantle-brindel"

if [ -z "${DISPLAY:-}" ]; then
  out="$root/out"
  mkdir -p "$out" 2>/dev/null || true # a folder that cannot be made fails each render with its line
  if [ -n "${WAYLAND_DISPLAY:-}" ]; then
    echo "This Wayland session has no XWayland (DISPLAY is not set); the programs need it."
  fi
  echo "No display: showing what runs headless."
  "$brindel" --self-test
  renders=0
  failed=0
  render() { # render SWITCH PATH [OPTION VALUE]; each failure says its own line
    renders=$((renders + 1))
    "$falve" "$@" || failed=$((failed + 1))
  }
  for appearance in light dark; do
    render --render-preview "$out/picker-$appearance.png" --appearance "$appearance"
    render --render-decision-preview "$out/decision-$appearance.png" --appearance "$appearance"
    render --render-activity-preview "$out/activity-$appearance.png" --appearance "$appearance"
  done
  for fixture in empty offline verdict finished; do
    render --render-activity-preview "$out/activity-$fixture.png" --fixture "$fixture"
  done
  render --render-connections-preview "$out/connections.png"
  if [ "$failed" -gt 0 ]; then
    if [ "$failed" -lt "$renders" ]; then
      echo "$failed of $renders offscreen renders failed (the lines above say why); the others are in $out/." >&2
    else
      echo "All $renders offscreen renders failed (the lines above say why)." >&2
    fi
    exit 1
  fi
  echo "Offscreen renders are in $out/."
  exit 0
fi

# Something listening on 127.0.0.1:$port.
server_answers() {
  timeout 2 bash -c 'exec 3<>"/dev/tcp/127.0.0.1/$1"' _ "$port" 2>/dev/null
}

children=()
run_logs=()
cleanup() {
  for pid in "${children[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -f "${run_logs[@]}"
}
trap cleanup EXIT
# Ctrl+C (or a TERM): say so, stop what this script started (the EXIT trap)
# and end with 130, the status of a program ended by Ctrl+C.
trap 'trap - INT TERM; echo; echo "Stopping…"; exit 130' INT TERM

# The programs end when this script ends, however it ends (a kill -9
# included, which no trap sees): the kernel sends them a TERM when their
# parent, this script, is gone. Their copies to the log files then end with
# their output.
with_parent=()
if command -v setpriv >/dev/null; then
  with_parent=(setpriv --pdeathsig TERM --)
fi

logs="$build/logs"
mkdir -p "$logs"
stand_in_log=""
if server_answers; then
  echo "Using the VANTLE server on port $port."
else
  # The stand-in's token goes into a runtime folder of this run, never into
  # the real server's (~/.local/share/vantle), unless VANTLE_RUNTIME_DIR
  # names one; its log is kept beside the programs' logs.
  if [ -n "${VANTLE_RUNTIME_DIR:-}" ]; then
    runtime=$VANTLE_RUNTIME_DIR
    mkdir -p "$runtime"
    chmod 700 "$runtime"
    own_runtime=""
  else
    base=${TMPDIR:-/tmp}
    if [[ ${XDG_RUNTIME_DIR:-} == /* ]] && [ -d "$XDG_RUNTIME_DIR" ] && [ -w "$XDG_RUNTIME_DIR" ]; then
      base=$XDG_RUNTIME_DIR
    fi
    runtime=$(mktemp -d "$base/vantle-run.XXXXXX")
    own_runtime=$runtime
  fi
  echo "No VANTLE server on port $port: starting the stand-in server (runtime directory $runtime)."
  stand_in_log="$logs/stand-in-server.log"
  # It stops by itself should this script be killed; its runtime folder of
  # this run goes with it.
  (
    python3 "$root/stand-ins/vantle_server.py" --port "$port" --runtime-dir "$runtime" --exit-with $$ \
      >"$stand_in_log" 2>&1 &
    server=$!
    trap 'kill "$server" 2>/dev/null || true' INT TERM
    while kill -0 "$server" 2>/dev/null; do wait "$server" 2>/dev/null || true; done
    if [ -n "$own_runtime" ]; then rm -rf -- "$own_runtime"; fi
  ) &
  children+=($!)
  for _ in $(seq 1 150); do
    server_answers && break
    if ! kill -0 "${children[-1]}" 2>/dev/null; then
      echo "The stand-in server did not start; its log ($stand_in_log) ends with:" >&2
      tail -n 5 "$stand_in_log" >&2
      exit 1
    fi
    sleep 0.1
  done
  export VANTLE_RUNTIME_DIR="$runtime"
fi

export VANTLE_PORT="$port"
# Each program writes to this terminal and to a log file of this run. A
# program that is already running keeps its log: the lines go to a file of
# this run first, which becomes the program's log only when this run started
# the program (see keep_log below).
brindel_log="$logs/vantle-brindel.log"
falve_log="$logs/vantle-falve.log"
brindel_run_log="$logs/.vantle-brindel.$$.log"
falve_run_log="$logs/.vantle-falve.$$.log"
run_logs=("$brindel_run_log" "$falve_run_log")
: >"$brindel_run_log"
: >"$falve_run_log"
# The palette runs from a development bundle whose resources are the stand-ins
# of the main app's scripts (agent inbox, agent runner, bridge, context packet).
brindel=$("$root/stand-ins/brindel-demo-bundle" "$build/demo" "$build")
# The copies to the log files outlive a Ctrl+C, so that the programs' last
# lines are kept and no write of theirs meets a closed pipe.
log_to() { trap '' INT; exec tee -a "$1"; }
"${with_parent[@]}" "$brindel" > >(log_to "$brindel_run_log") 2> >(log_to "$brindel_run_log" >&2) &
brindel_pid=$!
children+=("$brindel_pid")
"${with_parent[@]}" "$falve" > >(log_to "$falve_run_log") 2> >(log_to "$falve_run_log" >&2) &
falve_pid=$!
children+=("$falve_pid")

brindel_running=1
falve_running=1
# Says how a program that ended has ended; its status is the function's.
report_end() { # report_end NAME PID LOG HOW-A-RELAUNCH-ENDS
  local code=0
  wait "$2" 2>/dev/null || code=$?
  if [ "$code" -eq 0 ]; then
    echo "$1 $4"
  else
    echo "$1 ended with status $code; see the lines above or its log, $3." >&2
  fi
  return "$code"
}

# The lines of this run become the program's log (the copy to the file goes
# on writing into it); a hand-off leaves the running program's log alone.
keep_log() { # keep_log RUN-LOG LOG
  mv -f "$1" "$2"
}

# A program that is already running takes this launch over (Falve shows its
# Activity window, Brindel its palette) and this copy ends at once with
# status 0. Both are looked at a moment after the start.
sleep 2
status=0
if ! kill -0 "$brindel_pid" 2>/dev/null; then
  brindel_running=0
  if report_end "VANTLE Brindel" "$brindel_pid" "$brindel_log" \
    "was already running; it shows its palette now."; then
    rm -f "$brindel_run_log"
  else
    status=$?
    keep_log "$brindel_run_log" "$brindel_log"
  fi
else
  keep_log "$brindel_run_log" "$brindel_log"
fi
if ! kill -0 "$falve_pid" 2>/dev/null; then
  falve_running=0
  if report_end "VANTLE Falve" "$falve_pid" "$falve_log" \
    "was already running; it shows its Activity window now."; then
    rm -f "$falve_run_log"
  else
    status=$?
    keep_log "$falve_run_log" "$falve_log"
  fi
else
  keep_log "$falve_run_log" "$falve_log"
fi
if [ "$brindel_running" -eq 0 ] && [ "$falve_running" -eq 0 ]; then
  exit "$status"
fi

# A program's path as the user may type it here: relative to the current
# folder when it lies inside it.
shown_path() {
  case $1 in
  "$PWD"/*) echo "${1#"$PWD"/}" ;;
  *) echo "$1" ;;
  esac
}

echo
if [ "$falve_running" -eq 1 ]; then
  cat <<EOF
VANTLE Falve is running.
  Super+Alt+J or Ctrl+Alt+J   open the project picker (type to filter,
                              Left/Right choose the AI, Return hands the
                              project off, Escape closes)
  tray item (a purple V)      in the panel's system tray or notification area;
                              left-click it for the Activity popover,
                              right-click it for its menu ("Open project
                              picker", the hot-key lines, "Decisions",
                              "Connections…", "Quit")
  without a tray              the picker still opens with its keys, and starting
                              it again shows the Activity window:
                              $(shown_path "$falve")
EOF
fi
if [ "$brindel_running" -eq 1 ]; then
  cat <<EOF
VANTLE Brindel is running with a tray item of its own.
  Ctrl+Alt+Space              with text selected in another application: hand it
                              to the remembered destination, or open the palette
                              to choose one
  Ctrl+Alt+BackSpace          bring the destination's text back after the
                              selection, and return to the source window
  palette                     "Choose destination…" in its tray menu, or start
                              it again:
                              $(shown_path "$brindel")
EOF
fi
cat <<EOF

Stop: Ctrl+C here stops everything this script started. "Quit" in a tray menu
  (Ctrl+Q while the menu is open) ends that program; this script ends with
  the last.
Logs: failures are written here, one line each, and kept in $logs/
  (for more, start with QT_LOGGING_RULES='vantle.*.debug=true' ./run.sh).
EOF
if [ -n "$stand_in_log" ]; then
  echo "  The stand-in server logs to $stand_in_log."
fi
echo

# Until both programs have ended ("Quit" in their menus, or a signal).
while [ "$brindel_running" -eq 1 ] || [ "$falve_running" -eq 1 ]; do
  sleep 0.5
  if [ "$brindel_running" -eq 1 ] && ! kill -0 "$brindel_pid" 2>/dev/null; then
    brindel_running=0
    report_end "VANTLE Brindel" "$brindel_pid" "$brindel_log" "has quit." || status=$?
  fi
  if [ "$falve_running" -eq 1 ] && ! kill -0 "$falve_pid" 2>/dev/null; then
    falve_running=0
    report_end "VANTLE Falve" "$falve_pid" "$falve_log" "has quit." || status=$?
  fi
done
if [ -n "$stand_in_log" ]; then
  echo "Both programs have ended; stopping the stand-in server."
else
  echo "Both programs have ended."
fi
exit "$status"
