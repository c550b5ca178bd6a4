#!/usr/bin/env bash
# Instructions per block of the preview callback and of the stock-JUCE anchor, counted by callgrind
# (independent of the machine's load). Usage: bench/callgrind_preview.sh [path to grol_bench_preview]
# (default: build-release/bench/grol_bench_preview; build it Release).
set -euo pipefail
cd "$(dirname "$0")/.."
bench=${1:-build-release/bench/grol_bench_preview}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$out/cg.%p" "$bench" --instructions >"$out/blocks" 2>"$out/log"

declare -A per_block
while read -r name blocks _; do
    file=$(grep -l "^desc: Trigger: Client Request: $name\$" "$out"/cg.*.* || true)
    [[ -n $file ]] || { echo "no callgrind dump for $name" >&2; exit 1; }
    total=$(sed -n 's/^summary: \([0-9]*\).*/\1/p' "$file")
    per_block[$name]=$((total / blocks))
    printf '%-14s %9d instructions per block (%d blocks)\n' "$name" "${per_block[$name]}" "$blocks"
done <"$out/blocks"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
echo "instructions GROL/stock with drums:    $(ratio "${per_block[grol_drums]}" "${per_block[stock_drums]}") (goal <= 0.8)"
echo "instructions GROL/stock without drums: $(ratio "${per_block[grol_nodrums]}" "${per_block[stock_nodrums]}") (goal <= 1.0)"
echo "safety stage: $(awk -v a="${per_block[safety_stage]}" -v b="${per_block[grol_drums]}" 'BEGIN { printf "%.1f", 100 * a / b }')% of the block with drums (goal < 5%)"
