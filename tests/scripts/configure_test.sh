#!/usr/bin/env bash
# Configures the tree into throw-away folders the way each project script
# does (scripts/build as ./test.sh and run.sh call it, the sanitizer build,
# a build without the tests, scripts/fuzz's clang build without tests or
# benchmarks), so a target that one combination lacks fails here rather than
# on someone's fresh clone. Configuring only: nothing is built.
set -uo pipefail
root=${VANTLE_SOURCE_DIR:?}
work=$(mktemp -d "${TMPDIR:-/tmp}/vantle-configure-XXXXXX")
trap 'rm -rf "$work"' EXIT

# The fuzz build wants clang 16 (scripts/fuzz installs it); configuring
# only checks that the compiler is clang, so any installed clang does.
fuzz_cxx=""
for c in clang++-16 clang++; do
  if command -v "$c" >/dev/null; then fuzz_cxx=$c; break; fi
done

names=(default sanitize no-tests)
run() {
  local name=$1
  case "$name" in
    default)  VANTLE_BUILD_DIR="$work/$name" VANTLE_CONFIGURE_ONLY=1 "$root/scripts/build" ;;
    sanitize) VANTLE_BUILD_DIR="$work/$name" VANTLE_BUILD_TYPE=Debug VANTLE_CONFIGURE_ONLY=1 \
                "$root/scripts/build" -DVANTLE_SANITIZE=ON ;;
    no-tests) VANTLE_BUILD_DIR="$work/$name" VANTLE_CONFIGURE_ONLY=1 "$root/scripts/build" -DVANTLE_TESTS=OFF ;;
    fuzz)     VANTLE_FUZZ_BUILD_DIR="$work/$name" VANTLE_FUZZ_CXX="$fuzz_cxx" VANTLE_CONFIGURE_ONLY=1 \
                "$root/scripts/fuzz" ;;
  esac
}
if [ -n "$fuzz_cxx" ]; then
  names+=(fuzz)
else
  echo "configure_test: no clang installed, the fuzz build's configuration is not checked" >&2
fi

pids=()
for name in "${names[@]}"; do
  run "$name" >"$work/$name.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!names[@]}"; do
  if wait "${pids[$i]}"; then
    echo "configure_test: ${names[$i]}: configured"
  else
    echo "configure_test: ${names[$i]}: FAILED"
    sed 's/^/  /' "$work/${names[$i]}.log"
    failed=1
  fi
done
# Each build folder must hold a generated build, not only a log.
for name in "${names[@]}"; do
  if [ "$failed" = 0 ] && [ ! -f "$work/$name/build.ninja" ]; then
    echo "configure_test: $name: no build.ninja after configuring"
    failed=1
  fi
done
exit "$failed"
