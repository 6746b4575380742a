#!/usr/bin/env bash
# Installs what the program needs, builds it (without the tests and benchmarks) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build.sh --program
exec ./build/Source/Tavlin "$@"
