#!/usr/bin/env bash
# The search kernel's flip rate per band on the CPU device, for dense rows and for sparse rows
# (about NONZEROS nonzeros per row, Gset-like): one table line per band, rows, move rule and
# hash_table setting, from bench/kernel_flips.cpp (one block, one hand-out per rule).
# Usage: bench/run_kernel_flips.sh [-b BUILD] [-z NONZEROS] [N...]   (default 8; 1024 4096 16384)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$here/../build
nonzeros=8
sizes=()
while [ $# -gt 0 ]; do
  case "$1" in
    -b) build=$2; shift 2 ;;
    -z) nonzeros=$2; shift 2 ;;
    *) sizes+=("$1"); shift ;;
  esac
done
[ ${#sizes[@]} -gt 0 ] || sizes=(1024 4096 16384)

printf '%6s %-8s %-11s %4s %12s %9s\n' N rows rule hash 'Mflips/s' ns/flip
for n in "${sizes[@]}"; do
  for rows in dense sparse; do
    per_row=0
    label=dense
    if [ "$rows" = sparse ]; then per_row=$nonzeros; label="nz=$nonzeros"; fi
    "$build/bin/kernel_flips_$n" 0 "$per_row" |
      awk -v n="$n" -v rows="$label" '/M flips\/s per block/ {
        split($3, h, "="); sub(":", "", h[2])
        printf "%6d %-8s %-11s %4s %12.2f %9d\n", n, rows, $2, h[2], $6, $11 }'
  done
done
