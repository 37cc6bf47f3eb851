#!/usr/bin/env bash
# Runs each libFuzzer target for a fixed time over a copy of its seed corpus
# (clang, with AddressSanitizer and UndefinedBehaviorSanitizer). FUZZ_SECONDS sets
# the time per target (default 15); findings are left in build-fuzz/findings.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-15}
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DVESKOR_FUZZ=ON >/dev/null
targets=$(cd tests/fuzz && ls fuzz_*.cc | sed 's/\.cc$//')
cmake --build build-fuzz -j"$(nproc)" --target $targets
mkdir -p build-fuzz/findings
status=0
for t in $targets; do
  work=build-fuzz/corpus-$t
  rm -rf "$work"
  mkdir -p "$work"
  cp tests/fuzz/corpus/$t/* "$work"/
  echo "fuzzing $t for ${seconds}s"
  if ! ASAN_OPTIONS=detect_leaks=0 build-fuzz/tests/$t -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
      -max_len=4096 -artifact_prefix=build-fuzz/findings/$t- "$work" >build-fuzz/$t.log 2>&1; then
    echo "fuzz target $t found a problem:"
    tail -n 40 build-fuzz/$t.log
    status=1
  else
    tail -n 1 build-fuzz/$t.log
  fi
done
exit $status
