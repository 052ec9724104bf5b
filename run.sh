#!/usr/bin/env bash
# Installs what is missing, builds the Release tree and runs the program from the build folder.
# Headless where no display exists.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

BUILD_DIR=${VARNHOLD_BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$BUILD_DIR"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    export VARNHOLD_HEADLESS=1
fi
cd "$BUILD_DIR"
exec ./Varnhold "$@"
