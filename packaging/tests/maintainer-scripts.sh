#!/usr/bin/env bash
# Runs the package's maintainer scripts against throw-away layers over /etc and /var (overlay
# mounts in a mount namespace of this script's own: the machine's files are not touched) and
# checks what they make: the account, the data folder, the machine id; that a second configure
# changes nothing; that remove keeps everything and purge only what the installation and the
# programs made (an administrator's zor.conf stays, also one of the shape the installation writes).
# Usage (as root): unshare -m bash packaging/tests/maintainer-scripts.sh CONTROL_DIR SCRATCH_DIR
set -euo pipefail
control="$1"
scratch="$2"

for layer in etc var; do
    mkdir -p "$scratch/$layer-upper" "$scratch/$layer-work"
    mount -t overlay overlay -o "lowerdir=/$layer,upperdir=$scratch/$layer-upper,workdir=$scratch/$layer-work" "/$layer"
done
# The layers start as a machine without the package, whatever this machine holds: where the
# package is installed, its account, group, folders and zor.conf are taken out of the layers
# (only there; the checks below begin on a fresh machine).
for table in passwd shadow group gshadow; do
    if [ -f "/etc/$table" ]; then
        sed -i '/^zor:/d' "/etc/$table"
    fi
done
rm -rf /etc/zor /var/lib/zor

failures=0
fail() {
    echo "maintainer scripts: FAILED: $*" >&2
    failures=$((failures + 1))
}
# What configure makes, as one text: account, group, folders with owner and mode, zor.conf.
snapshot() {
    getent passwd zor || true
    getent group zor || true
    stat -c '%n %U:%G %a' /var/lib/zor /var/lib/zor/ferrow /etc/zor /etc/zor/zor.conf "$record" 2>&1 || true
    cat /etc/zor/zor.conf "$record" 2>&1 || true
}
uuid='[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}'
record=/var/lib/zor/zor.conf.installed
# Installs (configure), removes and purges; fails with the step's name.
install_remove_purge() {
    sh "$control/postinst" configure || fail "postinst configure ($1) failed"
    sh "$control/prerm" remove || fail "prerm remove ($1) failed"
    sh "$control/postrm" remove || fail "postrm remove ($1) failed"
    sh "$control/postrm" purge || fail "postrm purge ($1) failed"
}

# ---- a fresh machine ----
! getent passwd zor >/dev/null || fail "the machine has an account zor already: the checks below mean little"
sh "$control/postinst" configure || fail "postinst configure failed"
getent passwd zor | grep -q ':/var/lib/zor:/usr/sbin/nologin$' || fail "account: $(getent passwd zor)"
[ "$(id -gn zor 2>/dev/null)" = zor ] || fail "zor's group is $(id -gn zor 2>/dev/null)"
[ "$(id -u zor)" -lt 1000 ] || fail "zor is not a system account (uid $(id -u zor))"
[ "$(stat -c '%U:%G %a' /var/lib/zor/ferrow)" = "zor:zor 2770" ] ||
    fail "data folder: $(stat -c '%U:%G %a' /var/lib/zor/ferrow)"
[ ! -e /var/lib/zor/ferrow/Languages.xml ] || fail "postinst put files into the data folder"
grep -Eqx "machineId=$uuid" /etc/zor/zor.conf || fail "zor.conf: $(cat /etc/zor/zor.conf)"
[ "$(head -n 1 /etc/zor/zor.conf)" = "[Common]" ] || fail "zor.conf has no [Common] group first"
[ "$(grep '^machineId=' "$record" 2>&1)" = "$(grep '^machineId=' /etc/zor/zor.conf)" ] ||
    fail "no record of the zor.conf made: $(cat "$record" 2>&1)"

before="$(snapshot)"
sh "$control/postinst" configure || fail "a second postinst configure failed"
[ "$(snapshot)" = "$before" ] || fail "a second configure changed: $(diff <(echo "$before") <(snapshot))"

# ---- remove, then purge ----
data=/var/lib/zor/ferrow
job=0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d
state=(Zor.Ferrow.ini Zor.Ferrow.ini.writelock Zor.FerrowConfig.ini Config.xml Config.xml.password Config.xml.oauth
    Config.xml.lock Setup.xml Languages.xml Global.xml Zor.Ferrow.log Zor.Ferrow.20261217.log.gz Zor.Ferrow.pid
    Zor.Ferrow.instance.lock "$job.sqlite" "$job.sqlite-wal" "$job.csvrows"
    # The ledger of a job removed while its single-CSV run was cut off.
    1b2c3d4e-5f6a-4b7c-8d9e-0f1a2b3c4d5e.csvrows)
