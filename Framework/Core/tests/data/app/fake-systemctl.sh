#!/bin/sh
# Stands in for systemctl in the service control tests. Its folder is FAKE_SYSTEMCTL_DIR:
#   calls.log     every call's arguments, one line each (written here)
#   notbooted     when present, every call fails as on a machine without systemd
#   states        one "LoadState ActiveState SubState" line per answer of `show`; the last
#                 line answers every later call
#   control.rc    exit code of start and stop (default 0); control.err their standard error
dir="$FAKE_SYSTEMCTL_DIR"
echo "$*" >> "$dir/calls.log"
if [ -e "$dir/notbooted" ]; then
    echo "System has not been booted with systemd as init system (PID 1). Can't operate." >&2
    echo "Failed to connect to bus: Host is down" >&2
    exit 1
fi
case "$1" in
show)
    line=$(head -n 1 "$dir/states")
    if [ "$(wc -l < "$dir/states")" -gt 1 ]; then
        tail -n +2 "$dir/states" > "$dir/states.next" && mv "$dir/states.next" "$dir/states"
    fi
    set -- $line
    printf 'LoadState=%s\nActiveState=%s\nSubState=%s\n' "$1" "$2" "$3"
    ;;
start|stop)
    [ -e "$dir/control.err" ] && cat "$dir/control.err" >&2
    exit "$(cat "$dir/control.rc" 2>/dev/null || echo 0)"
    ;;
*)
    exit 0
    ;;
esac
