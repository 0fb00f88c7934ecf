#!/usr/bin/env bash
# Builds the Debian package (package preset: no test seams, no benchmarks, -O2 without debug
# information) and checks it without installing it: the files it holds, its control scripts, its
# unit (the one `Zor.Ferrow -install zor` writes for the installed program), the unpacked programs
# (their libraries, Debian's hardening, --help, -v, --version, the shipped texts they copy into an
# empty data folder), that no file names the source tree or a test seam, and lintian. Ends with
# the path of the package.
# Usage: scripts/package.sh [--no-build]   (--no-build: check build/package's package as it is)
# CMAKE_BUILD_PARALLEL_LEVEL sets the build's jobs (default: the CPUs).
set -euo pipefail
case "${1:-}" in
'' | --no-build) ;;
-h | --help)
    sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"
    exit 0
    ;;
*)
    echo "usage: scripts/package.sh [--no-build]" >&2
    exit 2
    ;;
esac
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

if [ "${1:-}" != "--no-build" ]; then
    bash scripts/bootstrap.sh
    export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
    # ccache takes no compile that uses a precompiled header unless told that the header's
    # defines and fresh timestamps may be trusted (nothing here uses __DATE__ or __TIME__).
    export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
    cmake --preset package
    cmake --build --preset package
    rm -f build/package/zor-ferrow_*.deb
    (cd build/package && cpack -G DEB)
fi
debs=(build/package/zor-ferrow_*.deb)
deb="${debs[0]}"
[ -f "$deb" ] || { echo "package: no package in build/package" >&2; exit 1; }

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
    echo "package: FAILED: $*" >&2
    failures=$((failures + 1))
}
# Waits (at most $1 seconds) until the command after it succeeds.
wait_until() {
    local limit="$1"
    shift
    for _ in $(seq $((limit * 10))); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}
same_texts() {
    cmp -s "$1/Languages.xml" "$2/Languages.xml" && cmp -s "$1/Global.xml" "$2/Global.xml"
}

multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
libdir="usr/lib/$multiarch/zor"
major="$(sed -n 's/^project(Zor VERSION \([0-9]*\)\..*/\1/p' CMakeLists.txt)"

# ---- the files ----
dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|; s|/$||' | sort >"$scratch/files"
expected=(
    /usr/bin/Zor.Ferrow /usr/bin/Zor.FerrowConfiguration
    "/$libdir/libSonvra.so.$major" "/$libdir/libBastrel.so.$major" "/$libdir/libZor.Core.so.$major"
    /usr/share/zor/ferrow/Languages.xml /usr/share/zor/ferrow/Global.xml
    /usr/share/applications/zor-ferrow-configuration.desktop
    /usr/share/icons/hicolor/scalable/apps/zor-ferrow-configuration.svg
    /usr/share/icons/hicolor/48x48/apps/zor-ferrow-configuration.png
    /usr/share/icons/hicolor/256x256/apps/zor-ferrow-configuration.png
    /lib/systemd/system/Zor-Ferrow.service
    /usr/share/doc/zor-ferrow/copyright /usr/share/doc/zor-ferrow/changelog.gz
)
for file in "${expected[@]}"; do
    grep -qxF -- "$file" "$scratch/files" || fail "the package lacks $file"
done
# Nothing for developers or tests: no headers, no link-time names, no static libraries, no test
# or benchmark programs.
if grep -E '^/usr/include|\.so$|\.a$|/(tests?|bench)/|/Zor\.Demo$|/(config-dump|jobdb-fixture|subdir-name)$' \
    "$scratch/files"; then
    fail "the package holds files above that do not belong in it"
fi

mkdir -p "$scratch/control"
dpkg-deb -e "$deb" "$scratch/control"
for script in postinst prerm postrm; do
    [ -x "$scratch/control/$script" ] || fail "the control script $script is missing or not executable"
