#!/usr/bin/env bash
# run.sh refuses a bad VANTLE_PORT with one line and status 2 before it does
# anything else (no packages, no build, no server). An empty one is refused
# too, as the programs refuse it. A copy of run.sh runs
# beside stand-in scripts that only record that they were reached.
set -euo pipefail
source_dir=${VANTLE_SOURCE_DIR:?}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/scripts"
cp "$source_dir/run.sh" "$tmp/run.sh"
for script in install-deps build; do
  printf '#!/bin/sh\necho reached >>"%s/reached"\nexit 1\n' "$tmp" >"$tmp/scripts/$script"
  chmod +x "$tmp/scripts/$script"
done

failures=0
for port in "" abc 0 65536 99999999999 "12 3" "-1" "4329x" "٤٣٢٩"; do
  status=0
  VANTLE_PORT=$port timeout 10 "$tmp/run.sh" >"$tmp/out" 2>"$tmp/err" || status=$?
  lines=$(wc -l <"$tmp/err")
  if [ "$status" -ne 2 ] || [ "$lines" -ne 1 ] || [ -s "$tmp/out" ] || [ -e "$tmp/reached" ] ||
    ! grep -q "VANTLE_PORT must be a port number from 1 to 65535" "$tmp/err"; then
    echo "VANTLE_PORT='$port': status $status, $lines line(s) on stderr:" >&2
    cat "$tmp/err" "$tmp/out" >&2
    failures=$((failures + 1))
  fi
  rm -f "$tmp/reached"
done

# A good port, or none, gets past the check (to the package step).
status=0
VANTLE_PORT=0004329 timeout 10 "$tmp/run.sh" >/dev/null 2>&1 || status=$?
if [ ! -e "$tmp/reached" ]; then
  echo "VANTLE_PORT=0004329 was refused" >&2
  failures=$((failures + 1))
fi
rm -f "$tmp/reached"
env -u VANTLE_PORT timeout 10 "$tmp/run.sh" >/dev/null 2>&1 || status=$?
if [ ! -e "$tmp/reached" ]; then
  echo "an unset VANTLE_PORT was refused" >&2
  failures=$((failures + 1))
fi
exit "$failures"
