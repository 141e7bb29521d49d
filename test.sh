#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (desktop tests inside
# their own Xvfb, session bus and accessibility bus). Non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/install-deps"
"$root/scripts/install-test-deps"
"$root/scripts/build"
build=${VANTLE_BUILD_DIR:-$root/build}
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 300 "$@"
