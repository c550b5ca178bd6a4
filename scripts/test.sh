#!/usr/bin/env bash
# Builds everything and runs the whole test suite: every test that runs code on two threads (suites
# named ...Threads, label tsan) once more under ThreadSanitizer, every in-process test under
# AddressSanitizer and UndefinedBehaviorSanitizer, then every test under ctest (the DAW test is
# skipped without Ardour), then the run command's headless path.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGROL_TSAN=ON -DGROL_BUILD_BENCH=OFF >/dev/null
# Every in-process test program, so that no program's thread tests are left out of the run.
cmake --build build-tsan --target grol_sanitizer_tests -j"$jobs"
TSAN_OPTIONS="halt_on_error=1" ctest --test-dir build-tsan -L tsan --output-on-failure

# Every test that runs our code in its own process (labels library, processor, editor, tsan). Ardour
# cannot load a plug-in built with AddressSanitizer, so the tests through the built VST3 and the
# window run in the plain build below.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGROL_ASAN=ON -DGROL_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan --target grol_sanitizer_tests -j"$jobs"
UBSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/ubsan.supp:print_stacktrace=1:halt_on_error=1" \
    ctest --test-dir build-asan -L "library|processor|editor|tsan" --output-on-failure -j"$jobs"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

# The README's run command, headless, as a smoke test: it builds Release, installs the plug-in and
# must see the standalone program's window. A home of its own keeps it away from the real ~/.vst3
# and settings; ccache keeps its own folder so that a rebuild stays fast.
smoke_home=$(mktemp -d)
trap 'rm -rf "$smoke_home"' EXIT
env -u DISPLAY HOME="$smoke_home" CCACHE_DIR="$(ccache -k cache_dir)" bash scripts/run.sh
