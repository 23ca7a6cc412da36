#!/usr/bin/env bash
# Installs the Debian packages a build needs, when any is missing. Without an argument, what the
# library and the example need; a kind of test build (see tools/test.sh) adds its own: the test
# builds add GoogleTest, GMock and GeographicLib, the release build Google Benchmark too, and
# "fuzz" (no tests) clang and libFuzzer.
set -euo pipefail
packages=(cmake make g++ python3 libboost-dev)
tests=(libgtest-dev libgmock-dev libgeographiclib-dev)
case "${1:-}" in
  "") ;;
  release) packages+=("${tests[@]}" libbenchmark-dev) ;;
  sanitize | tsan) packages+=("${tests[@]}") ;;
  fuzz) packages+=(clang libclang-rt-14-dev) ;;
  *) echo "usage: $0 [release|sanitize|tsan|fuzz]" >&2; exit 2 ;;
esac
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
