#!/usr/bin/env bash
# A quick run of the render benchmark prints, under the shared column header,
# one well-formed row per render of VANTLE Falve's command line: the case with
# its picture size, and three min / median / max triples of positive figures.
set -euo pipefail
: "${TABLE_HEADER:?}" "${RENDER_BENCH:?}"

header=$("$TABLE_HEADER")
if [[ ! $header =~ ^area\ +case\ +unit\ +baseline\ +baseline\ min/med/max\ +subject\ min/med/max\ +ratio\ min/med/max$ ]]; then
  echo "unexpected header: $header" >&2
  exit 1
fi

out=$("$RENDER_BENCH" --no-header --quick --rounds=1)
echo "$out"
number='[0-9]+(\.[0-9]+)?'
triple="$number / $number / $number"
row="^render +([a-z ]+) [0-9]+x[0-9]+ +ms +bare render \+ PNG +$triple +$triple +$triple$"
failures=0
for name in "picker" "picker dark" "decision card" "activity window" "connections window"; do
  line=$(grep -E "^render +$name [0-9]+x" <<<"$out" || true)
  if [[ -z $line || ! $line =~ $row ]]; then
    echo "no well-formed row for $name" >&2
    failures=1
    continue
  fi
  # No figure of a row is zero: every run was timed.
  if grep -Eq "(^| )0\.00( |$)" <<<"$line"; then
    echo "a zero figure in: $line" >&2
    failures=1
  fi
done
if grep -q "failed" <<<"$out"; then
  echo "a render failed" >&2
  failures=1
fi
exit $failures
