#!/usr/bin/env bash
# Builds and runs every test. `tools/test.sh` is the release build; `tools/test.sh sanitize`
# is a debug build under AddressSanitizer and UndefinedBehaviorSanitizer; `tools/test.sh tsan`
# builds and runs only the tests labelled "threaded", in a debug build under ThreadSanitizer;
# `tools/test.sh fuzz` builds the host fuzz driver with clang and libFuzzer and runs it 60 s
# (FUZZ_SECONDS) from the corpus in fuzz/corpus. JOBS sets the number of build jobs and of tests
# run at once (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-release}
jobs=${JOBS:-$(nproc)}
bash tools/deps.sh "$kind"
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
  fuzz)
    export CC=clang CXX=clang++
    options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DROADNETWORK_FUZZ=ON -DROADNETWORK_BUILD_TESTS=OFF
      -DROADNETWORK_BUILD_BENCHMARKS=OFF)
    targets=(--target host_fuzz)
    ;;
  *) echo "usage: $0 [release|sanitize|tsan|fuzz]" >&2; exit 2 ;;
esac
[ "${CI:-}" = true ] && options+=(-DROADNETWORK_WERROR=ON)
cmake -S . -B "build/$kind" "${options[@]}"
cmake --build "build/$kind" -j "$jobs" "${targets[@]}"
if [ "$kind" = fuzz ]; then
  # New inputs go to the build's own corpus; the committed seeds are only read.
  mkdir -p build/fuzz/corpus
  "build/fuzz/fuzz/host_fuzz" -max_total_time="${FUZZ_SECONDS:-60}" -print_final_stats=1 \
    build/fuzz/corpus fuzz/corpus
  exit 0
fi
ctest --test-dir "build/$kind" --output-on-failure -j "$jobs" "${selection[@]}"
