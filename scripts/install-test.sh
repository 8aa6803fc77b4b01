#!/usr/bin/env bash
# Installs the built suite into a temporary prefix and runs every installed
# program's --version there; then builds the .deb, installs it with dpkg,
# runs each program from /usr/bin and purges the package again, checking
# that nothing of it stays behind. Needs root for the .deb part; give
# --prefix-only to skip it. Usage: scripts/install-test.sh [BUILD] [--prefix-only]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
programs=(teleterm picsend picview picdump dualterm keldar statcfg wpctool siggen sigscope prnpreview)
[ -x "$build/bin/picrecv" ] && programs+=(picrecv)

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for p in "${programs[@]}"; do
  out=$("$prefix/bin/$p" --version </dev/null) || { echo "installed $p --version failed" >&2; exit 1; }
  [ -n "$out" ] || { echo "installed $p --version printed nothing" >&2; exit 1; }
  [ -f "$prefix/share/man/man1/$p.1" ] || { echo "no man page for $p" >&2; exit 1; }
done
for f in printers/24pin-180dpi.ctl stations/STANDARD.PAR stations/WX50.RCF stations/HAM45.RCF; do
  [ -f "$prefix/share/radiostation/$f" ] || { echo "not installed: $f" >&2; exit 1; }
done
echo "install into a prefix: ${#programs[@]} programs run --version"
[ "${2:-}" = "--prefix-only" ] && exit 0

(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls -t "$build"/radiostation_*.deb | head -1)
dpkg-deb -f "$deb" Depends | grep -q libsndfile || { echo "$deb: no library dependencies" >&2; exit 1; }
dpkg -i "$deb" >/dev/null
for p in "${programs[@]}"; do
  /usr/bin/"$p" --version </dev/null >/dev/null || { echo "/usr/bin/$p --version failed" >&2; dpkg --purge radiostation; exit 1; }
done
man -w teleterm >/dev/null
dpkg --purge radiostation >/dev/null
for p in "${programs[@]}"; do
  [ ! -e /usr/bin/"$p" ] || { echo "/usr/bin/$p left behind by the purge" >&2; exit 1; }
done
[ ! -e /usr/share/radiostation ] || { echo "/usr/share/radiostation left behind" >&2; exit 1; }
echo "package $(basename "$deb"): installs, runs, purges"
