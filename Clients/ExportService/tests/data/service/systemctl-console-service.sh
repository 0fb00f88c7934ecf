#!/bin/sh
# Stands in for systemctl in the service command tests. The unit is the service program that the
# test runs in a console, found through its pid file:
#   FAKE_SERVICE_PID_FILE  the running program's pid file
#   FAKE_SYSTEMCTL_LOG     every call's arguments, one line each (written here)
#   FAKE_UNIT_MISSING      when set, the unit is not installed
echo "$*" >> "$FAKE_SYSTEMCTL_LOG"
[ "${1#--root=}" != "$1" ] && shift
if [ -n "$FAKE_UNIT_MISSING" ]; then
    case "$1" in
    show) printf 'LoadState=not-found\nActiveState=inactive\nSubState=dead\n' ;;
    *) echo "Unit Zor-Ferrow.service not loaded." >&2; exit 5 ;;
    esac
    exit 0
fi
# Running while the pid file names a process that has not ended (a zombie has).
running() {
    pid=$(cat "$FAKE_SERVICE_PID_FILE" 2>/dev/null)
    [ -n "$pid" ] || return 1
    state=$(cut -d ' ' -f 3 "/proc/$pid/stat" 2>/dev/null)
    [ -n "$state" ] && [ "$state" != Z ]
}
case "$1" in
show)
    if running; then
        printf 'LoadState=loaded\nActiveState=active\nSubState=running\n'
    else
        printf 'LoadState=loaded\nActiveState=inactive\nSubState=dead\n'
    fi
    ;;
stop)
    running && kill -TERM "$pid"
    # As systemctl stop: back once the service has ended (at most a minute).
    i=0
    while running && [ $i -lt 600 ]; do
        sleep 0.1
        i=$((i + 1))
    done
    ;;
esac
exit 0
