#!/usr/bin/env bash
# Builds every benchmark (release preset), runs each, and ends with one line per
# comparison: "speedup NAME X", where X = reference time / our time (above 1: we are faster).
# Usage: bench/run.sh [benchmark-filter-regex]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/bootstrap.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"

out="$root/build/release/bench-results"
rm -rf "$out"
mkdir -p "$out"
filter="${1:-.}"
for exe in "$root"/build/release/bench/*; do
    [ -x "$exe" ] && [ -f "$exe" ] || continue
    name="$(basename "$exe")"
    echo "== $name"
    "$exe" --benchmark_filter="$filter" --benchmark_out="$out/$name.json" --benchmark_out_format=json
done
python3 "$root/bench/speedup.py" "$out"/*.json
