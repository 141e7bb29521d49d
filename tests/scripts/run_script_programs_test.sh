#!/usr/bin/env bash
# run.sh on a desktop, with stand-in programs in place of the two built ones
# and of the server: it looks at both programs a moment after the start and
# says truthfully which runs and how one that ended has ended; it says when
# one quits and ends when both have; Ctrl+C says "Stopping…", stops what it
# started and ends with 130; a kill -9 of it ends what it started too. The
# stand-in keeps its token in a runtime folder of run.sh's own. Without a
# display, failed renders are counted and fail the run.
set -uo pipefail
source_dir=${VANTLE_SOURCE_DIR:?}
tmp=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; rm -rf "$tmp"' EXIT
mkdir -p "$tmp/scripts" "$tmp/stand-ins" "$tmp/build/VantleFalve/shell" "$tmp/build/palette/app" "$tmp/runtime"
cp "$source_dir/run.sh" "$tmp/run.sh"
for script in install-deps build; do
  printf '#!/bin/sh\nexit 0\n' >"$tmp/scripts/$script"
done
# Each program does what its file says: "run" until a signal ends it (status
# 0), or "exit STATUS AFTER" (seconds). Without a display the self-test
# passes, and each render does what render.do says: "ok" writes the picture,
# "fail" fails with its line, "dark" fails the dark renders only.
for name in falve brindel; do
  cat >"$tmp/$name.program" <<EOF
#!/usr/bin/env bash
case "\$1" in
--self-test) echo PASS; exit 0 ;;
--render-*)
  read -r how <"$tmp/render.do"
  if [ "\$how" = fail ] || { [ "\$how" = dark ] && [ "\$*" != "\${*%dark}" ]; }; then
    echo "write failed: \$2" >&2; exit 1
  fi
  touch "\$2"; exit 0 ;;
esac
echo \$\$ >"$tmp/$name.pid"
echo "\${VANTLE_RUNTIME_DIR-}" >"$tmp/$name.runtime"
read -r action code after <"$tmp/$name.do"
if [ "\$action" = exit ]; then sleep "\$after"; echo "$name says goodbye" >&2; exit "\$code"; fi
trap 'echo "$name stopped" >>"$tmp/stopped"; exit 0' TERM INT
while :; do sleep 0.1; done
EOF
done
cp "$tmp/falve.program" "$tmp/build/VantleFalve/shell/vantle-falve"
cp "$tmp/brindel.program" "$tmp/build/palette/app/vantle-brindel"
printf '#!/bin/sh\necho "%s/build/palette/app/vantle-brindel"\n' "$tmp" >"$tmp/stand-ins/brindel-demo-bundle"
cat >"$tmp/stand-ins/vantle_server.py" <<EOF
import os, socket, sys, threading, time
port = int(sys.argv[sys.argv.index("--port") + 1])
runtime = sys.argv[sys.argv.index("--runtime-dir") + 1]
owner = int(sys.argv[sys.argv.index("--exit-with") + 1])
open("$tmp/server.pid", "w").write(str(os.getpid()))
open("$tmp/server.runtime", "w").write(runtime)
open(os.path.join(runtime, "token"), "w").write("t\\n")
def watch():
    while os.path.exists("/proc/%d" % owner):
        time.sleep(0.1)
    os._exit(0)
threading.Thread(target=watch, daemon=True).start()
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", port))
s.listen()
while True:
    s.accept()[0].close()
