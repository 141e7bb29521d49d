#!/usr/bin/env bash
# test.sh runs the tests with as many parallel jobs as VANTLE_BUILD_JOBS
# allows (as the build), keeps each run's output in the build folder's
# test-logs/, says where, and ends with ctest's status. A copy of test.sh runs
# beside stand-in scripts, with a stand-in ctest that records its arguments.
set -uo pipefail
source_dir=${VANTLE_SOURCE_DIR:?}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/scripts" "$tmp/bin" "$tmp/build"
cp "$source_dir/test.sh" "$tmp/test.sh"
for script in install-deps install-test-deps build; do
  printf '#!/bin/sh\nexit 0\n' >"$tmp/scripts/$script"
done
cat >"$tmp/bin/ctest" <<EOF
#!/usr/bin/env bash
echo "\$*" >"$tmp/ctest-args"
log=""
while [ \$# -gt 0 ]; do
  [ "\$1" = --output-log ] && log=\$2
  shift
done
echo "1/2 Test #1: a_test ...   Passed" | tee "\$log"
echo "2/2 Test #2: b_test ...***Failed" | tee -a "\$log"
mkdir -p Testing/Temporary
echo "the whole output of b_test" >Testing/Temporary/LastTest.log
exit 8
EOF
chmod +x "$tmp"/scripts/* "$tmp/bin/ctest"

failures=0
fail() { echo "FAIL: $1" >&2; cat "$tmp/out" >&2; failures=$((failures + 1)); }

for jobs in 2 ""; do
  rm -rf "$tmp/build/test-logs"
  status=0
  if [ -n "$jobs" ]; then
    PATH="$tmp/bin:$PATH" VANTLE_BUILD_DIR="$tmp/build" VANTLE_BUILD_JOBS=$jobs "$tmp/test.sh" -L unit </dev/null >"$tmp/out" 2>&1 ||
      status=$?
  else
    jobs=$(nproc)
    env -u VANTLE_BUILD_JOBS PATH="$tmp/bin:$PATH" VANTLE_BUILD_DIR="$tmp/build" "$tmp/test.sh" -L unit </dev/null >"$tmp/out" 2>&1 ||
      status=$?
  fi
  [ "$status" -eq 8 ] || fail "test.sh ended with status $status, not ctest's 8"
  grep -q -- "--parallel $jobs .*-L unit" "$tmp/ctest-args" || fail "ctest ran with '$(cat "$tmp/ctest-args")', not $jobs jobs"
  logs=("$tmp"/build/test-logs/*.log)
  run=$(ls "$tmp/build/test-logs" 2>/dev/null | grep -v '\.all\.log$')
  grep -q "b_test .*Failed" "$tmp/build/test-logs/$run" 2>/dev/null || fail "the run's log lacks ctest's lines"
  grep -q "the whole output of b_test" "$tmp/build/test-logs/${run%.log}.all.log" 2>/dev/null ||
    fail "the run's whole output was not kept"
  [ "${#logs[@]}" -eq 2 ] || fail "test-logs holds ${#logs[@]} files, not 2"
  tail -n 1 "$tmp/out" | grep -qF "build/test-logs/$run" || fail "where the log is was not said at the end"
done

# The oldest runs go beyond the last 20.
if [ -d "$tmp/build/test-logs" ]; then
  for i in $(seq 10 39); do
    touch -d "2020-01-01 00:00:$i" "$tmp/build/test-logs/20200101-0000$i.log" "$tmp/build/test-logs/20200101-0000$i.all.log"
  done
fi
PATH="$tmp/bin:$PATH" VANTLE_BUILD_DIR="$tmp/build" "$tmp/test.sh" </dev/null >"$tmp/out" 2>&1
kept=$(ls "$tmp/build/test-logs" 2>/dev/null | wc -l)
[ "$kept" -eq 40 ] || fail "test-logs holds $kept files, not 40"
[ -e "$tmp/build/test-logs/20200101-000039.log" ] || fail "a recent run's log went"
[ -e "$tmp/build/test-logs/20200101-000020.log" ] && fail "an old run's log stayed"
exit "$failures"
