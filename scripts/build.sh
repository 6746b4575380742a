#!/usr/bin/env bash
# Configures and builds Tavlin into build/ (Release), through ccache when it is installed.
#   build.sh [--program] [cmake options...]
# --program builds the application alone, without the tests and benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ccache-env.sh

parts=(-DTAVLIN_BUILD_TESTS=ON -DTAVLIN_BUILD_BENCH=ON)
target=()
if [ "${1:-}" = "--program" ]; then
  shift
  parts=(-DTAVLIN_BUILD_TESTS=OFF -DTAVLIN_BUILD_BENCH=OFF)
  target=(--target Tavlin)
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "${parts[@]}" "${ccache_launcher[@]}" "$@"
cmake --build build --parallel "$(nproc)" "${target[@]}"
