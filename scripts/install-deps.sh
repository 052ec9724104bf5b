#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, skipping the ones already present, so a machine
# that has them all spends no time here. Runs as root (as on the development machines and CI) or through sudo.
set -euo pipefail

PACKAGES=(
    build-essential cmake ninja-build pkg-config ccache lld
    liblua5.1-0-dev libtinyxml-dev librecast-dev libstb-dev
    libogg-dev libvorbis-dev libtheora-dev
    libsdl2-dev libfaudio-dev libgl-dev libegl-dev libgl1-mesa-dri libegl-mesa0
    libgtest-dev libgmock-dev libbenchmark-dev libenet-dev xvfb
    fonts-dejavu-core
)

missing=()
for package in "${PACKAGES[@]}"; do
    # "install ok installed" only: a package that was removed but not purged still answers dpkg -s.
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing missing packages: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
