#!/usr/bin/env bash
# Installs what building and running need, builds the program alone into
# build/ (no tests, no benchmarks, warnings stay warnings) and starts it.
# The site lives in ~/.local/share/gavlin (or --dir DIR), not in build/.
# Extra arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh run
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DGAVLIN_TESTS=OFF -DGAVLIN_BENCH=OFF -DGAVLIN_WERROR=OFF
cmake --build build -j "$(nproc)"
exec build/gavlin "$@"
