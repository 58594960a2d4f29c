#!/usr/bin/env bash
# Converts a Max-Cut graph (first line "n m", then m lines "i j w", 1-based vertices) into a
# vexa model text file whose minimum energy is minus the maximum cut:
#   W(i,i) -= w, W(j,j) -= w, W(min(i,j), max(i,j)) += 2w.
# Usage: maxcut_to_model.sh GRAPH > MODEL
set -euo pipefail
awk '
NR == 1 { n = $1; next }
NF >= 3 {
  i = $1 - 1; j = $2 - 1; w = $3
  if (i > j) { t = i; i = j; j = t }
  W[i, i] -= w; W[j, j] -= w; W[i, j] += 2 * w
}
END {
  count = 0; min = 0; max = 0; first = 1
  for (k in W) if (W[k] != 0) { count++ }
  # Pairs without an entry weigh 0, and they exist unless every pair i <= j is present.
  haszero = (count < n * (n + 1) / 2)
  for (k in W) if (W[k] != 0) {
    if (first && !haszero) { min = W[k]; max = W[k]; first = 0 }
    if (W[k] < min) min = W[k]
    if (W[k] > max) max = W[k]
  }
  print n, count, min, max; fflush()
  for (k in W) if (W[k] != 0) { split(k, ij, SUBSEP); print ij[1], ij[2], W[k] | "sort -k1,1n -k2,2n" }
}' "$1"
