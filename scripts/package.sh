#!/usr/bin/env bash
# Builds the Debian package of Gavlin: installs what building needs, builds
# the program alone into build-package/ (no tests, no benchmarks) and packs
# it with CPack. Install the result with
#   sudo apt install ./build-package/gavlin_<version>_<arch>.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh run
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DGAVLIN_TESTS=OFF -DGAVLIN_BENCH=OFF -DGAVLIN_WERROR=OFF
cmake --build build-package -j "$(nproc)"
(cd build-package && cpack -G DEB)
ls -l build-package/gavlin_*.deb
