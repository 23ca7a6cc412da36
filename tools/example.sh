#!/usr/bin/env bash
# Builds and installs the library under build/prefix, builds the example against the
# installed package, and runs it; then the README's first program, built the same way.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$(nproc)"
cmake --install build/release --prefix "$PWD/build/prefix"
cmake -S examples -B build/example -DCMAKE_PREFIX_PATH="$PWD/build/prefix"
cmake --build build/example
build/example/roadnetwork_example data/monaco
build/example/readme_sample
