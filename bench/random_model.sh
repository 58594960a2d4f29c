#!/usr/bin/env bash
# Writes a random QUBO model in vexa's text format: N variables, every diagonal weight and
# about DENSITY of the pairs i < j drawn uniformly from [-100, 100] (zero weights left out;
# below a density of 0.01 the pairs are drawn row by row, not tried one by one).
# The same arguments give the same model with the same awk.
# Usage: bench/random_model.sh N [DENSITY] [SEED] > MODEL   (defaults 1 and 1: dense)
set -euo pipefail
n=${1:?usage: random_model.sh N [DENSITY] [SEED]}
awk -v n="$n" -v density="${2:-1}" -v seed="${3:-1}" 'BEGIN {
  srand(seed)
  count = 0
  for (i = 0; i < n; ++i) {
    if (density < 0.01) {
      # Sparse: about density * (n - i - 1) partners j > i drawn at random, so that a large
      # sparse model does not cost a draw for every pair (a pair drawn twice adds up).
      w = int(rand() * 201) - 100
      if (w != 0) { rows[count] = i " " i " " w; ++count }
      for (d = density * (n - i - 1); d > 0; --d) {
        if (d < 1 && rand() >= d) break
        j = i + 1 + int(rand() * (n - i - 1))
        w = int(rand() * 201) - 100
        if (j < n && w != 0) { rows[count] = i " " j " " w; ++count }
      }
      continue
    }
    for (j = i; j < n; ++j) {
      if (i != j && rand() >= density) continue
      w = int(rand() * 201) - 100
      if (w != 0) { rows[count] = i " " j " " w; ++count }
    }
  }
  print n, count, -100, 100
  for (k = 0; k < count; ++k) print rows[k]
}'
