#!/usr/bin/env bash
# scripts/build takes turns with another build of the same folder: while one
# holds the folder, the second says so once and waits, and builds after it.
# A build folder that cannot be written is said in one line; one outside the
# clone shares the compiler cache's base folder. A stand-in cmake records
# when the build step runs.
set -uo pipefail
source_dir=${VANTLE_SOURCE_DIR:?}
tmp=$(mktemp -d)
holder=
trap '[ -n "$holder" ] && kill "$holder" 2>/dev/null; rm -rf "$tmp"' EXIT
mkdir -p "$tmp/bin" "$tmp/build"
touch "$tmp/build/build.ninja"
printf '#!/bin/sh\necho "$*" >>"%s/cmake-calls"\necho "$CCACHE_BASEDIR" >"%s/basedir"\n' "$tmp" "$tmp" >"$tmp/bin/cmake"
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

# A build folder outside the clone: the compiler cache's base folder holds
# both, so that the paths into the build folder are cached relative too.
rm -f "$tmp/cmake-calls"
env -u CCACHE_BASEDIR PATH="$tmp/bin:$PATH" VANTLE_BUILD_DIR="$tmp/build" "$source_dir/scripts/build" >"$tmp/out" 2>&1 ||
  fail "a build outside the clone failed"
root=$(cd "$source_dir" && pwd)
common=$(python3 -c 'import os, sys; print(os.path.commonpath(sys.argv[1:]))' "$root" "$tmp/build")
[ "$(cat "$tmp/basedir")" = "$common" ] || fail "the cache's base folder is '$(cat "$tmp/basedir")', not '$common'"
# One inside it keeps the clone as the base.
mkdir -p "$tmp/clone/scripts" "$tmp/clone/build"
cp "$source_dir/scripts/build" "$tmp/clone/scripts/build"
touch "$tmp/clone/build/build.ninja"
env -u CCACHE_BASEDIR -u VANTLE_BUILD_DIR PATH="$tmp/bin:$PATH" "$tmp/clone/scripts/build" >"$tmp/out" 2>&1 ||
  fail "a build inside a clone failed"
[ "$(cat "$tmp/basedir")" = "$tmp/clone" ] || fail "the cache's base folder is '$(cat "$tmp/basedir")', not the clone"

# A build folder that cannot be made or written (a read-only checkout): one
# line that says what to do, status 1, nothing run.
touch "$tmp/a-file"
unwritable=("$tmp/a-file/build")
if [ "$(id -u)" != 0 ]; then # permissions do not stop root
  mkdir -p "$tmp/read-only/build"
  chmod 555 "$tmp/read-only/build"
  unwritable+=("$tmp/read-only/build")
fi
for dir in "${unwritable[@]}"; do
  rm -f "$tmp/cmake-calls"
  status=0
  PATH="$tmp/bin:$PATH" VANTLE_BUILD_DIR="$dir" "$source_dir/scripts/build" >"$tmp/out" 2>&1 || status=$?
  [ "$status" -eq 1 ] || fail "an unwritable build folder ended with status $status"
  [ "$(wc -l <"$tmp/out")" -eq 1 ] && grep -q "set VANTLE_BUILD_DIR to a writable folder" "$tmp/out" ||
    fail "an unwritable build folder was not said in one line"
  [ -e "$tmp/cmake-calls" ] && fail "cmake ran for an unwritable build folder"
done
chmod 755 "$tmp/read-only/build" 2>/dev/null
exit "$failures"
