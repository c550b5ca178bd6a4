#!/usr/bin/env bash
# Builds the libFuzzer harnesses (fuzz/) with clang in a build folder of their own and runs each
# for a bounded time. Every harness declared with grol_fuzzer() in fuzz/CMakeLists.txt is run, with
# the largest input declared there (-max_len). A harness with large seeds (the state harnesses,
# from fuzz/make_seeds.py, and the MIDI harness, whole songs and files at the event limit from
# fuzz/make_midi_seeds.py; a few inputs a second on those) runs twice, each time for the whole
# time: once from the small seeds with inputs of up to 64 KB, once from the large seeds.
#
#   scripts/fuzz.sh [seconds per run, default 60] [build folder, default build-fuzz] [runs]
#
# runs: an extended regular expression; only the runs whose names match it (grol_fuzz_state-small,
# grol_fuzz_rolls, ...) are made. With FUZZ_PARALLEL=1 the runs go at once, each in its own
# process, and their reports follow when all have ended.
#
# Each run fuzzes in libFuzzer's fork mode: an input that crashes stops the run and fails the
# script; one that hangs or takes more than 2 GB is written down and fails the script too, but the
# run goes on with the others. An input hangs when it runs 20 times as long as the slowest of the
# run's starting inputs (its seeds and corpus, each timed in this build just before the run), and at
# least 10 s: under the sanitizers, on a busy machine, a large seed alone takes seconds. A hang
# limit never goes above 5 minutes. Inputs that crash, hang or run out of memory
# are written to <build>/fuzz/artifacts/<run>/; the corpus grows in <build>/fuzz/corpus/<run>/ and
# is reused by later runs; fuzz/seeds/<harness>/ and the seeds fuzz/make_seeds.py makes are read as
# a starting corpus, and fuzz/dicts/<harness>.dict as a dictionary.
# Needs clang and libclang-rt-14-dev. Exits non-zero when any run found a crash, hang or leak.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${2:-$root/build-fuzz}
only=${3:-}
small_max_len=65536
# Bounds of the hang limit, in seconds (see above).
least_timeout=10
most_timeout=300

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DGROL_FUZZ=ON -DGROL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target grol_fuzzers -j3

# Seeds too large to keep in the repository (states up to the largest GROL reads, dropped MIDI files of
# whole songs), and seeds made from the committed ones, are made here.
generated=$build/fuzz/seeds-generated
rm -rf "$generated"
python3 "$root/fuzz/make_seeds.py" "$root/fuzz/seeds/grol_fuzz_state" "$generated"
python3 "$root/fuzz/make_midi_seeds.py" "$generated/large"

failed=0

