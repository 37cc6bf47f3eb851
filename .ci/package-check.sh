#!/bin/sh
# Builds the Debian package, checks it with lintian (any error or warning fails),
# installs it with dpkg, runs the installed program from PATH on the installed sample
# series in a scratch directory, and removes it again.
# Needs root (dpkg -i). Usage: .ci/package-check.sh [BUILD_DIR] (default build-package).
set -eu

src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build-package}
scratch=$(mktemp -d /tmp/veskor-package-check.XXXXXX)
installed=no

say() { printf 'package-check: %s\n' "$*"; }
fail() { say "FAIL: $*"; exit 1; }

cleanup() {
  if [ "$installed" = yes ]; then dpkg -r veskor >/dev/null 2>&1 || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

if dpkg -s veskor >/dev/null 2>&1; then
  fail "a veskor package is already installed; remove it first (dpkg -r veskor)"
fi
command -v lintian >/dev/null || fail "lintian is not installed (apt-get install lintian)"

say "building in $build"
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Everything, in parallel: cpack's install step builds every target first, one at a time.
cmake --build "$build" -j"$(nproc)"
rm -f "$build"/veskor_*.deb
(cd "$build" && cpack -G DEB)
deb=$(ls "$build"/veskor_1.55_*.deb)
say "package $deb"
dpkg-deb -f "$deb" Package Version Maintainer Depends

# Any error or warning fails; info tags are shown but do not. (Run as root, lintian
# says that this is not recommended: that line is left out.) Its temporary files go
# to the scratch directory, as it leaves some behind.
say "$(lintian --version)"
status=0
TMPDIR=$scratch lintian --fail-on error,warning --display-info "$deb" >"$scratch/lintian.log" 2>&1 || status=$?
grep -v '^running with root privileges' "$scratch/lintian.log" || true
[ "$status" -eq 0 ] || fail "lintian exited with $status: errors or warnings (above)"
say "lintian: no error, no warning"

dpkg -i "$deb"
installed=yes
dpkg --verify veskor || fail "installed files differ from the package's md5sums"
[ "$(command -v veskor)" = /usr/bin/veskor ] || fail "veskor on PATH is $(command -v veskor || echo nothing)"
version=$(veskor --version)
[ "$version" = "Veskor Ver 1.55" ] || fail "veskor --version printed '$version'"
# Every installed program has its manual page, and man finds it.
for program in $(dpkg -L veskor | grep '^/usr/bin/.'); do
  name=${program#/usr/bin/}
  [ -f "/usr/share/man/man1/$name.1.gz" ] || fail "no manual page installed for $name"
  if command -v man >/dev/null; then
    [ "$(man -w "$name" 2>/dev/null)" = "/usr/share/man/man1/$name.1.gz" ] || fail "man -w $name does not find the installed page"
  fi
done
[ -f /usr/share/man/man1/veskor.1.gz ] || fail "manual page not installed"

# The sample series: the base name of the one .C00 file installed with the docs.
series=$(find /usr/share/doc/veskor -maxdepth 2 -name '*.C00' | head -n 1)
if [ -n "$series" ]; then
  series=${series%.C00}
  run="$scratch/run"
  mkdir "$run"
  say "running veskor $series NOPAUSE in $run"
  status=0
  (cd "$run" && VESKOR_PRINTER="$scratch/PRINTER.OUT" veskor "$series" NOPAUSE </dev/null >"$scratch/console.log" 2>&1) || status=$?
  [ "$status" -eq 0 ] || { cat "$scratch/console.log"; fail "the run exited with $status"; }
  ls "$run"/*.TXT >/dev/null 2>&1 || { cat "$scratch/console.log"; fail "the run left no .TXT report"; }
  say "files left by the run: $(cd "$run" && ls | tr '\n' ' ')"
else
  say "no sample series installed yet: only --version was checked"
fi

say "installed files:"
dpkg -L veskor
dpkg -r veskor
installed=no
[ ! -e /usr/bin/veskor ] || fail "/usr/bin/veskor is still there after dpkg -r"
[ ! -e /usr/bin/veskor-series-generator ] || fail "/usr/bin/veskor-series-generator is still there after dpkg -r"
[ ! -e /usr/share/doc/veskor ] || fail "/usr/share/doc/veskor is still there after dpkg -r"
[ ! -e /usr/share/man/man1/veskor.1.gz ] || fail "the manual page is still there after dpkg -r"
say "ok"
