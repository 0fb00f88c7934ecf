#!/usr/bin/env bash
# Builds every benchmark (release preset) and runs each pair "ours/NAME" / "ref/NAME" in rounds
# of alternating order (bench/speedup.py); ends with one line per pair:
# "speedup NAME X (min-max A-B)", X = the reference's fastest run / our fastest run (above 1: we
# are faster; for pairs of several threads across cores the median of the rounds' ratios), A-B the
# range of the rounds' own ratios.
# Usage: bench/run.sh [benchmark-filter-regex]
# ZOR_BENCH_ROUNDS (7) and ZOR_BENCH_MIN_TIME (0.35 s per run) set the rounds and their length;
# CMAKE_BUILD_PARALLEL_LEVEL the build's jobs (default: the CPUs).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/bootstrap.sh
cmake --preset release >/dev/null
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
cmake --build --preset release --target benchmarks

programs=()
for exe in "$root"/build/release/bench/*; do
    [ -x "$exe" ] && [ -f "$exe" ] && programs+=("$exe")
done
# Pairs whose threads (or child processes) take turns, each waiting for the other's answer or for
# room in the log writer's queue, run on one core like single-threaded ones: across virtual CPUs
# they measure the machine's wake-ups.
one_core='^(messenger_dispatch|ioconn_echo|ioconn_wake|tcp_echo|Pack|AsyncLog)/'
python3 "$root/bench/speedup.py" --rounds "${ZOR_BENCH_ROUNDS:-7}" --min-time "${ZOR_BENCH_MIN_TIME:-0.35}" \
    --one-core "$one_core" --filter "${1:-.}" --out "$root/build/release/bench-results" "${programs[@]}"
# The log page's memory: the view's peak RSS on the 200 MB log of its benchmarks.
if echo "logindex logpage logsearch" | grep -Eq -- "${1:-.}"; then
    "$root/build/release/bench/logview" --rss
fi
# The export's memory and disk syncs: the service's peak RSS on 2,000 conversations, and its syncs
# per conversation (strace) on 200.
if echo "export" | grep -Eq -- "${1:-.}"; then
    "$root/build/release/bench/export" --rss
fi
# The configuration program's memory with 1,000 job tabs.
if echo "openjobs" | grep -Eq -- "${1:-.}"; then
    "$root/build/release/bench/openjobs" --rss
fi
