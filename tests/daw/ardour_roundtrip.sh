#!/usr/bin/env bash
# Runs the built GROL.vst3 in Ardour 7, headless: plays and records it on a MIDI track, saves the
# session, reopens it in a new process and compares the plug-in's state and parameters.
# Usage: ardour_roundtrip.sh <folder holding GROL.so inside GROL.vst3>
# Exits 77 (skipped) when Ardour's Lua session tool is not installed.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
scanner=/usr/lib/ardour7/ardour-vst3-scanner

if ! command -v ardour7-lua >/dev/null || [ ! -x "$scanner" ]; then
    echo "SKIP: Ardour 7 (ardour7-lua) is not installed"
    exit 77
fi
[ -f "$1/GROL.so" ] || { echo "FAIL: no GROL.so in $1"; exit 1; }
bundle=$(cd "$1/../.." && pwd)

# Ardour reads and writes its configuration, caches and sessions under HOME: a throwaway one.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME/.config/ardour7" "$HOME/.vst3"
# Debian's build hides the dummy audio backend unless told otherwise.
cat >"$HOME/.config/ardour7/config" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
</Ardour>
EOF
ln -s "$bundle" "$HOME/.vst3/GROL.vst3"

# Runs one step with a time limit; its output is shown, and the step passes only if it exits 0 and
# prints the line it is expected to end with.
step() {
    local limit=$1 expect=$2
    shift 2
    local log="$work/step.log" rc=0
    timeout -k 5 "$limit" "$@" >"$log" 2>&1 || rc=$?
    cat "$log"
    if [ "$rc" -ne 0 ] || ! grep -q "$expect" "$log"; then
        [ "$rc" -eq 124 ] && echo "FAIL: timed out after ${limit}s: $*"
        echo "FAIL: step failed (exit $rc): $*"
        exit 1
    fi
}

# The headless tools never scan for plug-ins; they read the scanner's cache.
step 60 "Saved VST3 plugin cache" env LD_LIBRARY_PATH=/usr/lib/ardour7 "$scanner" -f -v "$HOME/.vst3/GROL.vst3"

session="$work/session"
step 90 "^saved seed" ardour7-lua "$here/ardour_session.lua" create "$session"
step 60 "survived reopening" ardour7-lua "$here/ardour_session.lua" reopen "$session"
echo "PASS"
