#!/usr/bin/env bash
# Builds and runs every test. `tools/test.sh` is the release build; `tools/test.sh sanitize`
# is a debug build under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
kind=${1:-release}
case "$kind" in
  release) options=(-DCMAKE_BUILD_TYPE=Release) ;;
  sanitize) options=(-DCMAKE_BUILD_TYPE=Debug -DROADNETWORK_SANITIZE=ON -DROADNETWORK_BUILD_BENCHMARKS=OFF) ;;
  *) echo "usage: $0 [release|sanitize]" >&2; exit 2 ;;
esac
[ "${CI:-}" = true ] && options+=(-DROADNETWORK_WERROR=ON)
cmake -S . -B "build/$kind" "${options[@]}"
cmake --build "build/$kind" -j "$(nproc)"
ctest --test-dir "build/$kind" --output-on-failure -j "$(nproc)"
