#!/bin/sh
# Stands in for pkexec in the service page tests. Its folder is FAKE_PKEXEC_DIR:
#   pkexec.log  every call's arguments, one line each (written here)
#   rc          when present, the exit code instead of running the program (126: the user
#               dismissed the prompt, 127: no authorization); err is then its standard error
# Otherwise it runs the program with its arguments, as pkexec does once authorized: as an
# administrator, a denial the fake systemctl gives the user (its control.rc 4) no longer holds.
dir="$FAKE_PKEXEC_DIR"
echo "$*" >> "$dir/pkexec.log"
if [ -e "$dir/rc" ]; then
    [ -e "$dir/err" ] && cat "$dir/err" >&2
    exit "$(cat "$dir/rc")"
fi
if [ "$(cat "$dir/control.rc" 2>/dev/null)" = 4 ]; then
    rm -f "$dir/control.rc" "$dir/control.err"
fi
exec "$@"
