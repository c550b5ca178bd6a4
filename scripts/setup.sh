#!/usr/bin/env bash
# Installs every Debian package the project needs on a fresh Debian 12 machine (as root, or as a
# user with sudo). Safe to run again: quiet when nothing is missing.
set -euo pipefail

packages=(
    # toolchain, test frameworks and the format check
    build-essential cmake ninja-build pkg-config ccache clang-format
    libgtest-dev libgmock-dev libbenchmark-dev
    # instruction counts of the preview benchmark (bench/callgrind_preview.sh)
    valgrind
    # JUCE 7 and the libraries its modules use
    juce-modules-source
    libflac-dev libvorbis-dev libogg-dev libasound2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libgl-dev
    libcurl4-openssl-dev
    # the XML parser for text from outside (state blocks, the saved-rolls file)
    libexpat1-dev
    # text drawing without a desktop; a virtual display, finding windows on it and photographing them
    fonts-dejavu-core xvfb xauth xdotool imagemagick
    # the end-to-end test of the standalone program in its window (python3-xlib: its input, its
    # screenshots, its drag and drop), once under a window manager, with strace noting every
    # program it starts
    python3 python3-xlib x11-utils openbox strace
    # a Qt 5 window as a drop target of the end-to-end test (Qt programs answer a drag differently)
    python3-pyqt5
    # a real DAW for the host test (Ardour 7 and its headless Lua session tool)
    ardour
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
        echo "setup: ${#missing[@]} Debian packages are missing; run this as root, or as a user with sudo" >&2
        exit 1
    fi
    SUDO=(sudo)
fi
apt_get=("${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -qq --no-install-recommends)

log=$(mktemp)
trap 'rm -f "$log"' EXIT
fail() {
    cat "$log" >&2
    echo "setup: $1" >&2
    exit 1
}

"${apt_get[@]}" update >"$log" 2>&1 || fail "updating the package lists failed"
# The missing names and everything they depend on, as apt would install them.
plan=$("${apt_get[@]}" install --simulate "${missing[@]}" 2>>"$log") || fail "apt cannot install: ${missing[*]}"
count=$(grep -c '^Inst ' <<<"$plan" || true)
echo "setup: installing $count Debian packages, this takes a few minutes"
start=$SECONDS

# apt's status lines (on descriptor 3) become a line a quarter of the download and a line every 50
# packages unpacked and set up, so a long install never looks stuck.
progress() {
    local next_download=25 unpacked=0 installed=0 kind percent description
    while IFS=: read -r kind _ percent description; do
        case "$kind" in
            dlstatus)
                percent=${percent%%.*}
                [[ "$percent" =~ ^[0-9]+$ ]] || continue
                while [ "$next_download" -le 100 ] && [ "$percent" -ge "$next_download" ]; do
                    echo "setup:   downloaded $next_download % ($((SECONDS - start)) s)"
                    next_download=$((next_download + 25))
                done ;;
            pmstatus)
                if [[ "$description" == "Installing "* ]]; then
                    unpacked=$((unpacked + 1))
                    if [ $((unpacked % 50)) -eq 0 ]; then
                        echo "setup:   $unpacked of $count packages unpacked ($((SECONDS - start)) s)"
                    fi
                elif [[ "$description" == "Installed "* ]]; then
                    installed=$((installed + 1))
                    if [ $((installed % 50)) -eq 0 ]; then
                        echo "setup:   $installed of $count packages set up ($((SECONDS - start)) s)"
                    fi
                fi ;;
        esac
    done
    return 0
}
{ "${apt_get[@]}" -o APT::Status-Fd=3 install "${missing[@]}" 3>&1 1>"$log" 2>&1; } | progress ||
    fail "installing packages failed"
echo "setup: installed $count Debian packages in $((SECONDS - start)) s"
