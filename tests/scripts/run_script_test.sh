#!/usr/bin/env bash
# run.sh refuses a bad VANTLE_PORT with one line and status 2 before it does
# anything else (no packages, no build, no server). An empty one is refused
# too, as the programs refuse it. Without HOME it goes on with the account's
# home. A copy of run.sh runs
# beside stand-in scripts that only record that they were reached.
set -euo pipefail
source_dir=${VANTLE_SOURCE_DIR:?}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/scripts"
cp "$source_dir/run.sh" "$tmp/run.sh"
for script in install-deps build; do
  printf '#!/bin/sh\necho reached >>"%s/reached"\necho "$HOME" >"%s/home"\nexit 1\n' "$tmp" "$tmp" >"$tmp/scripts/$script"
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
  rm -f "$tmp/reached" "$tmp/home"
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

# Without HOME, or with a relative one, the home is the account's in the
# password database, as the programs take it, and the steps after get it.
account_home=$(getent passwd "$(id -u)" | cut -d: -f6)
for how in unset relative; do
  rm -f "$tmp/reached" "$tmp/home"
  status=0
  if [ "$how" = unset ]; then
    env -u HOME -u VANTLE_PORT timeout 10 "$tmp/run.sh" >"$tmp/out" 2>"$tmp/err" || status=$?
  else
    env -u VANTLE_PORT HOME=relative/home timeout 10 "$tmp/run.sh" >"$tmp/out" 2>"$tmp/err" || status=$?
  fi
  if [ ! -e "$tmp/reached" ] || [ "$(cat "$tmp/home")" != "$account_home" ]; then
    echo "HOME $how: status $status, home '$(cat "$tmp/home" 2>/dev/null)', not '$account_home':" >&2
    cat "$tmp/err" >&2
    failures=$((failures + 1))
  fi
done
exit "$failures"
