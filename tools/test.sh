#!/usr/bin/env bash
# Builds VESKOR and runs every test (unit, end-to-end, terminal and interoperability).
# With VESKOR_SANITIZE=ON in the environment it builds into build-asan with
# AddressSanitizer and UndefinedBehaviorSanitizer instead, with VESKOR_SANITIZE=thread
# into build-tsan with ThreadSanitizer (a data race fails the test that met it); with
# VESKOR_WERROR=ON a compiler warning fails the build (CI sets it).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
if [ "${VESKOR_SANITIZE:-OFF}" = ON ]; then
  dir=build-asan
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DVESKOR_SANITIZE=ON -DVESKOR_WERROR="${VESKOR_WERROR:-OFF}"
elif [ "${VESKOR_SANITIZE:-OFF}" = thread ]; then
  dir=build-tsan
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESKOR_TSAN=ON -DVESKOR_WERROR="${VESKOR_WERROR:-OFF}"
else
  dir=build
  cmake -S . -B "$dir" -DVESKOR_WERROR="${VESKOR_WERROR:-OFF}"
fi
cmake --build "$dir" -j"$jobs"
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  TSAN_OPTIONS=halt_on_error=1 ctest --test-dir "$dir" --output-on-failure -j"$jobs"
