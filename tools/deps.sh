#!/usr/bin/env bash
# Installs the Debian packages the build needs, when any is missing; a kind of build given as
# the argument (see tools/test.sh) adds its own: "fuzz" needs clang and libFuzzer.
set -euo pipefail
packages=(cmake make g++ python3 libboost-dev libgtest-dev libgmock-dev libbenchmark-dev
  libgeographiclib-dev)
if [ "${1:-}" = fuzz ]; then
  packages+=(clang libclang-rt-14-dev)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q "${missing[@]}"
