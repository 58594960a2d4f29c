#!/usr/bin/env bash
# Checks the compiler messages of the CUDA build (<build>/ptxas/*.log, with the ptxas resource
# reports of -Xptxas -v): fails when any function of any architecture uses more than 64
# registers, has a stack frame or spills (non-zero "bytes stack frame", "bytes spill stores"
# or "bytes spill loads"), when the compiler warned, or when a log is missing or holds no
# report. Prints one summary line per log and the offending functions or warnings.
# Usage: .ci/ptxas-check.sh LOG...
set -u
max_registers=64
[ $# -gt 0 ] || { echo "usage: $0 LOG..." >&2; exit 2; }

status=0
for log in "$@"; do
  if [ ! -s "$log" ]; then
    echo "$log: missing or empty" >&2
    status=1
    continue
  fi
  # Each report names the function and architecture, then its spills, then its registers.
  awk -v max="$max_registers" -v name="$log" '
    /Compiling entry function|Function properties for/ {
      if (match($0, /function .[^ ]+. for .sm_[0-9a-z]+./)) {
        split(substr($0, RSTART, RLENGTH), p, "\x27"); fn = p[2]; arch = p[4]
      } else if (match($0, /Function properties for [^ ]+/)) {
        fn = substr($0, RSTART + 24, RLENGTH - 24)
      }
    }
    /warning/ { print name ": " $0; bad++ }
    /bytes stack frame/ {
      split($0, f, ",")
      frame = f[1] + 0; stores = f[2] + 0; loads = f[3] + 0
      sub(/^ */, "", f[1])
      if (frame > 0 || stores > 0 || loads > 0) { print name ": " fn " (" arch "): " f[1] "," f[2] "," f[3]; bad++ }
    }
    /Used [0-9]+ registers/ {
      match($0, /Used [0-9]+ registers/); regs = substr($0, RSTART + 5, RLENGTH - 15) + 0
      reports++
      if (regs > top) top = regs
      if (regs > max) { print name ": " fn " (" arch "): " regs " registers > " max; bad++ }
    }
    END {
      if (reports == 0) { print name ": no ptxas resource report"; exit 1 }
      printf "%s: %d function reports, at most %d registers, %d problems\n", name, reports, top, bad
      exit bad > 0
    }' "$log" || status=1
done
exit $status
