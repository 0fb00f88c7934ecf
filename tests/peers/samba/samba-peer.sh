#!/usr/bin/env bash
# Starts a private Samba server on loopback for the tests, in the foreground:
#   samba-peer.sh FOLDER USER      (the user's password is the first line of standard input)
# Everything lives in FOLDER (configuration, user database, locks, logs, the shares): nothing of
# the machine's own Samba set-up is read or touched. The test user is made known to Samba through
# nss_wrapper with the caller's own uid, so the server's file access is the caller's; when the
# caller is not root, uid_wrapper lets smbd believe it is. Prints "PORT <n>" on standard output
# when the configuration is ready, then runs smbd (which the caller stops with SIGTERM).
# Shares: "export" (read-write, the test user only), "readonly" (read-only), "closed" (the
# login is accepted, the share refuses the test user).
set -euo pipefail

dir="$1"
user="$2"
IFS= read -r password

for tool in smbd pdbedit python3; do
    command -v "$tool" >/dev/null 2>&1 || { echo "samba-peer: $tool is missing (scripts/bootstrap.sh installs it)" >&2; exit 2; }
done
libdir=""
for d in /usr/lib/x86_64-linux-gnu /usr/lib/aarch64-linux-gnu /usr/lib64 /usr/lib; do
    if [ -f "$d/libnss_wrapper.so" ]; then libdir="$d"; break; fi
done
[ -n "$libdir" ] || { echo "samba-peer: libnss_wrapper.so is missing (Debian libnss-wrapper)" >&2; exit 2; }

mkdir -p "$dir"/{private,lock,state,cache,pid,log,ncalrpc,export,readonly,closed}
chmod 0700 "$dir/private"
uid="$(id -u)"
gid="$(id -g)"
# Root first, so that uid 0 still maps back to root when the caller is root.
{
    echo "root:x:0:0:root:/root:/bin/false"
    echo "$user:x:$uid:$gid:test user:$dir:/bin/false"
    echo "nobody:x:65534:65534:nobody:/nonexistent:/bin/false"
} > "$dir/passwd"
{
    echo "root:x:0:"
    [ "$gid" = 0 ] || echo "zortest:x:$gid:"
    echo "nogroup:x:65534:"
} > "$dir/group"

# A restart after a stop keeps its port (ZOR_SAMBA_PORT), so that clients find it again.
port="${ZOR_SAMBA_PORT:-}"
[ -n "$port" ] || port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"

cat > "$dir/smb.conf" <<CONF
[global]
    netbios name = ZORTEST
    workgroup = WORKGROUP
    server role = standalone server
    interfaces = 127.0.0.1
    bind interfaces only = yes
    smb ports = $port
    disable netbios = yes
    passdb backend = tdbsam:$dir/private/passdb.tdb
    private dir = $dir/private
    lock directory = $dir/lock
    state directory = $dir/state
    cache directory = $dir/cache
    pid directory = $dir/pid
    ncalrpc dir = $dir/ncalrpc
    log file = $dir/log/log.%m
    log level = 1
    map to guest = never
    restrict anonymous = 2
    load printers = no
    printing = bsd
    printcap name = /dev/null
    disable spoolss = yes
    server min protocol = SMB2_10
    smb encrypt = desired
    unix password sync = no

[export]
    path = $dir/export
    read only = no
    guest ok = no
    valid users = $user
    create mask = 0660
    directory mask = 0770

[readonly]
    path = $dir/readonly
    read only = yes
    guest ok = no
    valid users = $user

[closed]
    path = $dir/closed
    read only = yes
    guest ok = no
    valid users = nobody
CONF

export NSS_WRAPPER_PASSWD="$dir/passwd"
export NSS_WRAPPER_GROUP="$dir/group"
preload="$libdir/libnss_wrapper.so"
if [ "$uid" != 0 ]; then
    [ -f "$libdir/libuid_wrapper.so" ] || { echo "samba-peer: libuid_wrapper.so is missing (Debian libuid-wrapper)" >&2; exit 2; }
    preload="$libdir/libuid_wrapper.so:$preload"
    export UID_WRAPPER=1 UID_WRAPPER_ROOT=1
fi
export LD_PRELOAD="$preload${LD_PRELOAD:+:$LD_PRELOAD}"

rm -f "$dir/private/passdb.tdb"
printf '%s\n%s\n' "$password" "$password" | pdbedit -s "$dir/smb.conf" -a -t -u "$user" >"$dir/log/pdbedit.log" 2>&1 \
    || { echo "samba-peer: pdbedit could not add $user:" >&2; cat "$dir/log/pdbedit.log" >&2; exit 2; }

echo "PORT $port"
# smbd makes a process group of its own (no --no-process-group): on some failures it signals
# its whole group, which must not hold the test.
exec smbd --foreground --debug-stdout -s "$dir/smb.conf" </dev/null
