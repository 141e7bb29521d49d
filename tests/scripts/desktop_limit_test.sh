#!/usr/bin/env bash
# A desktop test has one time limit, its CTest TIMEOUT: cmake passes it to
# tests/desktop/with-desktop.sh, which ends an overrunning command (and the
# rest of its private desktop) itself within that limit, so that its own
# clean-up runs before CTest would kill it.
set -uo pipefail
source_dir=${VANTLE_SOURCE_DIR:?}
binary_dir=${VANTLE_BINARY_DIR:?}
failures=0
fail() { echo "FAIL: $1" >&2; failures=$((failures + 1)); }

# Every desktop test's limit reaches with-desktop.sh.
report=$(cd "$binary_dir" && ctest --show-only=json-v1 | python3 -c '
import json, sys
checked = 0
for test in json.load(sys.stdin)["tests"]:
    if not any(str(c).endswith("with-desktop.sh") for c in test.get("command") or []):
        continue
    checked += 1
    props = {p["name"]: p["value"] for p in test.get("properties", [])}
    env = dict(e.split("=", 1) for e in props.get("ENVIRONMENT", []))
    limit = str(int(float(props.get("TIMEOUT", 0))))
    if env.get("VANTLE_DESKTOP_TIMEOUT") != limit:
        print("%s: TIMEOUT %s, VANTLE_DESKTOP_TIMEOUT %s" % (test["name"], limit, env.get("VANTLE_DESKTOP_TIMEOUT")))
print("checked", checked)
')
grep -v '^checked ' <<<"$report" | grep -q . && fail "desktop tests with two limits:
$(grep -v '^checked ' <<<"$report")"
grep -q '^checked [1-9]' <<<"$report" || fail "no desktop test was found: $report"

# An overrun ends within the limit given, with timeout's status.
start=$SECONDS
status=0
env -u VANTLE_DESKTOP_SESSION VANTLE_DESKTOP_TIMEOUT=14 "$source_dir/tests/desktop/with-desktop.sh" sleep 60 || status=$?
took=$((SECONDS - start))
[ "$status" -eq 124 ] || fail "the overrunning command ended with status $status, not 124"
[ "$took" -le 14 ] || fail "the overrunning command ran for $took s, past its limit of 14 s"
exit "$failures"
