#!/usr/bin/env bash
# Solves each model with every block of the grid resident (the CPU device's default) and with
# VEXA_CPUDEV_OCCUPANCY=K (K blocks per simulated multiprocessor), and prints per run the flip
# rate (total_flips / kernel_time), the run time against the time limit, the energy and the
# results received by each island.
# A Gset name (G43) is read from the shared bench data, anything else as a model file.
# Usage: bench/run_residency.sh [-t SECONDS] [-b BUILD] [-k K] MODEL... [-- PARAM=VALUE...]
#   defaults: 10 s, K = 1, models G43 G55
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
data=${VEXA_BENCH_DATA:-$here/../../shared/bench}
build=$here/../build
seconds=10
occupancy=1
models=() extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    -t) seconds=$2; shift 2 ;;
    -b) build=$2; shift 2 ;;
    -k) occupancy=$2; shift 2 ;;
    --) shift; extra=("$@"); break ;;
    *) models+=("$1"); shift ;;
  esac
done
[ ${#models[@]} -gt 0 ] || models=(G43 G55)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

printf '%-10s %-9s %10s %9s %10s  %s\n' model resident 'Mflips/s' runtime energy \
  'results per island'
for m in "${models[@]}"; do
  file=$m
  if [ -f "$data/gset/$m" ]; then
    "$here/maxcut_to_model.sh" "$data/gset/$m" > "$tmp/model.txt"
    file=$tmp/model.txt
  fi
  for k in all "$occupancy"; do
    if [ "$k" = all ]; then
      env -u VEXA_CPUDEV_OCCUPANCY "$build/bin/vexa_solve" "$file" time_limit="$seconds" \
        verbose=1 "${extra[@]}" > "$tmp/out" 2> "$tmp/err"
    else
      VEXA_CPUDEV_OCCUPANCY=$k "$build/bin/vexa_solve" "$file" time_limit="$seconds" \
        verbose=1 "${extra[@]}" > "$tmp/out" 2> "$tmp/err"
    fi
    field() { grep -o "\b$1=-\?[0-9.]*" "$tmp/out" | head -1 | cut -d= -f2; }
    islands=$(sed 's/\x1b\[[0-9;]*m//g' "$tmp/err" |
              awk '/^\[[0-9]+\] / && / \| / { printf "%s%s", sep, $(NF - 1); sep = " " }')
    awk -v m="$(basename "$m")" -v k="$k" -v f="$(field total_flips)" -v t="$(field kernel_time)" \
        -v r="$(field runtime)" -v e="$(field energy)" -v i="$islands" 'BEGIN {
      printf "%-10s %-9s %10.2f %9.3f %10d  %s\n", m, (k == "all" ? "all" : k "/SM"),
        (t > 0 ? f / t / 1e6 : 0), r, e, i }'
  done
done
