#!/usr/bin/env bash
# Runs vexa on Gset Max-Cut instances and prints, per instance, the cut reached within the time
# limit against the best-known cut, and the flip rate (total_flips / kernel_time).
# Usage: bench/run_gset.sh [-t SECONDS] [-b BUILD] INSTANCE... (e.g. G1 G22 G43 G55)
# Extra solver parameters may follow "--": bench/run_gset.sh G1 -- tabu_cycles=12
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
data=${VEXA_BENCH_DATA:-$here/../../shared/bench}
build=$here/../build
seconds=10
instances=() extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    -t) seconds=$2; shift 2 ;;
    -b) build=$2; shift 2 ;;
    --) shift; extra=("$@"); break ;;
    *) instances+=("$1"); shift ;;
  esac
done
[ ${#instances[@]} -gt 0 ] || instances=(G1 G22 G43 G55)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

printf '%-6s %6s %8s %8s %8s %12s %10s\n' instance n cut best gap% flips kflips/s
for g in "${instances[@]}"; do
  "$here/maxcut_to_model.sh" "$data/gset/$g" > "$tmp/$g.txt"
  out=$("$build/bin/vexa_solve" "$tmp/$g.txt" time_limit="$seconds" "${extra[@]}" 2>/dev/null)
  energy=$(grep -o 'energy=-\?[0-9]*' <<<"$out" | head -1 | cut -d= -f2)
  flips=$(grep -o 'total_flips=[0-9]*' <<<"$out" | cut -d= -f2)
  ktime=$(grep -o 'kernel_time=[0-9.]*' <<<"$out" | cut -d= -f2)
  best=$(awk -F, -v g="$g" '$1 == g { print $5 }' "$data/best_known.csv")
  n=$(head -1 "$data/gset/$g" | awk '{ print $1 }')
  awk -v g="$g" -v n="$n" -v e="$energy" -v b="$best" -v f="$flips" -v t="$ktime" 'BEGIN {
    cut = -e; printf "%-6s %6d %8d %8d %8.3f %12d %10.0f\n", g, n, cut, b, 100 * (b - cut) / b, f,
      (t > 0 ? f / t / 1000 : 0) }'
done
