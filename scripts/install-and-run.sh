#!/usr/bin/env bash
# Installs the built GROL.vst3 where Linux hosts look (~/.vst3) and starts the standalone program.
# Usage: scripts/install-and-run.sh [build folder]   (default: build-release)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-release}"
artefacts="$build/GROL_artefacts/Release"
vst3="$artefacts/VST3/GROL.vst3"
app="$artefacts/Standalone/GrolStandalone"

if [ ! -d "$vst3" ] || [ ! -x "$app" ]; then
    echo "GROL is not built in $build yet: run the README's run command." >&2
    exit 1
fi

mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/GROL.vst3"
cp -R "$vst3" "$HOME/.vst3/"
echo "Installed GROL.vst3 into $HOME/.vst3"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "GrolStandalone needs a display, and this session has none (DISPLAY is not set)." >&2
    echo "Start it on a virtual display instead:  xvfb-run -a $app" >&2
    exit 1
fi
exec "$app"
