#!/usr/bin/env bash
# Takes the pictures of the configuration program's screens for docs/gui/: builds the GUI tests
# and runs those named *Screenshot* with ZOR_SCREENSHOT_DIR pointing there (offscreen, no display
# needed).
#
#   scripts/screenshots.sh
#
# The pictures show what an installed program shows: the tests then use the program's own data
# folder /var/lib/zor/ferrow. They run in a mount namespace of their own (unshare; as root, or
# else in a user namespace) over an empty tmpfs at /var/lib/zor, which a writable overlay of
# /var/lib holds where the folder is missing: nothing of the machine is read or changed.
#
# CMAKE_BUILD_PARALLEL_LEVEL sets the build's jobs (default: the CPUs, at most 3).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
cmake --preset default >/dev/null
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(( $(nproc) < 3 ? $(nproc) : 3 ))}"
cmake --build --preset default --target tests-gui >/dev/null
mkdir -p docs/gui

scratch="$(mktemp -d "${TMPDIR:-/tmp}/zor-screenshots-XXXXXX")"
trap 'rmdir "$scratch"' EXIT
namespace=(unshare --mount --propagation private)
[ "$(id -u)" -eq 0 ] || namespace+=(--map-root-user)
# One test after another: each starts by emptying the shared data folder.
# shellcheck disable=SC2016 # the inner shell expands them
"${namespace[@]}" bash -euc '
    scratch="$1"
    shift
    if [ ! -d /var/lib/zor ]; then
        mount -t tmpfs -o mode=0700 tmpfs "$scratch"
        mkdir "$scratch/upper" "$scratch/work"
        mount -t overlay overlay -o "lowerdir=/var/lib,upperdir=$scratch/upper,workdir=$scratch/work" /var/lib
        mkdir /var/lib/zor
    fi
    mount -t tmpfs -o mode=0755 tmpfs /var/lib/zor
    exec "$@"' screenshots "$scratch" \
    env ZOR_SCREENSHOT_DIR="$root/docs/gui" \
    ctest --preset default -L '^gui' -R 'Screenshot' --parallel 1 --output-on-failure
ls docs/gui/*.png
