#!/usr/bin/env bash
# Checks what the scripts promise before they build anything: test.sh's usage and its answer to an
# unknown preset (neither installs anything), one variable for the build's parallelism in every
# script, and demo.sh's build output kept in a log whose end shows only when the build fails.
# The scripts run from a copy of scripts/ beside stand-ins for the bootstrap, cmake, ctest, cpack
# and the demo's helpers, which note how they were called.
# Usage: bash scripts/tests/check-scripts.sh
set -euo pipefail
source_root="$(cd "$(dirname "$0")/../.." && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

failures=0
fail() {
    echo "scripts: FAILED: $(head -c 400 <<<"$*")" >&2
    failures=$((failures + 1))
}

tree="$scratch/tree"
mkdir -p "$tree/scripts" "$tree/bench" "$scratch/bin"
cp "$source_root"/scripts/{test,package,demo,gui-demo,screenshots}.sh "$tree/scripts/"
cp "$source_root/bench/run.sh" "$tree/bench/"
calls="$scratch/calls"
cat >"$tree/scripts/bootstrap.sh" <<EOF
echo bootstrap >>"$calls"
EOF
# cmake and its kin note their arguments and the parallelism they were given; a build prints 400
# lines and fails when STAND_IN_BUILD_FAILS is set.
for tool in cmake ctest cpack; do
    cat >"$scratch/bin/$tool" <<EOF
#!/usr/bin/env bash
echo "$tool \$* level=\${CMAKE_BUILD_PARALLEL_LEVEL:-unset}" >>"$calls"
if [ "$tool" = cmake ] && [ "\${1:-}" = --build ]; then
    for i in \$(seq 1 400); do echo "build line \$i"; done
    [ -z "\${STAND_IN_BUILD_FAILS:-}" ] || { echo "the build's last words"; exit 1; }
fi
[ "$tool" != cpack ]
EOF
done
# What the demos run after the build: the fake recording system and the virtual display end at
# once, which ends the demo.
for tool in espeak-ng node xvfb-run; do
    printf '#!/bin/sh\necho "%s $*" >>"%s"\n[ %s = espeak-ng ]\n' "$tool" "$calls" "$tool" >"$scratch/bin/$tool"
