#!/usr/bin/env bash
# Starts the configuration program as a new user would see it, on a virtual display, and saves a
# picture of its window.
#
#   scripts/gui-demo.sh [--fake-server]
#
# It installs what is missing (scripts/bootstrap.sh; ZOR_DEMO_NO_BOOTSTRAP=1 skips that), builds
# Zor.FerrowConfiguration, makes an empty scratch data folder (the program copies the shipped
# texts into it), starts the program there under xvfb-run, waits for its login dialog, saves it as
# ferrow-configuration.png in the scratch folder and ends the program. The scratch folder is kept.
#
# With --fake-server it first starts the fake recording system (tests/peers/recording-system),
# writes a Config.xml with one job that names it (and its certificate authority), types the user
# and password into the login dialog with xdotool, presses Connect, and takes the picture of the
# main window with that job open instead.
#
# The build's output goes to build/default/gui-demo-build.log; its end is shown only when the
# build fails. CMAKE_BUILD_PARALLEL_LEVEL sets the build's jobs (default: the CPUs, at most 4).
set -euo pipefail

fake_server=""
for argument in "$@"; do
    case "$argument" in
    --fake-server) fake_server=1 ;;
    -h | --help) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
    *) echo "usage: $0 [--fake-server]" >&2; exit 2 ;;
    esac
done

root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
if [ -z "${ZOR_DEMO_NO_BOOTSTRAP:-}" ]; then
    echo "gui-demo: installing what is missing (scripts/bootstrap.sh; the first run takes a few minutes)"
    bash scripts/bootstrap.sh
fi
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(( $(nproc) < 4 ? $(nproc) : 4 ))}"
build_log="build/default/gui-demo-build.log"
mkdir -p build/default
echo "gui-demo: configuring and building Zor.FerrowConfiguration in build/default with $CMAKE_BUILD_PARALLEL_LEVEL jobs (a first build takes several minutes; its output goes to $build_log)"
if ! { cmake --preset default && cmake --build --preset default --target Zor.FerrowConfiguration; } >"$build_log" 2>&1; then
    echo "gui-demo: the build failed; the end of $build_log:" >&2
    tail -n 40 "$build_log" >&2
    exit 1
fi

program="$root/build/default/Clients/ExportServiceConfig/Zor.FerrowConfiguration"
work="$(mktemp -d "${TMPDIR:-/tmp}/zor-gui-demo-XXXXXX")"
chmod 0700 "$work"
data="$work/appdata/ferrow"
mkdir -p "$data" "$work/home" "$work/run"
chmod 0700 "$work/run"
picture="$work/ferrow-configuration.png"

fake_pid=""
cleanup() {
    if [ -n "$fake_pid" ]; then
        kill -TERM "$fake_pid" 2>/dev/null || true
        wait "$fake_pid" 2>/dev/null || true
    fi
}
trap cleanup EXIT

login_user=""
login_password=""
if [ -n "$fake_server" ]; then
    login_user="demo"
    login_password="demo-password"
    printf '{"credentials": {"username": "%s", "password": "%s"}}\n' "$login_user" "$login_password" \
        >"$work/scenario.json"
    echo "gui-demo: starting the fake recording system"
    mkfifo "$work/fake.in"
    node tests/peers/recording-system/server.js --wsdl build/default/Clients/Shared/soap/ZorWebService.wsdl \
        --tls-dir "$work/fake-tls" --scenario "$work/scenario.json" \
        <"$work/fake.in" >"$work/fake.out" 2>"$work/fake.err" &
    fake_pid=$!
    exec 3>"$work/fake.in" # keeps its input open while it runs
    for _ in $(seq 1 600); do
        [ -s "$work/fake.out" ] && break
        kill -0 "$fake_pid" 2>/dev/null || { echo "gui-demo: the fake recording system did not start:" >&2; cat "$work/fake.err" >&2; exit 1; }
        sleep 0.1
    done
    ready="$(head -n 1 "$work/fake.out")"
    port="$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["port"])' "$ready")"
    ca="$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["ca"])' "$ready")"
    echo "gui-demo: fake recording system on localhost:$port"
    # One job, so that the main window opens on it.
    job_id="$(python3 -c 'import uuid; print(uuid.uuid4())')"
    mkdir -p "$work/export"
    cat >"$data/Config.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Configuration>
  <ExportOptions/>
  <Connection Server="localhost" Port="$port" TlsCaFile="$ca"/>
  <Jobs>
    <Job JobName="Daily calls" JobID="$job_id" Status="Deactivate" DriveType="Local">
      <ExportOptions ExportPath="$work/export" ScheduleOccur="Every" ResetMode="Resetted"/>
    </Job>
  </Jobs>
</Configuration>
XML
fi

# Runs inside the virtual display: start, log in when asked, wait for the window (at most a
# minute), take its picture.
cat >"$work/session.sh" <<'SESSION'
#!/usr/bin/env bash
set -euo pipefail
"$PROGRAM" >"$WORK/program.out" 2>&1 &
pid=$!
find_window() { xwininfo -root -tree 2>/dev/null | awk -v title="$1" -v size="$2" '$0 ~ title && $0 ~ size { print $1; exit }'; }
if [ -n "$LOGIN_USER" ]; then
    login=""
    for _ in $(seq 1 600); do
        kill -0 "$pid" 2>/dev/null || { echo "gui-demo: the program ended early:" >&2; cat "$WORK/program.out" >&2; exit 1; }
        login="$(xdotool search --onlyvisible --name '^Login' 2>/dev/null | head -n 1 || true)"
        [ -n "$login" ] && break
        sleep 0.1
    done
    [ -n "$login" ] || { echo "gui-demo: no login dialog after a minute" >&2; kill "$pid"; exit 1; }
    sleep 1
    xdotool windowfocus --sync "$login"
    # Server and port come from Config.xml: the user name field has the focus.
    xdotool type --delay 30 "$LOGIN_USER"
    xdotool key Tab
    xdotool type --delay 30 "$LOGIN_PASSWORD"
    xdotool key Return
else
    # Without a server to log in to, the program shows its login: that is the picture.
    login=""
    for _ in $(seq 1 600); do
        kill -0 "$pid" 2>/dev/null || { echo "gui-demo: the program ended early:" >&2; cat "$WORK/program.out" >&2; exit 1; }
        login="$(xdotool search --onlyvisible --name '^Login' 2>/dev/null | head -n 1 || true)"
        [ -n "$login" ] && break
        sleep 0.1
    done
    [ -n "$login" ] || { echo "gui-demo: no login dialog after a minute" >&2; kill "$pid"; exit 1; }
    sleep 1 # let it paint
    import -window "$login" "$PICTURE"
    kill -TERM "$pid"
    exit 0
fi
window=""
for _ in $(seq 1 600); do
    kill -0 "$pid" 2>/dev/null || { echo "gui-demo: the program ended early:" >&2; cat "$WORK/program.out" >&2; exit 1; }
    window="$(find_window '"Ferrow' ' 1000x750\\+')"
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
PROGRAM="$program" WORK="$work" PICTURE="$picture" LOGIN_USER="$login_user" LOGIN_PASSWORD="$login_password" \
    ZOR_COMMON_APPDATA="$work/appdata" HOME="$work/home" XDG_RUNTIME_DIR="$work/run" \
    QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1280x1024x24" "$work/session.sh"

size="$(identify -format '%w x %h' "$picture")"
echo "gui-demo: the window ($size) is in $picture"
