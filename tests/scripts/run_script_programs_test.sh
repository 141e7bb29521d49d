#!/usr/bin/env bash
# run.sh on a desktop, with stand-in programs in place of the two built ones
# and of the server: it looks at both programs a moment after the start and
# says truthfully which runs and how one that ended has ended; it says when
# one quits and ends when both have; Ctrl+C says "Stopping…", stops what it
# started and ends with 130.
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
# 0), or "exit STATUS AFTER" (seconds).
for name in falve brindel; do
  cat >"$tmp/$name.program" <<EOF
#!/usr/bin/env bash
echo \$\$ >"$tmp/$name.pid"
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
import socket, sys
port = int(sys.argv[sys.argv.index("--port") + 1])
open("$tmp/server.pid", "w").write(str(__import__("os").getpid()))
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
  echo "--- out:" >&2; cat "$tmp/out" >&2
  echo "--- err:" >&2; cat "$tmp/err" >&2
  failures=$((failures + 1))
}
start_run() { # start_run BRINDEL-DO FALVE-DO
  echo "$1" >"$tmp/brindel.do"
  echo "$2" >"$tmp/falve.do"
  rm -f "$tmp/stopped" "$tmp"/*.pid
  DISPLAY=:99 VANTLE_PORT=$port VANTLE_RUNTIME_DIR="$tmp/runtime" VANTLE_BUILD_DIR="$tmp/build" \
    timeout 30 "$tmp/run.sh" >"$tmp/out" 2>"$tmp/err" &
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
wait_for "$tmp/out" "Stop: Ctrl+C" || fail "run.sh did not say how to stop"
grep -qF "VANTLE Brindel ended with status 3; see the lines above or its log, $tmp/build/logs/vantle-brindel.log." \
  "$tmp/err" || fail "the failed start of Brindel was not reported"
grep -qF "brindel says goodbye" "$tmp/build/logs/vantle-brindel.log" || fail "Brindel's log file lacks its lines"
grep -q "VANTLE Brindel is running" "$tmp/out" && fail "Brindel was said to run"
grep -q "VANTLE Falve is running" "$tmp/out" || fail "Falve was not said to run"
grep -q "earlier run" "$tmp/build/logs/vantle-falve.log" && fail "Falve's log still holds an earlier run's lines"
# The help's columns hold: no line of its own text runs past 80 characters
# (a line that names a path of this machine may).
grep -vF "$tmp" "$tmp/out" | LC_ALL=C.UTF-8 awk 'length > 80 { print; bad = 1 } END { exit bad }' >&2 ||
  fail "a line of the help runs past 80 characters"
kill -INT "$run_pid"
finish
[ "$status" -eq 130 ] || fail "Ctrl+C ended run.sh with status $status, not 130"
grep -q "Stopping…" "$tmp/out" || fail "Ctrl+C did not say Stopping…"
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
ls -A "$tmp/build/logs" | grep -v '^vantle-\(falve\|brindel\)\.log$' >&2 && fail "run.sh left files of its own in the logs folder"
grep -qF "VANTLE Brindel was already running; it shows its palette now." "$tmp/out" ||
  fail "the palette shown by the running Brindel was not said"
grep -qF "VANTLE Falve was already running; it shows its Activity window now." "$tmp/out" ||
  fail "the Activity window shown by the running Falve was not said"

# 3. Falve quits after the start; run.sh says so and ends when Brindel quits too.
start_run "run" "exit 0 3"
wait_for "$tmp/out" "VANTLE Falve has quit." || fail "Falve's quit was not said"
kill -0 "$run_pid" 2>/dev/null || fail "run.sh ended while Brindel still ran"
kill -TERM "$(cat "$tmp/brindel.pid")"
finish
[ "$status" -eq 0 ] || fail "run.sh ended with status $status after both quit"
grep -qF "VANTLE Brindel has quit." "$tmp/out" || fail "Brindel's quit was not said"
grep -qF "Both programs have ended" "$tmp/out" || fail "the end was not said"

exit "$failures"
