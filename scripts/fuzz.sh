#!/usr/bin/env bash
# Builds the libFuzzer harnesses (fuzz/) with clang in a build folder of their own and runs each
# for a bounded time. Every harness declared with grol_fuzzer() in fuzz/CMakeLists.txt is run, with
# the largest input declared there (-max_len).
#
#   scripts/fuzz.sh [seconds per harness, default 60] [build folder, default build-fuzz]
#
# Inputs that crash are written to <build>/fuzz/artifacts/; the corpus grows in <build>/fuzz/corpus/
# and is reused by later runs; fuzz/seeds/<harness>/ and the seeds fuzz/make_seeds.py makes, when
# present, are read as a starting corpus, and fuzz/dicts/<harness>.dict as a dictionary.
# Needs clang and libclang-rt-14-dev. Exits non-zero when any harness found a crash.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${2:-$root/build-fuzz}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DGROL_FUZZ=ON -DGROL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target grol_fuzzers -j4

# Seeds too large to keep in the repository (states of hundreds of kilobytes) are made here.
generated=$build/fuzz/seeds-generated
python3 "$root/fuzz/make_seeds.py" "$root/fuzz/seeds/grol_fuzz_state" "$generated"

failed=0
while read -r name max_len exe; do
    [ -n "$name" ] || continue
    corpus=$build/fuzz/corpus/$name
    artifacts=$build/fuzz/artifacts
    mkdir -p "$corpus" "$artifacts"
    dirs=("$corpus")
    [ -d "$root/fuzz/seeds/$name" ] && dirs+=("$root/fuzz/seeds/$name")
    [ -d "$generated/$name" ] && dirs+=("$generated/$name")
    options=()
    [ -f "$root/fuzz/dicts/$name.dict" ] && options+=("-dict=$root/fuzz/dicts/$name.dict")
    log=$build/fuzz/$name.log

    echo "== $name: ${seconds} s, inputs up to $max_len bytes"
    status=0
    # -timeout: an input that runs longer than 10 s is a hang, reported like a crash.
    # -len_control=0: inputs up to max_len from the start; by default libFuzzer raises its length
    # limit a few bytes at a time (measured: about 3 KB after three minutes), far below max_len.
    "$exe" -max_total_time="$seconds" -max_len="$max_len" -len_control=0 -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$artifacts/$name-" "${options[@]}" "${dirs[@]}" >"$log" 2>&1 || status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    if [ "$status" -eq 0 ]; then
        echo "   ${runs:-?} executions, no crash"
    else
        failed=1
        echo "   FAILED after ${runs:-?} executions (exit $status); see $log"
        grep -E "^==[0-9]+==ERROR|SUMMARY|Test unit written" "$log" | head -n 5 || true
    fi
done <"$build/fuzz/fuzzers.txt"

exit "$failed"
