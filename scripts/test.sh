#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite twice:
# a normal build, and one with AddressSanitizer and UndefinedBehaviorSanitizer
# (any report fails the run); then every fuzz target over its seed corpus
# and for 40 s more, all at once (any finding fails the run).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
jobs=$(nproc)

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 120)
}

export ASAN_OPTIONS=abort_on_error=0:halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
echo "== normal build =="
run_suite build
echo "== install and package =="
./scripts/install-test.sh build
echo "== sanitizer build =="
run_suite build-asan -DRS_SANITIZE=ON -DRS_BENCH=OFF
echo "== fuzz targets =="
./scripts/fuzz.sh 40
