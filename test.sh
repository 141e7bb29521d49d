#!/usr/bin/env bash
# Installs what is missing, builds everything (the tests included), and runs
# every test (desktop tests inside their own Xvfb, session bus and
# accessibility bus). Arguments go to ctest (e.g. -L unit, -R picker).
# Non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/install-deps"
"$root/scripts/install-test-deps"
"$root/scripts/build"
build=${VANTLE_BUILD_DIR:-$root/build}
echo "Running the tests…"
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 300 "$@"
