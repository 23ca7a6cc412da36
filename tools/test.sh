#!/usr/bin/env bash
# Builds and runs every test. `tools/test.sh` is the release build; `tools/test.sh sanitize`
# is a debug build under AddressSanitizer and UndefinedBehaviorSanitizer; `tools/test.sh tsan`
# builds and runs only the tests labelled "threaded", in a debug build under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
kind=${1:-release}
targets=()
selection=()
case "$kind" in
  release) options=(-DCMAKE_BUILD_TYPE=Release) ;;
  sanitize) options=(-DCMAKE_BUILD_TYPE=Debug -DROADNETWORK_SANITIZE=ON -DROADNETWORK_BUILD_BENCHMARKS=OFF) ;;
  tsan)
    options=(-DCMAKE_BUILD_TYPE=Debug -DROADNETWORK_TSAN=ON -DROADNETWORK_BUILD_BENCHMARKS=OFF)
    targets=(--target threaded_tests)
    selection=(-L threaded)
    # A race report fails the test at once.
    export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1}"
    ;;
  *) echo "usage: $0 [release|sanitize|tsan]" >&2; exit 2 ;;
esac
[ "${CI:-}" = true ] && options+=(-DROADNETWORK_WERROR=ON)
cmake -S . -B "build/$kind" "${options[@]}"
cmake --build "build/$kind" -j "$(nproc)" "${targets[@]}"
ctest --test-dir "build/$kind" --output-on-failure -j "$(nproc)" "${selection[@]}"
