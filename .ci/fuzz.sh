#!/usr/bin/env bash
# Runs each libFuzzer target for a fixed time over a copy of its seed corpus
# (clang, with AddressSanitizer and UndefinedBehaviorSanitizer), then once more with a
# limit on the size of the files the process writes (a write past it fails, as on a
# full disk), so that the failing writes meet the fuzzed inputs too. FUZZ_SECONDS sets
# the time per target and round (default 15); findings are left in build-fuzz/findings.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-15}
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DVESKOR_FUZZ=ON >/dev/null
targets=$(cd tests/fuzz && ls fuzz_*.cc | sed 's/\.cc$//')
cmake --build build-fuzz -j"$(nproc)" --target $targets
mkdir -p build-fuzz/findings
status=0
# fuzz TARGET LIMIT: one round; LIMIT is the file-size limit in 512-byte blocks of
# ulimit -f ("unlimited" for none). The output goes through a pipe, which no such
# limit touches, and the signal a write past the limit raises is ignored (by the
# shell and by libFuzzer, which would otherwise stop at it).
fuzz() {
  local t=$1 limit=$2 work=build-fuzz/corpus-$1 log=build-fuzz/$1-$2.log
  rm -rf "$work"
  mkdir -p "$work"
  cp tests/fuzz/corpus/$t/* "$work"/
  echo "fuzzing $t for ${seconds}s, file size limit $limit"
  if ! (trap '' XFSZ; ulimit -f "$limit"; ASAN_OPTIONS=detect_leaks=0 exec build-fuzz/tests/$t \
        -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=4096 -handle_xfsz=0 \
        -artifact_prefix=build-fuzz/findings/$t- "$work" 2>&1) | tail -n 200 >"$log"; then
    status=1
  fi
  # The program's own end lines may also reach the log; only the fuzzer's and the
  # sanitizers' reports count as findings.
  if grep -Eq '==[0-9]+==ERROR|runtime error:|SUMMARY: |ERROR: libFuzzer|deadly signal' "$log"; then
    echo "fuzz target $t found a problem:"
    tail -n 40 "$log"
    status=1
  else
    tail -n 1 "$log"
  fi
}
for t in $targets; do
  fuzz "$t" unlimited
  fuzz "$t" 8  # 4 KiB: the series files fit, the program's own files soon do not
done
exit $status
