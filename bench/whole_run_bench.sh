#!/usr/bin/env bash
# Whole-run benchmark: builds a Release program and the series generator, generates series
# of 10^4, 10^5 and 10^6 calls (as many messages and transfers), times one NOPAUSE run of
# each with the console to /dev/null, and sets it beside cat and a one-pass awk tally of
# the same files. Not a test: run it by hand (see bench/README.md).
#
#   bench/whole_run_bench.sh [CALLS ...]        default: 10000 100000 1000000
#   bench/whole_run_bench.sh 1000000 10000000   a year of a busy hub (by hand: see README)
#
# VESKOR_BENCH_BUILD names the build directory (default build-bench), VESKOR_BENCH_DIR the
# directory for the series and runs (default a new one under /tmp, removed at the end
# unless VESKOR_BENCH_KEEP=1). With VESKOR_BENCH_CONSOLIDATE=1 each timed run is a
# consolidating one (KEEP APPEND over the kept tables and reports of an untimed KEEP run
# of the same series). With VESKOR_BENCH_IO=1 one more run of each size reports what the
# process read and wrote (rchar, wchar) and its read and write calls, from /proc/PID/io
# just before the process is reaped (needs python3). With VESKOR_BENCH_GZIP=1 each series
# is also compressed (gzip -6) and the run is timed again on the .gz files alone, beside
# the time on the plain ones. VESKOR_BENCH_ARGS adds options to every timed run (for
# example VESKOR_BENCH_ARGS="HTML CSV" to time the reports to look at as well).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${VESKOR_BENCH_BUILD:-$ROOT/build-bench}
SIZES=("$@")
[ ${#SIZES[@]} -gt 0 ] || SIZES=(10000 100000 1000000)
TIME=/usr/bin/time
if [ ! -x "$TIME" ]; then
  echo "GNU time is missing: apt-get install -y time" >&2
  exit 1
fi
if [ -n "${VESKOR_BENCH_DIR:-}" ]; then
  WORK=$VESKOR_BENCH_DIR
  mkdir -p "$WORK"
else
  WORK=$(mktemp -d /tmp/veskor-bench.XXXXXX)
  [ "${VESKOR_BENCH_KEEP:-0}" = 1 ] || trap 'rm -rf "$WORK"' EXIT
fi

echo "== building Release in $BUILD"
if ! { cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release &&
        cmake --build "$BUILD" -j"$(nproc)" --target veskor veskor-series-generator; } \
      >"$WORK/build.log" 2>&1; then
  cat "$WORK/build.log" >&2
  exit 1
fi
grep -q "warning:" "$WORK/build.log" && echo "(the Release build gave warnings: see $WORK/build.log)"
VESKOR=$BUILD/veskor
GEN=$BUILD/tools/veskor-series-generator

now() { date +%s.%N; }
# Seconds taken by the command, best of $REPEAT runs (output goes to /dev/null).
best_of() {
  local best="" t0 t1 t i
  for ((i = 0; i < REPEAT; i++)); do
    t0=$(now); "$@" >/dev/null; t1=$(now)
    t=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
    if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
  done
  echo "$best"
}

# The awk tally: calls per host and result, messages per sender, transfers and bytes per
# session, each file read once.
tally() {
  awk -F, '
    FILENAME ~ /\.C00$/ && $1 == "1" { calls[$7 "," $16]++; next }
    FILENAME ~ /\.L00$/ {
      if (match($0, /(Message|Routing msg) from [^ ]+/)) {
        s = substr($0, RSTART, RLENGTH); sub(/.* from /, "", s); sent[toupper(s)]++
      }
      next
    }
    FILENAME ~ /\.T00$/ && $1 == "3" { tr[$2]++; bytes[$2] += $6 }
    END {
      for (k in calls) print "call", k, calls[k]
      for (k in sent) print "sender", k, sent[k]
      for (k in tr) print "session", k, tr[k], bytes[k]
    }' "$@"
}

declare -A WALL
printf '\n%-9s %9s %10s %9s %8s %11s %9s %8s %8s %9s %9s\n' calls "input MB" lines "VESKOR s" "MB/s" "lines/s" \
  "peak MB" "cat s" "awk s" "V/awk" "V/cat"
for n in "${SIZES[@]}"; do
  dir=$WORK/$n
  rm -rf "$dir"; mkdir -p "$dir/run"
  "$GEN" --hub NORTH --days 30 --calls "$n" --messages "$n" --transfers "$n" --seed 1 \
    --out "$dir/NORTH" >"$dir/generator.txt"
  files=("$dir/NORTH.C00" "$dir/NORTH.L00" "$dir/NORTH.T00")
  bytes=$(cat "${files[@]}" | wc -c)
  lines=$(cat "${files[@]}" | wc -l)
  REPEAT=3
  cat "${files[@]}" >/dev/null   # warm the page cache for all three contenders
  t_cat=$(best_of cat "${files[@]}")
  t_awk=$(best_of tally "${files[@]}")
  # VESKOR runs, best of $REPEAT like the others (a shared machine varies a lot from
  # run to run); GNU time gives each run's peak resident set, the largest is shown.
  t_v="" peak_kb=0
  run_args=(NOPAUSE)
  [ "${VESKOR_BENCH_CONSOLIDATE:-0}" = 1 ] && run_args=(NOPAUSE KEEP APPEND)
  read -r -a extra_args <<<"${VESKOR_BENCH_ARGS:-}"
  run_args+=("${extra_args[@]}")
  for ((r = 0; r < REPEAT; r++)); do
    rm -rf "$dir/run" && mkdir -p "$dir/run"
    if [ "${VESKOR_BENCH_CONSOLIDATE:-0}" = 1 ]; then
      (cd "$dir/run" && "$VESKOR" ../NORTH NOPAUSE KEEP </dev/null >/dev/null)
    fi
    (cd "$dir/run" && t0=$(now) &&
      "$TIME" -v -o ../time.txt "$VESKOR" ../NORTH "${run_args[@]}" </dev/null >/dev/null &&
      t1=$(now) && awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }' >../wall.txt) || {
      echo "VESKOR failed on $n calls (files kept in $dir)" >&2
      trap - EXIT
      exit 1
    }
    [ -s "$dir/run/NORTH.TXT" ] || { echo "no NORTH.TXT after the run on $n calls" >&2; exit 1; }
    t=$(cat "$dir/wall.txt")
    if [ -z "$t_v" ] || awk -v t="$t" -v b="$t_v" 'BEGIN { exit !(t < b) }'; then t_v=$t; fi
    kb=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$dir/time.txt")
    [ "$kb" -gt "$peak_kb" ] && peak_kb=$kb
  done
  WALL[$n]=$t_v
  if [ "${VESKOR_BENCH_IO:-0}" = 1 ]; then
    rm -rf "$dir/run" && mkdir -p "$dir/run"
    (cd "$dir/run" && python3 - "$VESKOR" ../NORTH NOPAUSE <<'PY'
import os, subprocess, sys
with open(os.devnull, "r+b") as null:
    child = subprocess.Popen(sys.argv[1:], stdin=null, stdout=null)
    os.waitid(os.P_PID, child.pid, os.WEXITED | os.WNOWAIT)  # exited, not yet reaped
    with open(f"/proc/{child.pid}/io") as f:
        io = dict(line.split(": ") for line in f.read().split("\n") if line)
    child.wait()
print("  io: rchar %.1f MB, wchar %.1f MB, read calls %s, write calls %s" % (
    int(io["rchar"]) / 1048576, int(io["wchar"]) / 1048576, io["syscr"], io["syscw"]))
PY
    )
  fi
  awk -v n="$n" -v bytes="$bytes" -v lines="$lines" -v tv="$t_v" -v kb="$peak_kb" \
    -v tc="$t_cat" -v ta="$t_awk" 'BEGIN {
      mb = bytes / 1048576
      d = (tv > 0 ? tv : 0.001)
      printf "%-9d %9.1f %10d %9.2f %8.2f %11.0f %9.1f %8.3f %8.3f %9.1f %9.0f\n",
        n, mb, lines, tv, mb / d, lines / d, kb / 1024, tc, ta,
        (ta > 0 ? tv / ta : 0), (tc > 0 ? tv / tc : 0)
    }'
  if [ "${VESKOR_BENCH_GZIP:-0}" = 1 ]; then
    # The same series compressed, the plain files absent: read through zlib.
    rm -rf "$dir/gz" && mkdir -p "$dir/gz"
    for f in "${files[@]}"; do gzip -6 -c "$f" >"$dir/gz/$(basename "$f").gz"; done
    gz_bytes=$(cat "$dir"/gz/*.gz | wc -c)
    t_gz=""
    for ((r = 0; r < REPEAT; r++)); do
      rm -rf "$dir/gz/run" && mkdir -p "$dir/gz/run"
      t0=$(now)
      (cd "$dir/gz/run" && "$VESKOR" ../NORTH NOPAUSE </dev/null >/dev/null)
      t1=$(now)
      cmp -s "$dir/gz/run/NORTH.TXT" "$dir/run/NORTH.TXT" || { echo "the .gz run on $n calls differs" >&2; exit 1; }
      t=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
      if [ -z "$t_gz" ] || awk -v t="$t" -v b="$t_gz" 'BEGIN { exit !(t < b) }'; then t_gz=$t; fi
    done
    t_zcat=$(best_of gzip -dc "$dir"/gz/*.gz)
    awk -v tg="$t_gz" -v tv="$t_v" -v gb="$gz_bytes" -v tz="$t_zcat" 'BEGIN {
      printf "  .gz (%.1f MB): %.2f s, %.2f x the plain files; gzip -dc alone %.3f s\n",
        gb / 1048576, tg, (tv > 0 ? tg / tv : 0), tz
    }'
  fi
done

for pair in "100000 1000000" "1000000 10000000"; do
  set -- $pair
  if [ -n "${WALL[$1]:-}" ] && [ -n "${WALL[$2]:-}" ]; then
    awk -v n1="$1" -v n2="$2" -v a="${WALL[$1]}" -v b="${WALL[$2]}" \
      'BEGIN { printf "growth %d -> %d calls: %.2f x the time (10.0 is linear)\n", n1, n2, b / a }'
  fi
done
echo "awk is $(readlink -f "$(command -v awk)"); runs in $WORK"
