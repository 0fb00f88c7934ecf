#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test.
# Usage: scripts/test.sh [preset]   (preset: default, asan, tsan; default when none)
set -euo pipefail

preset="${1:-default}"
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/bootstrap.sh

jobs="$(nproc)"
cmake --preset "$preset"
cmake --build --preset "$preset" -j "$jobs"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --preset "$preset" -j "$jobs" --timeout 600

# Parsers of outside input: a short, bounded libFuzzer run with the seed corpus.
if [ "$preset" = "default" ]; then
    cmake --preset fuzz
    cmake --build --preset fuzz -j "$jobs"
    corpus="$(mktemp -d)"
    trap 'rm -rf "$corpus"' EXIT
    # The target's own log lines are dropped (-close_fd_mask=2); crash reports are kept, and a
    # crashing input is saved under build/fuzz/.
    "$root/build/fuzz/fuzz/fuzz_section_reader" -max_total_time="${ZOR_FUZZ_SECONDS:-30}" -rss_limit_mb=2048 \
        -timeout=10 -close_fd_mask=2 -print_final_stats=1 -artifact_prefix="$root/build/fuzz/" \
        "$corpus" "$root/Bastrel/tests/data/xml"
    # The time-zone reader, seeded with the system's own zone files.
    tzcorpus="$(mktemp -d)"
    trap 'rm -rf "$corpus" "$tzcorpus"' EXIT
    "$root/build/fuzz/fuzz/fuzz_tzif" -max_total_time="${ZOR_FUZZ_SECONDS:-30}" -rss_limit_mb=2048 \
        -timeout=10 -close_fd_mask=2 -print_final_stats=1 -artifact_prefix="$root/build/fuzz/" \
        "$tzcorpus" /usr/share/zoneinfo/Europe /usr/share/zoneinfo/America /usr/share/zoneinfo/right/Europe
    # The ICELP decoder (settings and frames from the input), from an empty corpus.
    icelpcorpus="$(mktemp -d)"
    trap 'rm -rf "$corpus" "$tzcorpus" "$icelpcorpus"' EXIT
    "$root/build/fuzz/fuzz/fuzz_icelp" -max_total_time="${ZOR_FUZZ_SECONDS:-30}" -rss_limit_mb=2048 \
        -timeout=10 -close_fd_mask=2 -print_final_stats=1 -artifact_prefix="$root/build/fuzz/" "$icelpcorpus"
    # The wire formats (object byte format, message protocols 1 and 2, XML protocol), seeded
    # with golden frames; 512 MB makes an allocation sized from a hostile count a finding.
    wirecorpus="$(mktemp -d)"
    trap 'rm -rf "$corpus" "$tzcorpus" "$icelpcorpus" "$wirecorpus"' EXIT
    for pair in fuzz_object_byte_format:byteformat fuzz_message_protocols:frames fuzz_xml_protocol:xml; do
        target="${pair%%:*}"
        seeds="${pair#*:}"
        mkdir -p "$wirecorpus/$seeds"
        "$root/build/fuzz/fuzz/$target" -max_total_time="${ZOR_FUZZ_SECONDS:-30}" -rss_limit_mb=512 \
            -timeout=10 -close_fd_mask=2 -print_final_stats=1 -artifact_prefix="$root/build/fuzz/" \
            "$wirecorpus/$seeds" "$root/Bastrel/tests/data/protocols/$seeds"
    done
fi
