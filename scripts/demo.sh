#!/usr/bin/env bash
# Builds and runs the framework's demo console program for a few seconds in a scratch folder:
# it starts in order, takes its pid file, logs, runs its event loop and closes on SIGTERM.
# Usage: scripts/demo.sh [seconds]   (5 when none)
set -euo pipefail

seconds="${1:-5}"
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/bootstrap.sh
cmake --preset default >/dev/null
cmake --build --preset default --target Zor.Demo -j "$(nproc)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/conf" "$work/data"
# The machine id an installation keeps in zor.conf; the demo gets its own.
printf '[Common]\nmachineId=%s\n' "$(cat /proc/sys/kernel/random/uuid)" > "$work/conf/zor.conf"

echo "demo: running for ${seconds} s in $work/data"
cd "$work"
status=0
ZOR_CONFIG_DIR="$work/conf" ZOR_COMMON_APPDATA="$work/data" \
    timeout -s TERM "$seconds" "$root/build/default/Framework/Core/tests/demo/Zor.Demo" -d "$work/data" || status=$?
# timeout answers 124 when it had to send SIGTERM: that is the demo's normal end.
if [ "$status" -ne 0 ] && [ "$status" -ne 124 ]; then
    echo "demo: exited with $status" >&2
    exit "$status"
fi
echo "demo: log file $work/data/Zor.Demo.log:"
cat "$work/data/Zor.Demo.log"
