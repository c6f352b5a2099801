#!/usr/bin/env bash
# Installs what the test suite needs, builds Gavlin twice (warnings as errors;
# AddressSanitizer + UndefinedBehaviorSanitizer) plus the fuzz targets with
# clang, and runs every test with CTest. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh test

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

# The three builds compile mostly the same files; ccache keeps them between runs
# (in ~/.cache/ccache unless CCACHE_DIR says otherwise) and between clones in
# different folders (paths below the checkout are hashed relative to it).
if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER="${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}"
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"
fi
status=0

echo "== format: every C++ file as .clang-format has it"
if ! git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror; then
  echo "Some files are not formatted: run clang-format -i on them." >&2
  status=1
fi

echo "== build: -Wall -Wextra -Werror"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGAVLIN_WERROR=ON -DGAVLIN_TESTS=ON -DGAVLIN_BENCH=ON
cmake --build build -j "$jobs"

echo "== build: AddressSanitizer + UndefinedBehaviorSanitizer"
# The benchmarks are not tests: built and checked for warnings once, above.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGAVLIN_WERROR=ON -DGAVLIN_SANITIZE=ON \
  -DGAVLIN_TESTS=ON -DGAVLIN_BENCH=OFF
cmake --build build-asan -j "$jobs"

echo "== build: fuzz targets (clang, libFuzzer)"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DGAVLIN_CORE_ONLY=ON -DGAVLIN_FUZZ=ON
cmake --build build-fuzz -j "$jobs"

# One job more than there are cores: the server, browser and kill-sweep tests
# spend much of their time waiting for other processes. The longest tests
# start first (their COST), so none is left to run alone at the end.
test_jobs=$((jobs + 1))
echo "== tests: normal build"
ctest --test-dir build --no-tests=error --output-on-failure -j "$test_jobs" || status=1
echo "== tests: sanitizer build"
# Not the browser and package tests: there the time goes to Chromium and dpkg,
# and the page generators they drive run under the sanitizers in the unit,
# server and end-to-end tests.
ASAN_OPTIONS=detect_stack_use_after_return=1:strict_string_checks=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --no-tests=error --output-on-failure -j "$test_jobs" -LE '^(browser|package)$' || status=1
echo "== fuzzing"
ctest --test-dir build-fuzz --no-tests=error --output-on-failure -j "$jobs" || status=1

exit $status
