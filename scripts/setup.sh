#!/usr/bin/env bash
# Installs every Debian package the project needs on a fresh Debian 12 machine (as root).
# Safe to run again; quiet unless something fails.
set -euo pipefail

packages=(
    # toolchain and test frameworks
    build-essential cmake ninja-build pkg-config ccache
    libgtest-dev libgmock-dev libbenchmark-dev
    # JUCE 7 and the libraries its modules use
    juce-modules-source
    libflac-dev libvorbis-dev libogg-dev libasound2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libgl-dev
    libcurl4-openssl-dev
    # text drawing without a desktop, and a virtual display for windows
    fonts-dejavu-core xvfb xauth
    # the standalone program driven in its window: the test script, input events, screenshots
    python3 xdotool imagemagick x11-utils
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

log=$(mktemp)
if ! { $SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "setup: installing packages failed" >&2
    exit 1
fi
rm -f "$log"
