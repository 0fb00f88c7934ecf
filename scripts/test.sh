#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs the tests of one preset (usage below).
# Each test program runs once as a whole (one CTest entry per program): starting a sanitizer
# build once per test cost more than the tests. `cmake --preset <preset>` by hand goes back to one
# CTest entry per test.
set -euo pipefail

# The libFuzzer targets (built by the fuzz preset): name, memory limit in MB, seed folders (none:
# an empty corpus). The wire formats get 512 MB, so that an allocation sized from a hostile count
# is a finding.
FUZZ_TARGETS=(
    "fuzz_section_reader 2048 Bastrel/tests/data/xml"
    "fuzz_tzif 2048 /usr/share/zoneinfo/Europe /usr/share/zoneinfo/America /usr/share/zoneinfo/right/Europe"
    "fuzz_icelp 2048"
    "fuzz_object_byte_format 512 Bastrel/tests/data/protocols/byteformat"
    "fuzz_message_protocols 512 Bastrel/tests/data/protocols/frames"
    "fuzz_xml_protocol 512 Bastrel/tests/data/protocols/xml"
    "fuzz_codec_decode 2048"
    "fuzz_wave_file 512 Clients/ExportService/tests/data/wave"
    "fuzz_sockaddr 512"
    "fuzz_replay_message 512 Clients/Shared/tests/data/replay"
    "fuzz_configuration_file 512 Clients/ExportServiceConfig/tests/data/fuzz"
    "fuzz_tls_server 512 Bastrel/tests/data/tls/clienthello"
    "fuzz_multiprotocol_listener 512 Bastrel/tests/data/tls/listener"
    "fuzz_log_index 512"
    "fuzz_csv_values 512"
)
# The test labels (tests/<label>/ folders) that the thread sanitizer checks. Qt is not built with
# the sanitizer, which then takes Qt's own hand-over between threads for races: tests of threads
# that run Qt event loops (threads-qt) are not listed; the log page's threads (gui.logsync) are
# tested without widgets or event loops; the job database's (jobdb) copies its log on a thread of
# its own.
TSAN_LABELS=(threads timers logfiles pools iowait connections gui.logsync jobdb)

# The presets this script runs, each with what it does (the usage prints them).
PRESETS=(
    "default  RelWithDebInfo: every program, every test (when no preset is given)"
    "asan     the same with address and undefined-behaviour sanitizers, after each library compiled as one unit"
    "fuzz     only the fuzz targets (and what they link), each run ZOR_FUZZ_SECONDS on its seeds"
    "tsan     thread sanitizer: only the test programs of the thread-heavy labels, and their tests"
    "package  the Debian package without test seams, checked without installing it (scripts/package.sh)"
)

usage() {
    cat <<EOF
Usage: scripts/test.sh [PRESET]
       scripts/test.sh --help

Installs what is missing (scripts/bootstrap.sh: Debian packages with apt-get, as root or through
sudo, and the test peers' npm packages), then configures, builds and tests one preset in
build/PRESET. The presets:

$(printf '  %s\n' "${PRESETS[@]}")

What it reads from the environment:
  CMAKE_BUILD_PARALLEL_LEVEL  jobs of the build, and tests run at once (default: the CPUs, $(nproc) here)
  ZOR_FUZZ_SECONDS            how long each fuzz target runs, in seconds (default 30)
  CCACHE_DEPEND               ccache's depend mode (default 1)
  ASAN_OPTIONS, UBSAN_OPTIONS, TSAN_OPTIONS
                              the sanitizers' options (defaults in the script)
EOF
}

if [ "$#" -gt 1 ]; then
    usage >&2
    exit 2
fi
preset="${1:-default}"
case "$preset" in
-h | --help)
    usage
    exit 0
    ;;
esac
known=""
for entry in "${PRESETS[@]}"; do
    [ "${entry%% *}" = "$preset" ] && known=1
done
if [ -z "$known" ]; then
    {
        echo "test.sh: unknown preset '$preset'; the presets are:"
        printf '  %s\n' "${PRESETS[@]}"
        echo "(scripts/test.sh --help tells more)"
    } >&2
    exit 2
fi
# One variable sets the build's parallelism in every script; cmake --build reads it itself.
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
case "$CMAKE_BUILD_PARALLEL_LEVEL" in
'' | *[!0-9]* | 0)
    echo "test.sh: CMAKE_BUILD_PARALLEL_LEVEL must be a number of jobs, 1 or more, not '$CMAKE_BUILD_PARALLEL_LEVEL'" >&2
    exit 2
    ;;
esac

root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/bootstrap.sh

# ccache's depend mode takes a cache miss's key from the compiler's dependency file instead of a
# separate preprocessor run: a cold cache (every CI stage builds with its own flags) then costs
# one compile per source, not two passes.
export CCACHE_DEPEND="${CCACHE_DEPEND:-1}"

