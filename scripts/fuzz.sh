#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz) and runs every target
# over its committed seed corpus and then for a bounded time, all in
# parallel. Fails when any target reports a fault (a sanitizer report, a
# crash, an input running over 10 s or over 2 GB); the input that did it is
# kept in build-fuzz/fuzz/runs/NAME/ with the log.
#
#   scripts/fuzz.sh [SECONDS] [PARALLEL] [TARGET...]
#     SECONDS   fuzzing time per target after its corpus (default 40)
#     PARALLEL  targets run at once (default: all)
#     TARGET    only these targets (default: every one in fuzz/targets.txt)
#   RS_JOBS in the environment limits the build jobs (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-40}
parallel=${2:-0}
shift $(( $# > 2 ? 2 : $# ))
dir=build-fuzz
for tool in clang clang++; do
  command -v "$tool" >/dev/null || { echo "fuzz.sh: $tool is not installed (scripts/deps.sh installs it)" >&2; exit 2; }
done
CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRS_FUZZ=ON -DRS_TESTS=OFF \
  -DRS_BENCH=OFF >/dev/null
cmake --build "$dir" -j "${RS_JOBS:-$(nproc)}" --target fuzzers

runs="$dir/fuzz/runs"
rm -rf "$runs"
mkdir -p "$runs"
targets=()
while read -r name corpus; do
  if [ $# -eq 0 ] || [[ " $* " == *" $name "* ]]; then targets+=("$name $corpus"); fi
done <"$dir/fuzz/targets.txt"
[ ${#targets[@]} -gt 0 ] || { echo "fuzz.sh: no such target: $*" >&2; exit 2; }
[ "$parallel" -gt 0 ] || parallel=${#targets[@]}

# One target: new inputs go to a scratch corpus (the first folder), the
# committed seeds are only read.
run_one() {
  local name=$1 corpus=$2 seconds=$3 dir=$4
  local work="$dir/fuzz/runs/$name"
  mkdir -p "$work/new"
  if "$dir/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$work/" "$work/new" "$corpus" >"$work/log" 2>&1; then
    echo ok >"$work/result"
  else
    echo FAILED >"$work/result"
  fi
}
export -f run_one
printf '%s\n' "${targets[@]}" |
  xargs -P "$parallel" -L 1 bash -c 'run_one "$0" "$1" '"$seconds"' '"$dir"

failed=0
printf '%-20s %8s %12s %10s\n' target result executions "exec/s"
for t in "${targets[@]}"; do
  name=${t%% *}
  work="$runs/$name"
  result=$(cat "$work/result" 2>/dev/null || echo FAILED)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/log" | tail -1)
  printf '%-20s %8s %12s %10s\n' "$name" "$result" "${execs:-?}" "${rate:-?}"
  if [ "$result" != ok ]; then
    failed=1
    echo "---- $name: $work/log" >&2
    grep -E -A30 'ERROR|runtime error|deadly signal|timeout|out-of-memory' "$work/log" | head -60 >&2 || tail -30 "$work/log" >&2
  fi
done
exit $failed
