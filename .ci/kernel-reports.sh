#!/usr/bin/env bash
# The ptxas reports of every band's kernel, kept in .ci/ptxas/band_<N>.log. Compiling all 42
# kernels for the six architectures takes about 40 minutes of one core, so CI compiles three
# and holds the others to the same sources, flags and compiler by their fingerprint (the first
# line of each report, cmake/ptxas-log.sh). `make cuda-reports` writes them anew: commit them
# with every change to the kernel's sources, which a stale fingerprint tells.
#
#   kernel-reports.sh save BUILD    copies BUILD/ptxas/band_<N>.log of every band (a CUDA build
#                                   of all kernels, all of one fingerprint) into .ci/ptxas/
#   kernel-reports.sh bands         prints the bands that confirm the reports, ';'-separated:
#                                   three chosen by the stored fingerprint
#   kernel-reports.sh check BUILD   passes when every stored report is there and of one
#                                   fingerprint, the confirming bands' reports in BUILD (just
#                                   compiled) have that fingerprint and the same resource lines,
#                                   and .ci/ptxas-check.sh passes them all and BUILD's probe
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
stored=$here/ptxas

all_bands() {
  sed -n '/^set(VEXA_ALL_BANDS/,/)/p' "$here/../cmake/bands.cmake" | tr -c '0-9\n' ' ' |
    tr -s ' ' '\n' | grep -v '^$'
}

fingerprint_of() {
  sed -n '1s/^# fingerprint \([0-9a-f]\{64\}\)$/\1/p' "$1"
}

# The one fingerprint of the logs given, or a message and failure.
common_fingerprint() {
  local log print first=""
  for log in "$@"; do
    [ -s "$log" ] || { echo "$log: missing" >&2; return 1; }
    print=$(fingerprint_of "$log")
    [ -n "$print" ] || { echo "$log: no fingerprint" >&2; return 1; }
    [ -z "$first" ] && first=$print
    [ "$print" = "$first" ] || { echo "$log: fingerprint $print, not $first" >&2; return 1; }
  done
  echo "$first"
}

stored_logs() {
  local n
  for n in $(all_bands); do echo "$stored/band_$n.log"; done
}

# What a report says of each function and architecture, without the compile times.
resources() {
  grep -E 'Compiling entry function|bytes stack frame|Used [0-9]+ registers' "$1"
}

confirming_bands() {
  local print bands count picked=() i n
  print=$(common_fingerprint $(stored_logs))
  mapfile -t bands < <(all_bands)
  count=${#bands[@]}
  for i in 0 8 16 24 32 40 48 56; do
    n=${bands[$((16#${print:i:8} % count))]}
    [[ " ${picked[*]} " == *" $n "* ]] || picked+=("$n")
    [ ${#picked[@]} -eq 3 ] && break
  done
  (IFS=';'; echo "${picked[*]}")
}

case "${1:-}" in
  save)
    build=${2:?usage: $0 save BUILD}
    logs=()
    for n in $(all_bands); do logs+=("$build/ptxas/band_$n.log"); done
    print=$(common_fingerprint "${logs[@]}")
    mkdir -p "$stored"
    rm -f "$stored"/band_*.log
    cp "${logs[@]}" "$stored/"
    echo "saved ${#logs[@]} reports of fingerprint $print in $stored"
    ;;
  bands)
    confirming_bands
    ;;
  check)
    build=${2:?usage: $0 check BUILD}
    print=$(common_fingerprint $(stored_logs))
    status=0
    IFS=';' read -r -a confirm <<<"$(confirming_bands)"
    fresh=()
    for n in "${confirm[@]}"; do
      log=$build/ptxas/band_$n.log
      fresh+=("$log")
      now=$(fingerprint_of "$log" 2>/dev/null || true)
      if [ "$now" != "$print" ]; then
        echo "band $n: the kernel's sources or flags have changed since the stored reports" \
             "(fingerprint ${now:-none}, stored $print): run \`make cuda-reports\` and commit" \
             ".ci/ptxas/" >&2
        status=1
      elif ! diff <(resources "$stored/band_$n.log") <(resources "$log") >&2; then
        echo "band $n: compiled now, its report differs from the stored one" >&2
        status=1
      else
        echo "band $n: compiled now, the same report as the stored one"
      fi
    done
    bash "$here/ptxas-check.sh" $(stored_logs) "${fresh[@]}" "$build/ptxas/probe.log" || status=1
    exit $status
    ;;
  *)
    echo "usage: $0 save BUILD | bands | check BUILD" >&2
    exit 2
    ;;
esac
