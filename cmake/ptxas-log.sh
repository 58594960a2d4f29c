#!/usr/bin/env bash
# Compiler launcher of the CUDA build: runs the compile command, keeps its messages (the ptxas
# resource report of -Xptxas -v) in LOG, and shows them only when the compile fails.
# Usage: ptxas-log.sh LOG COMMAND...
log=$1
shift
"$@" >"$log.part" 2>&1
status=$?
[ $status -ne 0 ] && cat "$log.part" >&2
mv -f "$log.part" "$log"
exit $status
