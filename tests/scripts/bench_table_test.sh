#!/usr/bin/env bash
# A quick run of the render benchmark prints, under the shared column header,
# one well-formed row per render of VANTLE Falve's command line: the case with
# its picture size, three min / median / max triples of positive figures and
# the spread of the ratios, and ends with status 0. A render that cannot be
# measured prints a row that says why, the other rows still print, and the
# status is 1.
set -euo pipefail
: "${TABLE_HEADER:?}" "${RENDER_BENCH:?}"

header=$("$TABLE_HEADER")
if [[ ! $header =~ ^area\ +case\ +unit\ +baseline\ +baseline\ min/med/max\ +subject\ min/med/max\ +ratio\ min/med/max\ +ratio\ IQR$ ]]; then
  echo "unexpected header: $header" >&2
  exit 1
fi

names=("picker dark" "picker light" "decision card" "activity window" "connections window")
failures=0

rc=0
out=$("$RENDER_BENCH" --no-header --quick --rounds=1) || rc=$?
echo "$out"
if [ $rc -ne 0 ]; then
  echo "a measured run ended with status $rc" >&2
  failures=1
fi
number='[0-9]+(\.[0-9]+)?'
triple="$number / $number / $number"
row="^render +([a-z ]+) [0-9]+x[0-9]+ +ms +bare render \+ PNG +$triple +$triple +$triple +$number$"
for name in "${names[@]}"; do
  line=$(grep -E "^render +$name [0-9]+x" <<<"$out" || true)
  if [[ -z $line || ! $line =~ $row ]]; then
    echo "no well-formed row for $name" >&2
    failures=1
    continue
  fi
  # No figure of a row is zero but the spread: every run was timed.
  if grep -Eq "(^| )0\.00( |$)" <<<"${line% *}"; then
    echo "a zero figure in: $line" >&2
    failures=1
  fi
done
if grep -q "could not be measured" <<<"$out"; then
  echo "a render could not be measured" >&2
  failures=1
fi

# Nowhere to write the pictures (the temporary folder is a file): every
# render says why, and the run fails.
notadir=$(mktemp)
trap 'rm -f "$notadir"' EXIT
rc=0
out=$(TMPDIR=$notadir "$RENDER_BENCH" --no-header --quick --rounds=1) || rc=$?
echo "$out"
if [ $rc -ne 1 ]; then
  echo "a run with unmeasured rows ended with status $rc, not 1" >&2
  failures=1
fi
for name in "${names[@]}"; do
  if ! grep -Eq "^render +$name +could not be measured: .+" <<<"$out"; then
    echo "no row saying why $name could not be measured" >&2
    failures=1
  fi
done
exit $failures
