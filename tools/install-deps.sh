#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
# Needs root only when something has to be installed.
set -euo pipefail

missing=()
command -v cmake >/dev/null 2>&1 || missing+=(cmake)
command -v g++ >/dev/null 2>&1 || missing+=(g++)
command -v make >/dev/null 2>&1 || missing+=(make)
command -v gunzip >/dev/null 2>&1 || missing+=(gzip)
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
[ -e /usr/lib/x86_64-linux-gnu/libgtest.a ] || [ -e /usr/lib/aarch64-linux-gnu/libgtest.a ] ||
  [ -n "$(find /usr/lib /usr/local/lib -name 'libgtest.a' -print -quit 2>/dev/null)" ] ||
  missing+=(libgtest-dev)

[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${missing[*]} (run as root to install them)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
