#!/usr/bin/env bash
# Builds and installs the library under build/prefix, builds the example against the
# installed package, and runs it; then the README's two programs, built the same way.
#
# Only what the example needs is built (the library and the platform, in build/library,
# without tests and benchmarks). In CI, where tools/test.sh has just built the whole release
# tree, that tree is installed instead. JOBS sets the number of build jobs (default: every
# core).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
bash tools/deps.sh
if [ "${CI:-}" = true ] && [ -f build/release/CMakeCache.txt ]; then
  tree=build/release
else
  tree=build/library
  cmake -S . -B "$tree" -DCMAKE_BUILD_TYPE=Release -DROADNETWORK_BUILD_TESTS=OFF \
    -DROADNETWORK_BUILD_BENCHMARKS=OFF
fi
cmake --build "$tree" -j "$jobs"
cmake --install "$tree" --prefix "$PWD/build/prefix"
cmake -S examples -B build/example -DCMAKE_PREFIX_PATH="$PWD/build/prefix"
cmake --build build/example -j "$jobs"
build/example/roadnetwork_example data/monaco
build/example/readme_sample
build/example/readme_host_sample