EOF
chmod +x "$tmp"/scripts/* "$tmp"/stand-ins/* "$tmp"/build/VantleFalve/shell/* "$tmp"/build/palette/app/*
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')

failures=0
fail() {
  echo "FAIL: $1" >&2
  echo "--- out:" >&2; cat "$tmp/stdout" >&2
  echo "--- err:" >&2; cat "$tmp/stderr" >&2
  failures=$((failures + 1))
}
start_run() { # start_run BRINDEL-DO FALVE-DO [env's arguments: -u NAME, then NAME=VALUE]
  echo "$1" >"$tmp/brindel.do"
  echo "$2" >"$tmp/falve.do"
  shift 2
  rm -f "$tmp/stopped" "$tmp"/*.pid "$tmp"/*.runtime
  env DISPLAY=:99 VANTLE_PORT=$port VANTLE_RUNTIME_DIR="$tmp/runtime" VANTLE_BUILD_DIR="$tmp/build" \
    env "$@" timeout 30 "$tmp/run.sh" >"$tmp/stdout" 2>"$tmp/stderr" &
  run_pid=$!
  pids+=("$run_pid")
}
wait_for() { # wait_for FILE TEXT
  for _ in $(seq 1 100); do grep -qF "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}
finish() { status=0; wait "$run_pid" || status=$?; }

# 1. Brindel ends at start with a failure, Falve runs; Ctrl+C then stops all.
# The logs of an earlier run are replaced by this run's lines.
mkdir -p "$tmp/build/logs"
echo "a line of an earlier run" >"$tmp/build/logs/vantle-falve.log"
start_run "exit 3 0" "run"
wait_for "$tmp/stdout" "Stop: Ctrl+C" || fail "run.sh did not say how to stop"
grep -qF "VANTLE Brindel ended with status 3; see the lines above or its log, $tmp/build/logs/vantle-brindel.log." \
  "$tmp/stderr" || fail "the failed start of Brindel was not reported"
grep -qF "brindel says goodbye" "$tmp/build/logs/vantle-brindel.log" || fail "Brindel's log file lacks its lines"
grep -q "VANTLE Brindel is running" "$tmp/stdout" && fail "Brindel was said to run"
grep -q "VANTLE Falve is running" "$tmp/stdout" || fail "Falve was not said to run"
grep -q "earlier run" "$tmp/build/logs/vantle-falve.log" && fail "Falve's log still holds an earlier run's lines"
# The help's columns hold: no line of its own text runs past 80 characters
# (a line that names a path of this machine may).
grep -vF "$tmp" "$tmp/stdout" | LC_ALL=C.UTF-8 awk 'length > 80 { print; bad = 1 } END { exit bad }' >&2 ||
  fail "a line of the help runs past 80 characters"
kill -INT "$run_pid"
finish
[ "$status" -eq 130 ] || fail "Ctrl+C ended run.sh with status $status, not 130"
grep -q "Stopping…" "$tmp/stdout" || fail "Ctrl+C did not say Stopping…"
grep -q "falve stopped" "$tmp/stopped" 2>/dev/null || fail "Ctrl+C left Falve running"
server=$(cat "$tmp/server.pid")
for _ in $(seq 1 50); do kill -0 "$server" 2>/dev/null || break; sleep 0.1; done
kill -0 "$server" 2>/dev/null && fail "Ctrl+C left the stand-in server running"

# 2. Both already running: each hands over and ends at once with 0, and the
# running programs' logs keep their lines.
echo "a line of the running Falve" >"$tmp/build/logs/vantle-falve.log"
echo "a line of the running Brindel" >"$tmp/build/logs/vantle-brindel.log"
start_run "exit 0 0" "exit 0 0"
finish
[ "$status" -eq 0 ] || fail "a second run.sh ended with status $status"
grep -qx "a line of the running Falve" "$tmp/build/logs/vantle-falve.log" || fail "the hand-off emptied Falve's log"
grep -qx "a line of the running Brindel" "$tmp/build/logs/vantle-brindel.log" || fail "the hand-off emptied Brindel's log"
ls -A "$tmp/build/logs" | grep -v '^\(vantle-falve\|vantle-brindel\|stand-in-server\)\.log$' >&2 &&
  fail "run.sh left files of its own in the logs folder"
grep -qF "VANTLE Brindel was already running; it shows its palette now." "$tmp/stdout" ||
  fail "the palette shown by the running Brindel was not said"
grep -qF "VANTLE Falve was already running; it shows its Activity window now." "$tmp/stdout" ||
  fail "the Activity window shown by the running Falve was not said"

# 3. Falve quits after the start; run.sh says so and ends when Brindel quits too.
start_run "run" "exit 0 3"
wait_for "$tmp/stdout" "VANTLE Falve has quit." || fail "Falve's quit was not said"
kill -0 "$run_pid" 2>/dev/null || fail "run.sh ended while Brindel still ran"
kill -TERM "$(cat "$tmp/brindel.pid")"
finish
[ "$status" -eq 0 ] || fail "run.sh ended with status $status after both quit"
grep -qF "VANTLE Brindel has quit." "$tmp/stdout" || fail "Brindel's quit was not said"
grep -qF "Both programs have ended" "$tmp/stdout" || fail "the end was not said"

# 4. By default the stand-in's token goes into a runtime folder of run.sh's
# own (here under XDG_RUNTIME_DIR), never into the real server's folder in
# the home, and the programs are pointed at it; the folder goes at the end.
mkdir -p "$tmp/home" "$tmp/xdg"
start_run "run" "run" -u VANTLE_RUNTIME_DIR HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/xdg"
wait_for "$tmp/stdout" "Stop: Ctrl+C" || fail "run.sh did not say how to stop"
own=$(cat "$tmp/server.runtime" 2>/dev/null)
case $own in "$tmp/xdg/"?*) ;; *) fail "the stand-in's runtime folder is '$own', not one under XDG_RUNTIME_DIR" ;; esac
[ -f "$own/token" ] || fail "the stand-in wrote no token into $own"
[ "$(cat "$tmp/falve.runtime" 2>/dev/null)" = "$own" ] || fail "VANTLE Falve was not pointed at the stand-in's folder"
[ "$(cat "$tmp/brindel.runtime" 2>/dev/null)" = "$own" ] || fail "VANTLE Brindel was not pointed at the stand-in's folder"
[ -e "$tmp/home/.local/share/vantle" ] && fail "the stand-in wrote into the home's ~/.local/share/vantle"
[ -f "$tmp/build/logs/stand-in-server.log" ] || fail "the stand-in's log is not beside the programs' logs"
kill -INT "$run_pid"
finish
[ "$status" -eq 130 ] || fail "Ctrl+C ended run.sh with status $status, not 130"
for _ in $(seq 1 50); do [ -e "$own" ] || break; sleep 0.1; done
[ -e "$own" ] && fail "the stand-in's runtime folder $own is left behind"

# 5. run.sh killed with SIGKILL (no trap sees it): the programs, their copies
# to the log files and the stand-in end with it.
ours() { # the processes whose command line names this test's folder
  local p args
  for p in /proc/[0-9]*; do
    { mapfile -d '' args <"$p/cmdline"; } 2>/dev/null || continue
    [[ ${args[*]-} == *"$tmp"* ]] && echo "${p#/proc/} ${args[*]}"
  done
  return 0
}
start_run "run" "run" -u VANTLE_RUNTIME_DIR HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/xdg"
wait_for "$tmp/stdout" "Stop: Ctrl+C" || fail "run.sh did not say how to stop"
own=$(cat "$tmp/server.runtime" 2>/dev/null)
script=$(pgrep -P "$run_pid" | head -n 1)
if [ -z "$script" ]; then
  fail "run.sh was not found under timeout"
else
  kill -KILL "$script"
  { finish; } 2>/dev/null # (the shell's "Killed")
  for _ in $(seq 1 100); do [ -z "$(ours)" ] && break; sleep 0.1; done
  left=$(ours)
  if [ -n "$left" ]; then
    fail "after kill -9 of run.sh these still run:
$left"
    kill $(cut -d' ' -f1 <<<"$left") 2>/dev/null
  fi
  grep -q "falve stopped" "$tmp/stopped" 2>/dev/null || fail "VANTLE Falve was not ended through its TERM"
  grep -q "brindel stopped" "$tmp/stopped" 2>/dev/null || fail "VANTLE Brindel was not ended through its TERM"
  for _ in $(seq 1 50); do [ -e "$own" ] || break; sleep 0.1; done
  [ -e "$own" ] && fail "the stand-in's runtime folder $own is left behind after kill -9"
fi

# 6. Without a display: the self-test and the renders. Renders that fail are
# counted, and any failure ends run.sh with status 1.
headless() { # headless RENDER-DO
  echo "$1" >"$tmp/render.do"
  rm -rf "$tmp/out"
  status=0
  env -u DISPLAY -u WAYLAND_DISPLAY VANTLE_PORT=$port VANTLE_BUILD_DIR="$tmp/build" \
    timeout 30 "$tmp/run.sh" >"$tmp/stdout" 2>"$tmp/stderr" || status=$?
}
headless ok
[ "$status" -eq 0 ] || fail "run.sh ended with status $status after every render worked"
grep -qxF "Offscreen renders are in $tmp/out/." "$tmp/stdout" || fail "where the renders are was not said"
[ "$(ls "$tmp/out" | wc -l)" -eq 11 ] || fail "not every render was written"
headless fail
[ "$status" -eq 1 ] || fail "run.sh ended with status $status although every render failed"
[ "$(grep -c "write failed" "$tmp/stderr")" -eq 11 ] || fail "not every failed render said its line"
grep -qxF "All 11 offscreen renders failed (the lines above say why)." "$tmp/stderr" || fail "the failures were not counted"
grep -q "Offscreen renders are in" "$tmp/stdout" && fail "failed renders were said to be in out/"
headless dark
[ "$status" -eq 1 ] || fail "run.sh ended with status $status although three renders failed"
grep -qxF "3 of 11 offscreen renders failed (the lines above say why); the others are in $tmp/out/." "$tmp/stderr" ||
  fail "the three failed renders were not counted"

exit "$failures"