for name in "${state[@]}"; do
    echo state >"$data/$name"
done
mkdir -p "$data/$job" "$data/exports/2026" "$data/CrashDumps"
echo staged >"$data/$job/part"
echo exported >"$data/exports/2026/call.wav"
echo mine >"$data/notes.txt"
echo crash >"$data/CrashDumps/Zor.Ferrow.1.crash"
# The made zor.conf with a key the administrator added later is still the installation's.
echo 'UpdaterConfigPath=/srv/updater' >>/etc/zor/zor.conf

sh "$control/prerm" remove || fail "prerm remove failed"
sh "$control/postrm" remove || fail "postrm remove failed"
if [ ! -f "$data/Config.xml" ] || [ ! -f /etc/zor/zor.conf ]; then
    fail "remove took the data folder or zor.conf"
fi

sh "$control/postrm" purge || fail "postrm purge failed"
for name in "${state[@]}" "$job" CrashDumps; do
    [ ! -e "$data/$name" ] || fail "purge left $name"
done
[ -f "$data/exports/2026/call.wav" ] || fail "purge touched an export folder"
[ -f "$data/notes.txt" ] || fail "purge removed a file it did not make"
[ ! -e /etc/zor ] || fail "purge left /etc/zor: $(ls -A /etc/zor)"
[ "$(ls -A /var/lib/zor)" = ferrow ] || fail "purge left in /var/lib/zor: $(ls -A /var/lib/zor)"
getent passwd zor >/dev/null || fail "purge removed the system account"

# ---- an administrator's zor.conf, made before installing, outlives a purge ----
# Of the very shape the installation writes; then one without a machine id, which configure
# completes; then one put in place of the installation's own.
admin_files=(
    "$(printf '[Common]\nmachineId=0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4e')"
    "$(printf '[Common]\nUpdaterConfigPath=/srv/updater\n\n[Other]\nmachineId=not-this-one')"
)
for text in "${admin_files[@]}"; do
    mkdir -p /etc/zor
    printf '%s\n' "$text" >/etc/zor/zor.conf
    sh "$control/postinst" configure || fail "postinst configure on an administrator's zor.conf failed"
    if grep -q '^machineId=not-this-one' <<<"$text"; then
        # The machine id goes into [Common]; the administrator's lines stay.
        [ "$(sed -n '1,2p' /etc/zor/zor.conf)" = "$(printf '[Common]\nUpdaterConfigPath=/srv/updater')" ] ||
            fail "the administrator's [Common] lines changed: $(cat /etc/zor/zor.conf)"
        awk '/^\[/ { common = ($0 == "[Common]") } common && /^machineId=/ { n++ } END { exit n == 1 ? 0 : 1 }' \
            /etc/zor/zor.conf || fail "no single machineId in [Common]: $(cat /etc/zor/zor.conf)"
        grep -qx 'machineId=not-this-one' /etc/zor/zor.conf || fail "the other group lost its key"
    else
        [ "$(cat /etc/zor/zor.conf)" = "$text" ] || fail "configure changed an administrator's zor.conf: $(cat /etc/zor/zor.conf)"
    fi
    [ ! -e "$record" ] || fail "configure recorded an administrator's zor.conf as its own"
    admin="$(cat /etc/zor/zor.conf)"
    install_remove_purge "administrator's zor.conf"
    [ "$(cat /etc/zor/zor.conf 2>&1)" = "$admin" ] || fail "purge removed or changed an administrator's zor.conf: $text"
    rm -rf /etc/zor
done
# The installation's zor.conf, which the administrator then replaced with a file of their own.
sh "$control/postinst" configure || fail "postinst configure failed"
printf '%s\n' "${admin_files[0]}" >/etc/zor/zor.conf
install_remove_purge "replaced zor.conf"
[ "$(cat /etc/zor/zor.conf 2>&1)" = "${admin_files[0]}" ] || fail "purge removed a zor.conf the administrator put in place"
[ ! -e "$record" ] || fail "purge left its record"

if [ "$failures" -ne 0 ]; then
    exit 1
fi
echo "maintainer scripts: install, a second configure, remove and purge behave, and an administrator's zor.conf stays"
