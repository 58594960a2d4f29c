#!/usr/bin/env bash
# How much of the machine's flip capacity a whole solve uses on the CPU device: one block's
# MaxMin rate on dense rows (bench/kernel_flips.cpp, N = 1024, one core) is measured before
# and after a solve of a dense 1000-variable model, and the solve's total_flips / kernel_time
# is printed against cores x that rate, and against the sum of the rates of one block per core
# all running at once (the same bench in parallel: what the shared caches and memory leave).
# Repeated ROUNDS times, as this machine's single-core speed drifts between runs.
# Usage: bench/flip_efficiency.sh [-b BUILD] [-t SECONDS] [-r ROUNDS] [-- PARAM=VALUE...]
#   defaults: 5 s, 3 rounds; VEXA_CPUDEV_OCCUPANCY in the environment applies to the solve
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$here/../build
seconds=5 rounds=3 extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    -b) build=$2; shift 2 ;;
    -t) seconds=$2; shift 2 ;;
    -r) rounds=$2; shift 2 ;;
    --) shift; extra=("$@"); break ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$here/random_model.sh" 1000 > "$tmp/dense1000.txt"
cores=$(nproc)

block_rate() {  # one block's MaxMin M flips/s, dense rows, default effort
  "$build/bin/kernel_flips_1024" 0 0 0 | awk '/M flips\/s per block/ { print $6 }'
}

blocks_at_once() {  # the sum of one block's rate on every core at the same time
  local c
  for c in $(seq 0 $((cores - 1))); do block_rate > "$tmp/rate$c" & done
  wait
  cat "$tmp"/rate* | awk '{ s += $1 } END { print s }'
}

printf '%5s %11s %11s %11s %11s %9s %9s\n' round block_Mf/s capacity at_once solve_Mf/s 'eff%' 'eff_once%'
for round in $(seq "$rounds"); do
  before=$(block_rate)
  out=$("$build/bin/vexa_solve" "$tmp/dense1000.txt" time_limit="$seconds" "${extra[@]}" 2>/dev/null)
  after=$(block_rate)
  once=$(blocks_at_once)
  field() { grep -o "\b$1=[0-9.]*" <<<"$out" | head -1 | cut -d= -f2; }
  awk -v r="$round" -v b="$before" -v a="$after" -v c="$cores" -v o="$once" \
      -v f="$(field total_flips)" -v t="$(field kernel_time)" 'BEGIN {
    block = (a + b) / 2; solve = t > 0 ? f / t / 1e6 : 0
    printf "%5d %11.2f %11.2f %11.2f %11.2f %9.1f %9.1f\n", r, block, c * block, o, solve,
      100 * solve / (c * block), 100 * solve / o }'
done
