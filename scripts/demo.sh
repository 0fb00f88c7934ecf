#!/usr/bin/env bash
# The main job: builds the export service and runs one export job against a local fake recording
# system, then prints what the run did and where its files are.
#
#   scripts/demo.sh [conversations]     (20 when none)
#
# It installs what is missing (scripts/bootstrap.sh), builds Zor.Ferrow, makes a short spoken
# recording (espeak-ng, or a sox tone), starts the fake recording system of tests/peers with that
# many conversations, writes a job configuration with one job into a scratch data folder and runs
# Zor.Ferrow in the console until the job's run is done. The scratch folder is kept.
# The build's output goes to build/default/demo-build.log; its end is shown only when the build
# fails. CMAKE_BUILD_PARALLEL_LEVEL sets the build's jobs (default: the CPUs, at most 4).
set -euo pipefail

count="${1:-20}"
case "$count" in
-h | --help) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
'' | *[!0-9]*) echo "usage: scripts/demo.sh [conversations]" >&2; exit 2 ;;
esac
if [ "$count" -eq 0 ]; then
    echo "demo: nothing to export with 0 conversations; give a number of 1 or more (20 when none)" >&2
    exit 2
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
echo "demo: checking the Debian and npm packages it needs (the first time this installs them, which takes a few minutes)"
bash scripts/bootstrap.sh
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(( $(nproc) < 4 ? $(nproc) : 4 ))}"
build_log="build/default/demo-build.log"
mkdir -p build/default
echo "demo: configuring and building Zor.Ferrow in build/default with $CMAKE_BUILD_PARALLEL_LEVEL jobs (the first build takes several minutes; its output goes to $build_log)"
if ! { cmake --preset default && cmake --build --preset default --target Zor.Ferrow config-dump; } >"$build_log" 2>&1; then
    echo "demo: the build failed; the end of $build_log:" >&2
    tail -n 40 "$build_log" >&2
    exit 1
fi

program="$root/build/default/Clients/ExportService/Zor.Ferrow"
config_dump="$root/build/default/Clients/ExportService/tests/demo/config-dump"
wsdl="$root/build/default/Clients/Shared/soap/ZorWebService.wsdl"
work="$(mktemp -d "${TMPDIR:-/tmp}/zor-demo-XXXXXX")"
data="$work/appdata/ferrow"
mkdir -p "$work/conf" "$data"
chmod 0700 "$work"
printf '[Common]\nmachineId=%s\n' "$(cat /proc/sys/kernel/random/uuid)" > "$work/conf/zor.conf"

fake_pid=""
service_pid=""
cleanup() {
    [ -n "$service_pid" ] && kill -TERM "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null || true
    [ -n "$fake_pid" ] && kill -TERM "$fake_pid" 2>/dev/null && wait "$fake_pid" 2>/dev/null || true
}
trap cleanup EXIT

# A short recording: every package of the fake holds it.
echo "demo: making a short recording for the fake conversations"
if command -v espeak-ng >/dev/null 2>&1; then
    espeak-ng -s 150 -w "$work/recording.wav" "Hello, this is a recorded demo conversation." 2>/dev/null
else
    sox -n -r 8000 -c 1 -b 16 "$work/recording.wav" synth 2 sine 440 vol 0.3
fi

echo "demo: starting the fake recording system with $count conversations"
node tests/peers/recording-system/server.js --wsdl "$wsdl" --tls-dir "$work/tls" --conversations "$count" \
    --kinds phone --exporting 1 --audio "$work/recording.wav" </dev/null >"$work/recording-system.out" \
    2>"$work/recording-system.err" &
fake_pid=$!
for _ in $(seq 1 300); do
    [ -s "$work/recording-system.out" ] && break
    kill -0 "$fake_pid" 2>/dev/null || { cat "$work/recording-system.err" >&2; exit 1; }
    sleep 0.1
