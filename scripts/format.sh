#!/usr/bin/env bash
# Formats our C++ sources with .clang-format (Debian's clang-format 14). With --check it changes
# nothing, lists the files it would change and fails if there are any.
#
#   scripts/format.sh [--check]
set -euo pipefail
cd "$(dirname "$0")/.."

folders=(engine files processor editor kvl tests bench fuzz)
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files -- "${folders[@]/%//*.cpp}" "${folders[@]/%//*.h}")
else
    mapfile -t files < <(find "${folders[@]}" -name '*.cpp' -o -name '*.h' | sort)
fi

if [ "${1:-}" = "--check" ]; then
    if ! report=$(clang-format --dry-run --Werror "${files[@]}" 2>&1); then
        echo "format: these files differ from .clang-format (bash scripts/format.sh formats them):" >&2
        grep -o -E '^[^:]+\.(cpp|h):[0-9]+:[0-9]+: error' <<<"$report" | cut -d: -f1 | sort -u | sed 's/^/  /' >&2
        exit 1
    fi
    echo "format: ${#files[@]} files follow .clang-format"
else
    clang-format -i "${files[@]}"
fi