# fuzz_run <run> <harness> <largest input> <executable> <seed set: small or large>
fuzz_run() {
    local run=$1 name=$2 max_len=$3 exe=$4 set=$5 failed=0
    local corpus=$build/fuzz/corpus/$run artifacts=$build/fuzz/artifacts/$run log=$build/fuzz/$run.log
    mkdir -p "$corpus" "$artifacts"
    local dirs=("$corpus")
    [ "$set" = small ] && [ -d "$root/fuzz/seeds/$name" ] && dirs+=("$root/fuzz/seeds/$name")
    [ -d "$generated/$set/$name" ] && dirs+=("$generated/$set/$name")
    local options=()
    [ -f "$root/fuzz/dicts/$name.dict" ] && options+=("-dict=$root/fuzz/dicts/$name.dict")
    local started=$build/fuzz/$run.started
    touch "$started"

    # The hang limit: each starting input run once, alone, in this build and under the machine's
    # present load. One that crashes or hangs here is written down and reported as the run's are.
    local slowest timeout measured=0
    find "${dirs[@]}" -type f -print0 | xargs -0 -r "$exe" -max_len="$max_len" -timeout="$most_timeout" \
        -rss_limit_mb=2048 -artifact_prefix="$artifacts/" >"$build/fuzz/$run.seeds.log" 2>&1 || measured=$?
    slowest=$(sed -n 's/^Executed .* in \([0-9]*\) ms$/\1/p' "$build/fuzz/$run.seeds.log" | sort -n | tail -n 1)
    slowest=${slowest:-0}
    timeout=$(((slowest * 20 + 999) / 1000))
    timeout=$((timeout < least_timeout ? least_timeout : (timeout > most_timeout ? most_timeout : timeout)))

    echo "== $run: ${seconds} s, inputs up to $max_len bytes, a hang past $timeout s (slowest starting input: $slowest ms)"
    [ "$measured" -eq 0 ] || echo "   timing the starting inputs stopped early (exit $measured); see $build/fuzz/$run.seeds.log"
    local status=0
    # -fork=1: the fuzzing runs in child processes, one at a time; an input that runs longer than
    # -timeout or takes more than -rss_limit_mb ends its child only, and is counted, while a crash
    # ends the run (-ignore_crashes=0). A seed that crashes is written down when the seeds are read.
    # -len_control=0: inputs up to max_len from the start; by default libFuzzer raises its length
    # limit a few bytes at a time (measured: about 3 KB after three minutes), far below max_len.
    "$exe" -fork=1 -ignore_crashes=0 -ignore_timeouts=1 -ignore_ooms=1 -timeout="$timeout" -rss_limit_mb=2048 \
        -max_total_time="$seconds" -max_len="$max_len" -len_control=0 -artifact_prefix="$artifacts/" \
        "${options[@]}" "${dirs[@]}" </dev/null >"$log" 2>&1 || status=$?

    local runs crashes slow
    runs=$(sed -n 's/^#\([0-9]*\): cov.*/\1/p' "$log" | tail -n 1)
    crashes=$(find "$artifacts" -type f -newer "$started" \( -name 'crash-*' -o -name 'leak-*' -o -name 'deadly-signal-*' \))
    slow=$(find "$artifacts" -type f -newer "$started" \( -name 'timeout-*' -o -name 'oom-*' \))
    if [ -n "$crashes" ] || { [ "$status" -ne 0 ] && [ -z "$slow" ]; }; then
        failed=1
        echo "   FAILED: a crash after ${runs:-?} executions (exit $status); see $log"
        grep -E "^==[0-9]+==ERROR|SUMMARY|fuzz: check failed|Test unit written" "$log" | head -n 5 || true
        [ -z "$crashes" ] || echo "$crashes" | sed 's/^/   input: /'
    fi
    if [ -n "$slow" ]; then
        failed=1
        echo "   FAILED: $(echo "$slow" | wc -l) input(s) over $timeout s or 2 GB; the run went on"
        echo "$slow" | sed 's/^/   input: /'
    fi
    if [ -z "$crashes" ] && [ -z "$slow" ] && [ "$status" -eq 0 ]; then
        echo "   ${runs:-?} executions, no finding"
    fi
    return "$failed"
}

# start_run <run> <arguments of fuzz_run>: now, or in the background with FUZZ_PARALLEL=1, where
# its report waits in <run>.report.
pids=()
reports=()
start_run() {
    local run=$1
    [[ -z "$only" || "$run" =~ $only ]] || return 0
    if [ "${FUZZ_PARALLEL:-0}" = 1 ]; then
        local report=$build/fuzz/$run.report
        fuzz_run "$@" >"$report" 2>&1 &
        pids+=($!)
        reports+=("$report")
    else
        fuzz_run "$@" || failed=1
    fi
}

while read -r name max_len exe; do
    [ -n "$name" ] || continue
    if [ -d "$generated/large/$name" ]; then
        start_run "$name-small" "$name" $((max_len < small_max_len ? max_len : small_max_len)) "$exe" small
        start_run "$name-large" "$name" "$max_len" "$exe" large
    else
        start_run "$name" "$name" "$max_len" "$exe" small
    fi
done <"$build/fuzz/fuzzers.txt"

for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || failed=1
    cat "${reports[$i]}"
done

exit "$failed"
