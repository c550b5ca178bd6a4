#!/usr/bin/env bash
# Installs what is missing, builds GROL (Release), installs the VST3 plug-in into ~/.vst3 and starts
# the standalone program. Without a display it starts the program on a virtual one instead, waits
# for its window, saves a screenshot and stops it; it then exits 0 only if the window appeared.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-release
artefacts="$build/GROL_artefacts/Release"
vst3="$artefacts/VST3/GROL.vst3"
app="$artefacts/Standalone/GrolStandalone"
shot="$build/grol-window.png"
app_log="$build/grol-standalone.log"
window_wait=60   # seconds: without a window manager the window can take a while

say() { echo "run: $*"; }
fail() {
    echo "run: $*" >&2
    exit 1
}

# On the virtual display (run.sh starts itself again under xvfb-run): start the program, wait for
# its window, photograph it and stop the program.
if [ "${1:-}" = "--on-virtual-display" ]; then
    "$app" >"$app_log" 2>&1 &
    pid=$!
    stop() {
        kill -TERM "$pid" 2>/dev/null || return 0
        for _ in $(seq 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.2
        done
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    }
    trap stop EXIT

    say "waiting for its window (at most $window_wait s)"
    start=$SECONDS
    window=""
    while [ -z "$window" ]; do
        if ! kill -0 "$pid" 2>/dev/null; then
            tail -n 20 "$app_log" >&2
            fail "GrolStandalone stopped before its window appeared (its output: $app_log)"
        fi
        if [ $((SECONDS - start)) -ge "$window_wait" ]; then
            fail "GrolStandalone's window did not appear within $window_wait s (its output: $app_log)"
        fi
        sleep 0.5
        window=$(xdotool search --onlyvisible --name '^GROL$' 2>/dev/null | head -n 1 || true)
    done
    say "its window appeared after $((SECONDS - start)) s"

    sleep 1   # let it draw its first frame
    import -window "$window" "$shot" || fail "could not take a screenshot of the window"
    say "screenshot saved: $PWD/$shot"

    stop
    trap - EXIT
    say "stopped GrolStandalone"
    exit 0
fi

say "checking the Debian packages (scripts/setup.sh)"
bash scripts/setup.sh

say "building GROL (Release) in $build: the first build takes a few minutes"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGROL_BUILD_TESTS=OFF -DGROL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target GROL_VST3 GROL_Standalone

say "installing GROL.vst3 into $HOME/.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/GROL.vst3"
cp -R "$vst3" "$HOME/.vst3/"

if [ -n "${DISPLAY:-}" ] && xdotool getdisplaygeometry >/dev/null 2>&1; then
    say "starting GrolStandalone on display $DISPLAY (close its window to quit)"
    exec "$app"
fi

if [ -n "${DISPLAY:-}" ]; then
    say "display $DISPLAY cannot be opened: starting GrolStandalone on a virtual display instead"
else
    say "no display: starting GrolStandalone on a virtual display instead"
fi
rm -f "$shot"
xvfb-run -a -s "-screen 0 1280x800x24" bash scripts/run.sh --on-virtual-display ||
    fail "GrolStandalone did not show its window: see the lines above"
if [ -n "${GROL_SMOKE_TEST:-}" ]; then
    # The test command runs this in a home folder of its own and removes it afterwards.
    say "done: GrolStandalone showed its window (the GROL.vst3 installed for this check goes with its temporary home)"
else
    say "done: GROL.vst3 is in $HOME/.vst3 and GrolStandalone works; on a machine with a display, bash scripts/run.sh opens its window"
fi
