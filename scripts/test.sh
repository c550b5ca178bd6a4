#!/usr/bin/env bash
# Builds everything and runs the whole test suite: the thread hand-over tests (label tsan) once more
# under ThreadSanitizer, every test but the DAW one under AddressSanitizer and
# UndefinedBehaviorSanitizer, then every test under ctest (the DAW test is skipped without Ardour).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGROL_TSAN=ON -DGROL_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan --target grol_processor_tests -j"$jobs"
TSAN_OPTIONS="halt_on_error=1" ctest --test-dir build-tsan -L tsan --output-on-failure

# Ardour cannot load a plug-in built with AddressSanitizer, so the DAW test runs only below.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGROL_ASAN=ON -DGROL_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
UBSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/ubsan.supp:print_stacktrace=1:halt_on_error=1" \
    ctest --test-dir build-asan -LE daw --output-on-failure -j"$jobs"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"
