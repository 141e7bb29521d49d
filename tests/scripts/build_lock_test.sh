#!/usr/bin/env bash
# scripts/build takes turns with another build of the same folder: while one
# holds the folder, the second says so once and waits, and builds after it.
# A stand-in cmake records when the build step runs.
set -uo pipefail
source_dir=${VANTLE_SOURCE_DIR:?}
tmp=$(mktemp -d)
holder=
trap '[ -n "$holder" ] && kill "$holder" 2>/dev/null; rm -rf "$tmp"' EXIT
mkdir -p "$tmp/bin" "$tmp/build"
touch "$tmp/build/build.ninja"
printf '#!/bin/sh\necho "$*" >>"%s/cmake-calls"\n' "$tmp" >"$tmp/bin/cmake"
chmod +x "$tmp/bin/cmake"

failures=0
fail() { echo "FAIL: $1" >&2; cat "$tmp/out" >&2 2>/dev/null; failures=$((failures + 1)); }

# The first build holds the folder (as scripts/build does, on its lock file).
python3 -c 'import fcntl, sys, time
f = open(sys.argv[1], "w")
fcntl.flock(f, fcntl.LOCK_EX)
time.sleep(60)' "$tmp/build/.build.lock" &
holder=$!
for _ in $(seq 1 50); do flock -n "$tmp/build/.build.lock" true || break; sleep 0.1; done

cd "$tmp"
PATH="$tmp/bin:$PATH" VANTLE_BUILD_DIR="$tmp/build" "$source_dir/scripts/build" >"$tmp/out" 2>&1 &
second=$!
for _ in $(seq 1 100); do grep -q "Another build" "$tmp/out" && break; sleep 0.1; done
grep -qx "Another build is running in build/; waiting…" "$tmp/out" || fail "the second build did not say it waits"
sleep 0.5
[ -e "$tmp/cmake-calls" ] && fail "the second build ran while the first held the folder"
kill "$holder"
wait "$holder" 2>/dev/null
holder=
wait "$second" || fail "the second build ended with status $?"
grep -q -- "--build $tmp/build" "$tmp/cmake-calls" 2>/dev/null || fail "the second build did not build after the first"
[ "$(grep -c "Another build" "$tmp/out")" -eq 1 ] || fail "the wait was not said exactly once"

# Alone, a build says nothing about waiting.
rm -f "$tmp/cmake-calls"
PATH="$tmp/bin:$PATH" VANTLE_BUILD_DIR="$tmp/build" "$source_dir/scripts/build" >"$tmp/out" 2>&1 || fail "a lone build failed"
grep -q "Another build" "$tmp/out" && fail "a lone build said it waits"
[ -e "$tmp/cmake-calls" ] || fail "a lone build did not build"
exit "$failures"
