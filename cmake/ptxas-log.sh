#!/usr/bin/env bash
# Compiler launcher of the CUDA build: runs the compile command, keeps its messages (the ptxas
# resource report of -Xptxas -v) in LOG, and shows them only when the compile fails.
#
# A log of a compile that succeeded starts with the line "# fingerprint HASH": a hash of the
# compiler's version, of the command and of the content of every file below SOURCE that the
# compile read (from the dependency file the command writes, -MF). In the command, SOURCE reads
# as <source>, options files are read in place, and the number of the band (LOG's name
# band_<N>.log) reads as N, so every band's kernel of one build has the same fingerprint, and a
# report of another build of the same sources and flags has it too (.ci/kernel-reports.sh).
# Where the toolkit was found does not count: the compiler's path and the include directories
# outside SOURCE (the toolkit's, which its version names) are left out, so a PATH that finds
# nvcc through another directory or link gives the same fingerprint.
# Usage: ptxas-log.sh LOG SOURCE COMMAND...
set -u
log=$1
source=$2
shift 2
band=$(basename "$log" .log)
band=${band#band_}

# The files below $source that dependency file $1 names, relative to $source, one per line.
sources_read() {
  sed -e 's/^[^:]*://' -e 's/\\$//' "$1" | tr -s ' \t' '\n' | while read -r path; do
    [ -n "$path" ] || continue
    realpath -m --relative-base="$source" "$path"
  done | grep -v '^/' | sort -u
}

# The words of the compile command, one per line, options files read in place, without the
# include directories outside $source.
command_words() {
  local previous="" arg
  for arg in "$@"; do
    if [ "$previous" = "--options-file" ]; then arg=$(cat "$arg"); fi
    arg=${arg//"$source"/<source>}
    arg=${arg//VEXA_BAND_N=$band/VEXA_BAND_N=N}
    arg=${arg//vexa_kernel_$band./vexa_kernel_N.}
    printf '%s\n' "$arg"
    previous=$arg
  done | tr -s ' \t' '\n\n' | awk '
    held != "" { if ($0 !~ /^"?\//) print held "\n" $0; held = ""; next }
    $0 == "-I" || $0 == "-isystem" { held = $0; next }
    /^-(I|isystem)=?"?\// { next }
    { print }'
}

# The dependency file that the compile command writes (the word after -MF).
depfile_of() {
  local previous="" arg
  for arg in "$@"; do
    [ "$previous" = "-MF" ] && { printf '%s\n' "$arg"; return; }
    previous=$arg
  done
}

fingerprint() {
  local compiler=$1
  shift
  local depfile
  depfile=$(depfile_of "$@")
  {
    "$compiler" --version | tail -n 1
    command_words "$@"
    [ -n "$depfile" ] && sources_read "$depfile" | (cd "$source" && xargs -r sha256sum)
  } | sha256sum | cut -c1-64
}

"$@" >"$log.part" 2>&1
status=$?
if [ $status -ne 0 ]; then
  cat "$log.part" >&2
  mv -f "$log.part" "$log"
  exit $status
fi
{
  echo "# fingerprint $(fingerprint "$@")"
  cat "$log.part"
} >"$log"
rm -f "$log.part"
