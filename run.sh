#!/usr/bin/env bash
# Installs what is missing, builds the Release tree and runs the program from the build folder.
# Headless where no display exists.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

# As in test.sh: the compiler cache serves objects across clones in any folder.
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=true

BUILD_DIR=${VARNHOLD_BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release
# The game and its Data folder only: test.sh configures this tree with the tests for its Release check, and the
# tools and tests are not needed to play.
cmake --build "$BUILD_DIR" --target Varnhold

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    export VARNHOLD_HEADLESS=1
fi
cd "$BUILD_DIR"
exec ./Varnhold "$@"
