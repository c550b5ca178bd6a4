#!/usr/bin/env bash
# Builds everything and runs the whole test suite: the thread hand-over tests once more under
# ThreadSanitizer, then every test under ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGROL_TSAN=ON -DGROL_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan --target grol_processor_tests grol_editor_thread_tests -j"$jobs"
TSAN_OPTIONS="halt_on_error=1" build-tsan/tests/grol_processor_tests --gtest_filter='PatternRing.*:Processor.ABurst*'
TSAN_OPTIONS="halt_on_error=1" build-tsan/tests/grol_editor_thread_tests

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

# The README's run command, headless, as a smoke test: it builds Release, installs the plug-in and
# must see the standalone program's window. A home of its own keeps it away from the real ~/.vst3
# and settings; ccache keeps its own folder so that a rebuild stays fast.
smoke_home=$(mktemp -d)
trap 'rm -rf "$smoke_home"' EXIT
env -u DISPLAY HOME="$smoke_home" CCACHE_DIR="$(ccache -k cache_dir)" bash scripts/run.sh
