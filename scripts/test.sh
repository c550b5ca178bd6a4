#!/usr/bin/env bash
# Builds everything and runs the whole test suite: every test that runs code on two threads (suites
# named ...Threads, label tsan) once more under ThreadSanitizer, every in-process test under
# AddressSanitizer and UndefinedBehaviorSanitizer, then every test under ctest (the DAW test is
# skipped without Ardour), then the run command's headless path; first, our sources must follow
# .clang-format. A line per stage says what runs and how long it took.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
started=$SECONDS

say() { echo "test: $*"; }
stage_start=$SECONDS
stage() {
    stage_start=$SECONDS
    say "$*"
}
stage_done() { say "  done in $((SECONDS - stage_start)) s"; }

stage "Format: our sources against .clang-format"
bash scripts/format.sh --check
stage_done

stage "ThreadSanitizer build (build-tsan): the test programs that hold thread tests"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGROL_TSAN=ON -DGROL_BUILD_BENCH=OFF >/dev/null
# Every program with a test in a ...Threads suite (found in their sources when CMake configures).
cmake --build build-tsan --target grol_thread_tests -j"$jobs"
stage_done
stage "ThreadSanitizer run: the tests that run code on two threads (label tsan)"
TSAN_OPTIONS="halt_on_error=1" ctest --test-dir build-tsan -L tsan --output-on-failure
stage_done

# Every test that runs our code in its own process (labels library, processor, editor, tsan, and
# pictures: those only write pictures, but they paint every state of the window at every size), and
# the tests through the built VST3 in JUCE's host (host), where a read outside a damaged state must
# stop the test. Ardour cannot load a plug-in built with AddressSanitizer, so the tests in Ardour and
# the window run in the plain build below.
in_process="library|processor|editor|pictures|tsan|host"
stage "AddressSanitizer and UndefinedBehaviorSanitizer build (build-asan): every in-process test program, the VST3 and its host test program"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGROL_ASAN=ON -DGROL_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan --target grol_sanitizer_tests grol_host_tests -j"$jobs"
stage_done
stage "AddressSanitizer and UndefinedBehaviorSanitizer run: every in-process test and the VST3 in JUCE's host"
UBSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/ubsan.supp:print_stacktrace=1:halt_on_error=1" \
    ctest --test-dir build-asan -L "^($in_process)$" --output-on-failure -j"$jobs"
stage_done

# The tests the sanitizer builds cannot run, in a plain Debug build: the in-process tests ran under
# AddressSanitizer already, so their programs are neither built nor run here (ctest lists each
# program that is not built as ..._NOT_BUILT).
stage "Debug build (build): the plug-in, the standalone program, every benchmark"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build --target grol_plain_tests grol_benchmarks -j"$jobs"
stage_done
stage "Debug run: the built VST3 in Ardour, the window on a virtual display, the sources"
ctest --test-dir build -LE "^($in_process)$" -E "_NOT_BUILT$" --output-on-failure -j"$jobs"
stage_done

# The README's run command, headless, as a smoke test: it builds Release, installs the plug-in and
# must see the standalone program's window. A home of its own keeps it away from the real ~/.vst3
# and settings; ccache keeps its own folder so that a rebuild stays fast.
stage "Release build and the run command's headless path (scripts/run.sh)"
smoke_home=$(mktemp -d)
trap 'rm -rf "$smoke_home"' EXIT
env -u DISPLAY HOME="$smoke_home" CCACHE_DIR="$(ccache -k cache_dir)" GROL_SMOKE_TEST=1 bash scripts/run.sh
stage_done
say "every stage passed in $((SECONDS - started)) s"