if [ "$preset" = package ]; then
    exec bash scripts/package.sh
fi

jobs="$CMAKE_BUILD_PARALLEL_LEVEL"
# intercept_tls_get_addr=0 (also in the asan test preset): GCC 12's interceptor can misread a
# dynamic TLS block of a dlopen'ed library (libsmbclient's) as an old glibc header, and the leak
# check at exit then dies in its tracer now and then ("Tracer caught signal 11").
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"

# The asan stage first compiles each library's sources as one unit (preset unity-check: without
# optimisation or sanitizers, the objects only), so that a name at file scope that repeats another
# source's of the same library fails at once, whatever the batches of 16 hold. A repeated name is
# a redefinition or an ambiguous call (the error names one source, its note the other), or a
# helper left unused because a call went to the other source's (the check names every source that
# defines it).
unity_check() {
    local log names name
    log="$(mktemp)"
    cmake --preset unity-check >/dev/null
    if cmake --build --preset unity-check -j "$jobs" 2>&1 | tee "$log"; then
        rm -f "$log"
        return 0
    fi
    {
        echo "test.sh: a library's sources do not compile as one unit: a name at file scope of one"
        echo "source repeats another's of the same library. Give the helper a name of its own, or"
        echo "share one through a header (docs/development.md, the library batches)."
        names="$(sed -nE "s/.*[‘'](.*::)?([A-Za-z_][A-Za-z0-9_]*)\(.*[’'] defined but not used.*/\2/p" "$log" | sort -u)"
        for name in $names; do
            echo "test.sh: $name, left unused, is defined in:"
            grep -rnE "^[^ /#].*[^A-Za-z0-9_:.>]$name\(" --include='*.cpp' --include='*.h' \
                Bastrel/src Bastrel/platform Framework/Core Clients | grep -v /tests/ | sed 's/^/    /' || true
        done
    } >&2
    rm -f "$log"
    return 1
}
if [ "$preset" = asan ]; then
    unity_check
fi

cmake --preset "$preset" -DZOR_TEST_WHOLE_PROGRAMS=ON
case "$preset" in
fuzz)
    targets=()
    for entry in "${FUZZ_TARGETS[@]}"; do
        targets+=("${entry%% *}")
    done
    cmake --build --preset fuzz -j "$jobs" --target "${targets[@]}"
    scratch="$(mktemp -d)"
    trap 'rm -rf "$scratch"' EXIT
    # One target per core at a time, each for its whole time; each one's report is printed when it
    # ends, and the stage fails when any target failed.
    fuzz_one() {
        local target=$1 rss=$2
        shift 2
        mkdir -p "$scratch/$target"
        # The target's own log lines are dropped (-close_fd_mask=2); crash reports are kept, and a
        # crashing input is saved under build/fuzz/.
        if "$root/build/fuzz/fuzz/$target" -max_total_time="${ZOR_FUZZ_SECONDS:-30}" -rss_limit_mb="$rss" \
            -timeout=10 -close_fd_mask=2 -print_final_stats=1 -artifact_prefix="$root/build/fuzz/$target-" \
            "$scratch/$target" "$@" >"$scratch/$target.log" 2>&1; then
            echo 0 >"$scratch/$target.rc"
        else
            echo $? >"$scratch/$target.rc"
        fi
        echo "fuzz: $target ended with exit code $(cat "$scratch/$target.rc")" >>"$scratch/$target.log"
        cat "$scratch/$target.log"
    }
    for entry in "${FUZZ_TARGETS[@]}"; do
        read -r target rss seeds <<<"$entry"
        while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
            wait -n || true
        done
        # shellcheck disable=SC2086 # the seed folders are separate words
        fuzz_one "$target" "$rss" $seeds &
    done
    wait
    failed=()
    for entry in "${FUZZ_TARGETS[@]}"; do
        target="${entry%% *}"
        [ "$(cat "$scratch/$target.rc" 2>/dev/null)" = 0 ] || failed+=("$target")
    done
    if [ ${#failed[@]} -gt 0 ]; then
        echo "fuzz: failed: ${failed[*]}" >&2
        exit 1
    fi
    ;;
tsan)
    # setarch turns address-space randomisation off for the build (it lists the tests of each
    # program) and the run: this toolchain's thread sanitizer cannot map its shadow memory under
    # the larger randomisation of newer kernels.
    targets=()
    for label in "${TSAN_LABELS[@]}"; do
        targets+=("tests-$label")
    done
    setarch "$(uname -m)" -R cmake --build --preset tsan -j "$jobs" --target "${targets[@]}"
    labels="$(IFS='|'; echo "${TSAN_LABELS[*]}")"
    setarch "$(uname -m)" -R ctest --preset tsan -j "$jobs" -L "^($labels)\$"
    ;;
*)
    cmake --build --preset "$preset" -j "$jobs"
    ctest --preset "$preset" -j "$jobs"
    ;;
esac
