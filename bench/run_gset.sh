#!/usr/bin/env bash
# Runs vexa on Gset Max-Cut instances and prints, per instance: n, the graph's edge density, the
# cut reached within the time limit, the best-known cut, the gap, the time to the best cut of
# the run ("tts"), and the flip rate (total_flips / kernel_time).
# Usage: bench/run_gset.sh [-t SECONDS] [-b BUILD] [all | INSTANCE...] [-- PARAM=VALUE...]
#   all: every Gset instance of best_known.csv, smallest first (the engine must hold its size)
#   default instances: G1 G22 G43 G55; default time 10 s per instance
#   e.g. bench/run_gset.sh -t 10 G1 G43 -- tabu_cycles=12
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
if [ "${instances[*]}" = all ]; then
  mapfile -t instances < <(awk -F, '$4 == "maxcut" { print $2, $1 }' "$data/best_known.csv" |
                           sort -n -k1,1 -k2,2V | cut -d' ' -f2)
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

printf '%-6s %6s %9s %8s %8s %7s %9s %10s\n' instance n density% cut best gap% tts_s 'Mflips/s'
for g in "${instances[@]}"; do
  "$here/maxcut_to_model.sh" "$data/gset/$g" > "$tmp/$g.txt"
  out=$("$build/bin/vexa_solve" "$tmp/$g.txt" time_limit="$seconds" "${extra[@]}" 2>/dev/null)
  field() { grep -o "\b$1=-\?[0-9.]*" <<<"$out" | head -1 | cut -d= -f2; }
  best=$(awk -F, -v g="$g" '$1 == g { print $5 }' "$data/best_known.csv")
  read -r n m < "$data/gset/$g"
  awk -v g="$g" -v n="$n" -v m="$m" -v e="$(field energy)" -v b="$best" -v tts="$(field tts)" \
      -v f="$(field total_flips)" -v t="$(field kernel_time)" 'BEGIN {
    cut = -e
    printf "%-6s %6d %9.3f %8d %8d %7.3f %9.3f %10.2f\n", g, n, 200 * m / (n * (n - 1)), cut, b,
      100 * (b - cut) / b, tts, (t > 0 ? f / t / 1e6 : 0) }'
done
