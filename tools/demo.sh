#!/usr/bin/env bash
# Builds VESKOR and runs it on the sample series in a scratch directory, so that the
# work files and reports do not land in the repository.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S "$top" -B "$top/build" >/dev/null
cmake --build "$top/build" -j"$jobs" --target veskor >/dev/null
series=$(ls "$top"/sample/*.C00 | head -n 1)
series=${series%.C00}
scratch="$top/scratch"
mkdir -p "$scratch"
cd "$scratch"
"$top/build/veskor" "$series" NOPAUSE "$@"
echo
echo "Reports are in $scratch:"
ls -l "$scratch"/*.TXT "$scratch"/*.ERR "$scratch"/*.WK1 "$scratch"/*.HTM "$scratch"/*.CSV 2>/dev/null || true