done
ready="$(head -n 1 "$work/recording-system.out")"
[ -n "$ready" ] || { echo "demo: the fake recording system did not start" >&2; exit 1; }
port="$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["port"])' "$ready")"
ca="$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["ca"])' "$ready")"

job="$(cat /proc/sys/kernel/random/uuid)"
batch=5
# The job configuration as the configuration program writes it: every value of its pages and of
# the job editor, the passwords in the enciphered ".password" side file; TlsCaFile is the
# service's own value for the fake's test certificate.
cat >"$data/Config.xml" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<Configuration>
	<ExportOptions Loglevel="Info" LanguageCode="en_US" DateTimeFormat="yyyy-MM-ddTHH:mm:ss" DurationFormat="Time"
		TimeZone="UTC" UtcOffset="true" EnableHistoryLogging="true" MaxLogHistorySize="100" DeleteHistoryLoggingAfter="0;1;0"/>
	<Connection Server="localhost" Port="$port" EnableLogging="false" UseReplayServer="false" ReplayServerIP=""
		ReplayServerPort="" Username="" ProxyServer="" ProxyPort="" ProxyUsername="" ReconnectAttempts="5"
		PollInterval="1" MaxIdleTime="60" ParallelProcessings="2" ProcessingListSize="$batch" DownloadReadBufferSize="1"
		DownloadReplyTimeout="180" OAuthUseOAuth="false" ConnectTimeout="60" ReceiveTimeout="10" SendTimeout="10"
		TransferTimeout="60" OAuthPollInterval="5" TlsCaFile="$ca"/>
	<Jobs>
		<Job JobName="Demo job" JobID="$job" Status="Activate" JobColor="#000000" DriveType="Local">
			<ExportOptions CsvDelimiter="Semikolon" ScheduleOccur="Immediately" Compression="PCM16" WithAudio="true"
				ExportItem="WaveAndMetadata" MetadataFormat="Structured" ExportFormat="Wave"
				CsvFileName="$data/export/default.csv" ForceMono="false" ResetLastExport="true" ExportPath="$data/export"
				SubDirectory="YMD" ExportSMS="false" ExportChat="false" ExportTranscriptions="false" ResetMode="None"/>
			<Connection ShareServer="" ShareName="" ShareUsername="" AzureAccountName="" AzureContainer=""/>
			<SearchItems/>
			<Metadata Values="ConversationID,StartTime,Duration,CallerPhone,CalledPhone"/>
			<Filename Values="StartTime,ConversationID"/>
		</Job>
	</Jobs>
</Configuration>
EOF
"$config_dump" --encipher "$data/Config.xml.password" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<Configuration>
	<Connection Password="" ProxyPassword="">
		<Jobs>
			<Job SharePassword="" AzureAccountKey="" JobID="$job"/>
		</Jobs>
	</Connection>
</Configuration>
EOF
cp Clients/Shared/data/Languages.xml "$data/Languages.xml"
# Failed attempts pause a second, doubling; a run that fails once per batch in a row stops.
batches=$(( (count + batch - 1) / batch ))
printf '[SearchMonitor]\nRetryDelay=1\nRetryDelayMax=3600\nMaxConsecutiveFailures=%s\n' "$(( batches > 0 ? batches : 1 ))" \
    >"$data/Zor.Ferrow.ini"

database="$data/$job.sqlite"
query() { sqlite3 -batch -cmd '.timeout 10000' "$database" "$1" 2>/dev/null || true; }

