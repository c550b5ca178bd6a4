#!/usr/bin/env bash
# Builds everything and runs the whole test suite: the thread hand-over tests once more under
# ThreadSanitizer, then every test under ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGROL_TSAN=ON -DGROL_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan --target grol_processor_tests -j"$jobs"
TSAN_OPTIONS="halt_on_error=1" ctest --test-dir build-tsan -L tsan --output-on-failure

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"
