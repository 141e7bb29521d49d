#!/usr/bin/env bash
# Installs what is missing, builds everything (the tests included), and runs
# every test (desktop tests inside their own Xvfb, session bus and
# accessibility bus). Arguments go to ctest (e.g. -L unit, -R picker).
# VANTLE_BUILD_JOBS limits the parallel jobs of the build and of the tests
# (default: one per processor). Each run's output is kept in the build
# folder's test-logs/. Non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/install-deps"
"$root/scripts/install-test-deps"
"$root/scripts/build"
build=${VANTLE_BUILD_DIR:-$root/build}
jobs=${VANTLE_BUILD_JOBS:-$(nproc)}
echo "Running the tests…"
cd "$build"
# This run's log: what ctest prints here, the failing tests' output
# included; beside it every test's whole output (CTest's LastTest.log). The
# last 20 runs are kept.
logs="$build/test-logs"
mkdir -p "$logs"
run=$(date +%Y%m%d-%H%M%S)
log="$logs/$run.log"
rm -f Testing/Temporary/LastTest.log
status=0
ctest --output-on-failure --parallel "$jobs" --timeout 300 --output-log "$log" "$@" || status=$?
shown=${logs#"$root"/}
if [ -f Testing/Temporary/LastTest.log ]; then
  cp Testing/Temporary/LastTest.log "$logs/$run.all.log"
  echo "This run's output is in $shown/$run.log, every test's whole output in $shown/$run.all.log."
else
  echo "This run's output is in $shown/$run.log."
fi
# The oldest runs beyond the last 20 go.
old=$(ls -1t "$logs" | grep -E '^[0-9]{8}-[0-9]{6}(\.all)?\.log$' | tail -n +41) || true
for name in $old; do rm -f "$logs/$name"; done
exit "$status"
