#!/usr/bin/env bash
# Takes the pictures of the configuration program's screens for docs/gui/: builds the GUI tests
# and runs those named *Screenshot* with ZOR_SCREENSHOT_DIR pointing there (offscreen, no display
# needed).
#
#   scripts/screenshots.sh
#
# CMAKE_BUILD_PARALLEL_LEVEL sets the build's jobs (default: the CPUs, at most 3).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
cmake --preset default >/dev/null
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(( $(nproc) < 3 ? $(nproc) : 3 ))}"
cmake --build --preset default --target tests-gui >/dev/null
mkdir -p docs/gui
ZOR_SCREENSHOT_DIR="$root/docs/gui" ctest --preset default -L '^gui' -R 'Screenshot' --output-on-failure
ls docs/gui/*.png
