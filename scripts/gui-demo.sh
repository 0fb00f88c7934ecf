#!/usr/bin/env bash
# Starts the configuration program as a new user would see it, on a virtual display, and saves a
# picture of its window.
#
#   scripts/gui-demo.sh
#
# It installs what is missing (scripts/bootstrap.sh), builds Zor.FerrowConfiguration, makes a
# scratch data folder with the shipped texts (Clients/Shared/data/Languages.xml), starts the program
# there under xvfb-run, waits for its window, saves it as ferrow-configuration.png in the scratch
# folder and ends the program. The scratch folder is kept.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/bootstrap.sh
cmake --preset default >/dev/null
cmake --build --preset default --target Zor.FerrowConfiguration -j "$(( $(nproc) < 4 ? $(nproc) : 4 ))"

program="$root/build/default/Clients/ExportServiceConfig/Zor.FerrowConfiguration"
work="$(mktemp -d "${TMPDIR:-/tmp}/zor-gui-demo-XXXXXX")"
chmod 0700 "$work"
data="$work/appdata/ferrow"
mkdir -p "$data" "$work/home" "$work/run"
chmod 0700 "$work/run"
cp Clients/Shared/data/Languages.xml "$data/Languages.xml"
cp Clients/Shared/data/Global.xml "$data/Global.xml"
picture="$work/ferrow-configuration.png"

# Runs inside the virtual display: start, wait for the window (at most a minute), take its picture.
cat >"$work/session.sh" <<'SESSION'
#!/usr/bin/env bash
set -euo pipefail
"$PROGRAM" >"$WORK/program.out" 2>&1 &
pid=$!
window=""
for _ in $(seq 1 600); do
    kill -0 "$pid" 2>/dev/null || { echo "gui-demo: the program ended early:" >&2; cat "$WORK/program.out" >&2; exit 1; }
    window="$(xwininfo -root -tree 2>/dev/null | awk '/"Ferrow/ && / 1000x750\+/ { print $1; exit }')"
    [ -n "$window" ] && break
    sleep 0.1
done
if [ -z "$window" ]; then
    echo "gui-demo: no window after a minute" >&2
    kill "$pid"; exit 1
fi
sleep 1 # let it paint
import -window "$window" "$PICTURE"
kill -TERM "$pid"
for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -KILL "$pid" 2>/dev/null || true
SESSION
chmod +x "$work/session.sh"

echo "gui-demo: starting Zor.FerrowConfiguration on $data"
PROGRAM="$program" WORK="$work" PICTURE="$picture" \
    ZOR_COMMON_APPDATA="$work/appdata" HOME="$work/home" XDG_RUNTIME_DIR="$work/run" \
    QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1280x1024x24" "$work/session.sh"

size="$(identify -format '%w x %h' "$picture")"
echo "gui-demo: the window ($size) is in $picture"