echo "demo: running Zor.Ferrow in $data (progress every few seconds; its console is $work/service.out)"
ZOR_CONFIG_DIR="$work/conf" ZOR_COMMON_APPDATA="$work/appdata" "$program" >"$work/service.out" 2>&1 &
service_pid=$!
done_state=""
last_progress=""
# The job database tells how far the run is, so a working run can be told from a hung one.
progress() {
    local line
    line="found $(query 'SELECT count(*) FROM SearchResult;') of $count, exported $(query 'SELECT count(*) FROM SearchResult WHERE Exported = 1 AND ErrorMessage IS NULL;'), failed $(query 'SELECT count(*) FROM SearchResult WHERE Exported = 1 AND ErrorMessage IS NOT NULL;')"
    if [ "$line" != "$last_progress" ] || [ "${1:-}" = always ]; then
        echo "demo: $(date +%H:%M:%S) $line"
        last_progress="$line"
    fi
}
ticks=0
# Five minutes, or two seconds per conversation for large runs.
limit=$(( count * 2 > 300 ? count * 2 : 300 ))
for _ in $(seq 1 $((limit * 4))); do
    kill -0 "$service_pid" 2>/dev/null || { echo "demo: Zor.Ferrow ended early:" >&2; tail -n 40 "$work/service.out" >&2; exit 1; }
    if [ -f "$database" ]; then
        if [ "$(query 'SELECT SingleFinished FROM DBInfo;')" = "1" ]; then done_state="finished"; break; fi
        if [ "$(query "SELECT count(*) FROM ErrorMessages WHERE ErrorMessage LIKE 'Run stopped after%';")" != "0" ]; then
            done_state="stopped"; break
        fi
        ticks=$((ticks + 1))
        # Every 3 s when something moved, at least every 30 s.
        if [ $((ticks % 12)) -eq 0 ]; then
            if [ $((ticks % 120)) -eq 0 ]; then progress always; else progress; fi
        fi
    fi
    sleep 0.25
done
kill -TERM "$service_pid" 2>/dev/null || true
wait "$service_pid" 2>/dev/null || true
service_pid=""
[ -n "$done_state" ] || { echo "demo: the run did not end within $limit seconds" >&2; tail -n 40 "$work/service.out" >&2; exit 1; }

found="$(query 'SELECT count(*) FROM SearchResult;')"
exported="$(query 'SELECT count(*) FROM SearchResult WHERE Exported = 1 AND ErrorMessage IS NULL;')"
failed="$(query 'SELECT count(*) FROM SearchResult WHERE Exported = 1 AND ErrorMessage IS NOT NULL;')"
waiting="$(query 'SELECT count(*) FROM SearchResult WHERE Exported = 0;')"
files=0
[ -d "$data/export" ] && files="$(find "$data/export" -type f | wc -l)"
echo
echo "demo: the run $( [ "$done_state" = finished ] && echo "is finished" || echo "stopped after failed attempts in a row" )"
echo "  conversations found:            $found (of $count on the recording system)"
echo "  exported:                       $exported"
echo "  failed for good:                $failed"
echo "  failed, to be tried again:      $waiting"
echo "  files written:                  $files"
if [ "$failed" != "0" ] || [ "$waiting" != "0" ]; then
    echo "  last errors:"
    query 'SELECT ErrorMessage || CASE WHEN ErrorDescription <> '"''"' THEN " (" || ErrorDescription || ")" ELSE "" END FROM ErrorMessages ORDER BY Occured DESC LIMIT 3;' |
        sed 's/^/    /'
fi
echo
if [ "$files" != "0" ]; then
    echo "demo: the exported files are in $data/export$( [ "$files" -gt 20 ] && echo " (the first 20 of $files)" ):"
    # sed reads to the end: a reader that stops early (head) kills sort with SIGPIPE under pipefail.
    find "$data/export" -type f | sort | sed -n "1,20s|^$data/export/|  |p"
else
    echo "demo: no file was exported to $data/export (see the last errors above, and the service log)"
fi
echo
echo "demo: job database  $database"
echo "demo: service log   $(ls "$data"/Zor.Ferrow*.log 2>/dev/null | head -n 1)"
echo "demo: console       $work/service.out"
echo "demo: everything is kept in $work (rm -rf it when done)"
# A demo that exported nothing has failed.
[ "${exported:-0}" -gt 0 ] 2>/dev/null || exit 1
