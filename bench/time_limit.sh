#!/usr/bin/env bash
# How closely a solve keeps its time limit: for each size, a random model of bench/random_model.sh
# (sparse: about 8 couplings per variable; dense: every pair) is solved with time_limit=1 and
# default settings, and the engine's runtime (the "runtime" attribute, from the start of the
# search), the kernel time and the whole call's wall clock (matrix preparation included) are
# printed.
# Usage: bench/time_limit.sh [-b BUILD] [-t SECONDS] [SIZE...]   (default sizes 1024 4096 16384)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$here/../build
seconds=1
sizes=()
while [ $# -gt 0 ]; do
  case "$1" in
    -b) build=$2; shift 2 ;;
    -t) seconds=$2; shift 2 ;;
    *) sizes+=("$1"); shift ;;
  esac
done
[ ${#sizes[@]} -gt 0 ] || sizes=(1024 4096 16384)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

printf '%-6s %-6s %8s %8s %8s %8s\n' n kind limit runtime kernel wall
for n in "${sizes[@]}"; do
  for kind in sparse dense; do
    [ "$kind" = dense ] && [ "$n" -gt 4096 ] && continue  # a dense file of 16384^2/2 lines
    density=1
    [ "$kind" = sparse ] && density=$(awk -v n="$n" 'BEGIN { print 8 / n }')
    "$here/random_model.sh" "$n" "$density" 1 > "$tmp/model.txt"
    start=$(date +%s.%N)
    out=$("$build/bin/vexa_solve" "$tmp/model.txt" time_limit="$seconds" 2>/dev/null)
    end=$(date +%s.%N)
    runtime=$(grep -o 'runtime=[0-9.]*' <<<"$out" | head -1 | cut -d= -f2)
    kernel=$(grep -o 'kernel_time=[0-9.]*' <<<"$out" | cut -d= -f2)
    awk -v n="$n" -v k="$kind" -v l="$seconds" -v r="$runtime" -v kt="$kernel" -v s="$start" \
      -v e="$end" 'BEGIN { printf "%-6d %-6s %8.3f %8.3f %8.3f %8.3f\n", n, k, l, r, kt, e - s }'
  done
done