done
dpkg-deb -f "$deb" Depends | grep -q 'libqt6core6' || fail "no dependencies from shlibdeps"
# The maintainer scripts run over throw-away layers of /etc and /var (needs root for the mounts).
if [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null; then
    mkdir -p "$scratch/layers"
    unshare -m bash packaging/tests/maintainer-scripts.sh "$scratch/control" "$scratch/layers" ||
        fail "the maintainer scripts"
else
    echo "package: the maintainer scripts are not run: that needs root and mount namespaces"
fi

# ---- the unpacked programs ----
unpacked="$scratch/root"
dpkg-deb -x "$deb" "$unpacked"
for program in Zor.Ferrow Zor.FerrowConfiguration; do
    exe="$unpacked/usr/bin/$program"
    runpath="$(readelf -d "$exe" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')"
    [ "$runpath" = "\$ORIGIN/../lib/$multiarch/zor" ] || fail "$program has RUNPATH '$runpath'"
    # Every library is found, ours from the unpacked folder.
    libraries="$(ldd "$exe")"
    if echo "$libraries" | grep -q 'not found'; then
        fail "$program misses libraries: $(echo "$libraries" | grep 'not found' | tr -s ' \n' ' ')"
    fi
    for library in Sonvra Bastrel Zor.Core; do
        found="$(echo "$libraries" | sed -n "s/^[[:space:]]*lib$library\.so\.$major => \(.*\) (0x.*/\1/p")"
        if [ -z "$found" ] || [ "$(realpath "$found")" != "$(realpath "$unpacked/$libdir/lib$library.so.$major")" ]; then
            fail "$program loads $library from '$found', not from the package"
        fi
    done
done
# Lines "file: string" for the files under folder $1 that hold one of the strings after it, as
# bytes or as UTF-16 (the form of QStringLiteral).
files_naming() {
    python3 - "$@" <<'PY'
import os, sys
folder, strings = sys.argv[1], sys.argv[2:]
for base, _, names in os.walk(folder):
    for name in sorted(names):
        path = os.path.join(base, name)
        if os.path.islink(path) or not os.path.isfile(path):
            continue
        with open(path, "rb") as file:
            data = file.read()
        for text in strings:
            if text.encode() in data or text.encode("utf-16-le") in data:
                print(f"{os.path.relpath(path, folder)}: {text}")
PY
}
# Neither a path of the source tree (the build folders lie in it) nor a test seam in any file of
# the package.
trees=("$root")
[ "$(pwd -P)" = "$root" ] || trees+=("$(pwd -P)")
files_naming "$unpacked" "${trees[@]}" >"$scratch/tree-paths"
if [ -s "$scratch/tree-paths" ]; then
    fail "files name the source tree: $(tr '\n' ' ' <"$scratch/tree-paths")"
fi
files_naming "$unpacked" ZOR_TEST_MESSAGEBOX_ANSWER ZOR_PKEXEC ZOR_SYSTEMCTL >"$scratch/seams"
if [ -s "$scratch/seams" ]; then
    fail "files carry test seams: $(tr '\n' ' ' <"$scratch/seams")"
fi

# Debian's hardening in every program and library: relro and bind-now, the stack protector and,
# for the programs, PIE. _FORTIFY_SOURCE shows only where the compiler could check a call: a file
# whose calls all have sizes unknown at compile time holds no checked function (hardening-check
# and lintian call that a possible false alarm). So the package's files together must hold
# checked functions, and every compile of the package's build must have had the flags.
checked_files=0
while IFS= read -r -d '' elf; do
    name="${elf#"$unpacked"}"
    dynamic="$(readelf -dW "$elf")"
    imports="$(readelf --dyn-syms -W "$elf" | awk '$7 == "UND" { sub(/@.*/, "", $8); print $8 }' | sort -u)"
    missing=()
    grep -q GNU_RELRO <<<"$(readelf -lW "$elf")" || missing+=(relro)
    grep -Eq '\(BIND_NOW\)|\(FLAGS(_1)?\).*[[:space:]]NOW([[:space:]]|$)' <<<"$dynamic" || missing+=(bind-now)
    grep -qx __stack_chk_fail <<<"$imports" || missing+=("stack protector")
    if [[ "$name" == /usr/bin/* ]]; then
        grep -Eq 'Type:[[:space:]]+DYN' <<<"$(readelf -hW "$elf")" && grep -Eq '\(FLAGS_1\).*[[:space:]]PIE' <<<"$dynamic" ||
            missing+=(PIE)
    fi
    [ "${#missing[@]}" -eq 0 ] || fail "$name lacks hardening: ${missing[*]}"
    if grep -Eq '^__[a-z0-9_]+_chk$' <<<"$imports"; then
        checked_files=$((checked_files + 1))
    fi
done < <(find "$unpacked/usr/bin" "$unpacked/$libdir" -type f -print0)
[ "$checked_files" -gt 0 ] || fail "no file of the package calls a checked (fortified) function"
# The flags are the ones dpkg-buildflags gives with all hardening on (as cmake/ZorBuildFlags.cmake
# asks for them): the _FORTIFY_SOURCE level is the toolchain's, not a number of ours.
hardening_flags="$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS) $(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS)"
python3 - build/package/compile_commands.json "$hardening_flags" <<'PY' || fail "compiles of the package's build lack hardening flags"
import json, sys
try:
    commands = json.load(open(sys.argv[1]))
except OSError as error:
    sys.exit(f"package: {error}")
wanted = ("-D_FORTIFY_SOURCE=", "-fstack-protector", "-Werror=format-security")
flags = [flag for flag in sys.argv[2].split() if flag.startswith(wanted)]
if sorted({next(w for w in wanted if f.startswith(w)) for f in flags}) != sorted(wanted):
    sys.exit(f"package: dpkg-buildflags gives no full set of hardening flags: {sys.argv[2]}")
lacking = [c["file"] for c in commands if not all(flag in c["command"].split() for flag in flags)]
for file in lacking[:10]:
    print(f"package: compiled without {' '.join(flags)}: {file}", file=sys.stderr)
sys.exit(1 if lacking or not commands else 0)
PY

# Each program runs in a machine of its own: configuration, data and home folders in scratch.
machine() {
    local dir="$scratch/machine-$1"
    mkdir -p "$dir/conf" "$dir/appdata" "$dir/home"
    printf '[Common]\nmachineId=0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d\n' >"$dir/conf/zor.conf"
    echo "$dir"
}
# Sets machine_env to the command that runs a program in the machine of folder $1.
machine_env_of() {
    machine_env=(env -u NOTIFY_SOCKET HOME="$1/home" ZOR_CONFIG_DIR="$1/conf" ZOR_COMMON_APPDATA="$1/appdata"
        QT_QPA_PLATFORM=offscreen)
}
run_in() {
    machine_env_of "$1"
    shift
    "${machine_env[@]}" "$@"
}

ferrow="$unpacked/usr/bin/Zor.Ferrow"
config="$unpacked/usr/bin/Zor.FerrowConfiguration"
version="$(sed -n 's/^project(Zor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
# The version as the programs print it: each part with or without a leading zero ("80.05.00").
version_pattern="${version//./\\.0?}"

dir="$(machine help)"
if ! run_in "$dir" timeout 60 "$ferrow" --help >"$scratch/help" 2>&1; then
    fail "Zor.Ferrow --help exits with an error: $(head -c 2000 "$scratch/help")"
fi
grep -q -- '-install' "$scratch/help" || fail "Zor.Ferrow --help names no -install: $(head -c 2000 "$scratch/help")"
if [ -n "$(find "$dir/appdata" "$dir/home" -mindepth 1 -print -quit)" ]; then
    fail "Zor.Ferrow --help made files: $(find "$dir/appdata" "$dir/home" -mindepth 1 | tr '\n' ' ')"
fi
if ! run_in "$dir" timeout 60 "$ferrow" -v >"$scratch/version" 2>&1 ||
    [ "$(wc -l <"$scratch/version")" -ne 1 ] || ! grep -Eq "(^|[^0-9.])$version_pattern([^0-9.]|$)" "$scratch/version"; then
    fail "Zor.Ferrow -v does not print one line with $version: $(head -c 2000 "$scratch/version")"
fi
for option in --version --help; do
    if ! run_in "$dir" timeout 60 "$config" "$option" >"$scratch/config-out" 2>&1; then
        fail "Zor.FerrowConfiguration $option exits with an error: $(head -c 2000 "$scratch/config-out")"
    fi
done
run_in "$dir" timeout 60 "$config" --version 2>/dev/null | grep -Eq "(^|[^0-9.])$version_pattern([^0-9.]|$)" ||
    fail "Zor.FerrowConfiguration --version does not print $version"

# The shipped texts: each program started on an empty data folder copies them in.
shipped="$unpacked/usr/share/zor/ferrow"
start_until_texts() {
    local name="$1"
    shift
    local dir pid
    dir="$(machine "$name")"
    mkdir -p "$dir/appdata/ferrow"
    # Not through a function: $! is then the program itself (env execs it), which the signal
    # below ends, and no shell around it is left to be ended in its place.
    machine_env_of "$dir"
    "${machine_env[@]}" "$@" >"$scratch/$name.out" 2>&1 </dev/null &
    pid=$!
    if ! wait_until 120 same_texts "$shipped" "$dir/appdata/ferrow"; then
        fail "$name did not copy the shipped texts into an empty data folder: $(tail -c 2000 "$scratch/$name.out")"
    fi
    kill -TERM "$pid" 2>/dev/null || true
    # At most 60 s to close, then it is ended.
    for _ in $(seq 600); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}
start_until_texts service "$ferrow"
start_until_texts configuration "$config"

# ---- the unit ----
unit="$unpacked/lib/systemd/system/Zor-Ferrow.service"
grep -qxF "ExecStart=/usr/bin/Zor.Ferrow -service" "$unit" || fail "the unit does not start /usr/bin/Zor.Ferrow"
# The same unit as the unpacked program's `-install zor` writes (for its own path), into an
# offline root: the package and the program share one template.
dir="$(machine install)"
if ! ZOR_SYSTEMD_ROOT="$dir/systemd" run_in "$dir" timeout 120 "$ferrow" -install zor >"$scratch/install" 2>&1; then
    fail "Zor.Ferrow -install zor failed: $(tail -c 2000 "$scratch/install")"
fi
written="$dir/systemd/etc/systemd/system/Zor-Ferrow.service"
if ! diff -u <(sed "s|^ExecStart=/usr/bin/Zor.Ferrow |ExecStart=$ferrow |" "$unit") "$written"; then
    fail "the package's unit differs from the one -install zor writes"
fi
# systemd-analyze verify checks that the program exists: the copy names the unpacked one.
sed "s|^ExecStart=/usr/bin/Zor.Ferrow |ExecStart=$ferrow |" "$unit" >"$scratch/Zor-Ferrow.service"
verify="$(systemd-analyze verify "$scratch/Zor-Ferrow.service" 2>&1)" || fail "systemd-analyze verify: $verify"
[ -z "$verify" ] || fail "systemd-analyze verify is not silent: $verify"
systemd-analyze security --offline=yes "$unit" 2>/dev/null | tail -n 1 | sed 's/^/package: /'

# ---- lintian ----
if ! lintian --fail-on error --tag-display-limit 0 "$deb"; then
    fail "lintian reports errors"
fi
desktop-file-validate "$unpacked/usr/share/applications/zor-ferrow-configuration.desktop" ||
    fail "desktop-file-validate reports errors"

if [ "$failures" -ne 0 ]; then
    echo "package: $failures check(s) failed for $deb" >&2
    exit 1
fi
echo "package: $deb passes its checks"