done
chmod +x "$scratch/bin"/*
export PATH="$scratch/bin:$PATH"
mkdir -p "$scratch/tmp"
export TMPDIR="$scratch/tmp"

# Runs a script of the copy; sets out, err and rc. Earlier calls are forgotten.
run() {
    : >"$calls"
    rc=0
    (cd "$scratch" && "$@") >"$scratch/out" 2>"$scratch/err" || rc=$?
    out="$(cat "$scratch/out")"
    err="$(cat "$scratch/err")"
}
presets=(default asan fuzz tsan package)

# ---- test.sh: usage and presets, without installing or building ----
for option in --help -h; do
    run env -u CMAKE_BUILD_PARALLEL_LEVEL bash "$tree/scripts/test.sh" "$option"
    [ "$rc" -eq 0 ] || fail "test.sh $option exits with $rc: $err"
    for word in "${presets[@]}" CMAKE_BUILD_PARALLEL_LEVEL ZOR_FUZZ_SECONDS Usage:; do
        grep -qw -- "$word" <<<"$out" || fail "test.sh $option does not name $word: $out"
    done
    [ ! -s "$calls" ] || fail "test.sh $option ran: $(tr '\n' ';' <"$calls")"
done
for arguments in "nosuch" "release" "default extra"; do
    # shellcheck disable=SC2086 # each case is a list of words
    run bash "$tree/scripts/test.sh" $arguments
    [ "$rc" -eq 2 ] || fail "test.sh $arguments exits with $rc, not 2"
    for word in "${presets[@]}"; do
        grep -qw -- "$word" <<<"$err" || fail "test.sh $arguments does not list the preset $word: $err"
    done
    [ ! -s "$calls" ] || fail "test.sh $arguments ran: $(tr '\n' ';' <"$calls")"
done
for level in 0 abc; do
    run env CMAKE_BUILD_PARALLEL_LEVEL="$level" bash "$tree/scripts/test.sh" default
    if [ "$rc" -ne 2 ] || [ -s "$calls" ]; then
        fail "test.sh with CMAKE_BUILD_PARALLEL_LEVEL=$level: exit $rc, ran $(tr '\n' ';' <"$calls")"
    fi
done

# ---- one variable for the build's parallelism ----
# Every build of every script takes the variable, and no script gives cmake another -j.
# A case: the expected level, then the command.
cases=(
    "5|env CMAKE_BUILD_PARALLEL_LEVEL=5 bash $tree/scripts/test.sh"
    "$(nproc)|env -u CMAKE_BUILD_PARALLEL_LEVEL bash $tree/scripts/test.sh asan"
    "3|env CMAKE_BUILD_PARALLEL_LEVEL=3 bash $tree/scripts/test.sh package"
    "2|env CMAKE_BUILD_PARALLEL_LEVEL=2 bash $tree/scripts/demo.sh 3"
    "2|env CMAKE_BUILD_PARALLEL_LEVEL=2 ZOR_DEMO_NO_BOOTSTRAP=1 bash $tree/scripts/gui-demo.sh"
    "2|env CMAKE_BUILD_PARALLEL_LEVEL=2 bash $tree/scripts/screenshots.sh"
    "6|env CMAKE_BUILD_PARALLEL_LEVEL=6 bash $tree/bench/run.sh"
)
for entry in "${cases[@]}"; do
    level="${entry%%|*}"
    command="${entry#*|}"
    # shellcheck disable=SC2086 # the command's words
    run $command
    builds="$(grep '^cmake --build' "$calls" || true)"
    [ -n "$builds" ] || fail "$command built nothing: $(tr '\n' ';' <"$calls")"
    if grep -v " level=$level\$" <<<"$builds" | grep -q .; then
        fail "$command does not build with $level jobs: $builds"
    fi
    if grep -Eo -- ' (-j|--parallel)[ =]?[^ ]*' <<<"$builds" | grep -Evq -- "^ (-j|--parallel)[ =]?$level\$"; then
        fail "$command gives cmake a -j of its own: $builds"
    fi
done
run env CMAKE_BUILD_PARALLEL_LEVEL=5 bash "$tree/scripts/test.sh"
grep -Eq '^ctest --preset default -j 5 ' "$calls" || fail "test.sh does not run 5 tests at once: $(grep ^ctest "$calls")"

# ---- demo.sh: the build's output in a log, its end only on failure ----
log="$tree/build/default/demo-build.log"
run env STAND_IN_BUILD_FAILS=1 bash "$tree/scripts/demo.sh" 3
[ "$rc" -eq 1 ] || fail "demo.sh after a failed build exits with $rc, not 1"
grep -q "the build's last words" <<<"$err" || fail "demo.sh does not show the end of a failed build: $err"
grep -qF "build/default/demo-build.log" <<<"$err" || fail "demo.sh does not say where the failed build's log is: $err"
[ "$(grep -c '^build line' <<<"$out$err")" -le 40 ] || fail "demo.sh shows the whole failed build: $(wc -l <<<"$out$err") lines"
[ "$(grep -c '^build line' "$log" 2>/dev/null)" = 400 ] || fail "the build log lacks lines of the build"
run bash "$tree/scripts/demo.sh" 3
grep -q 'build line' <<<"$out$err" && fail "demo.sh shows the output of a build that worked"
grep -qF "build/default/demo-build.log" <<<"$out" || fail "demo.sh does not say where the build's output goes: $out"
grep -q '^node ' "$calls" || fail "demo.sh did not go on after a build that worked: $(tr '\n' ';' <"$calls")"

if [ "$failures" -ne 0 ]; then
    exit 1
fi
echo "scripts: usage, presets, parallelism and the demo's build log behave"
