// Export throughput of the whole service: Zor.Ferrow runs one job against the fake recording system
// of tests/peers (no server delay, exports finished at once) until every conversation is exported
// (search, export request, download, metadata file, result in the job database), with 1, 2 and 4
// parallel workers. The reference is the download limit: one curl fetching the same packages from
// the same server with as many parallel transfers.
//
// ZOR_BENCH_EXPORT_CONVERSATIONS (default 200) conversations per run, each package a wave file of
// ZOR_BENCH_EXPORT_SECONDS (default 30) seconds of 8 kHz 16-bit audio. The counter
// "conversations/s" gives the throughput.
#include <QByteArray>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <csignal>
#include <cstdlib>
#include <memory>

namespace
{

int setting(const char* name, int fallback)
{
    const char* text = std::getenv(name);
    return text && std::atoi(text) > 0 ? std::atoi(text) : fallback;
}
int conversations()
{
    return setting("ZOR_BENCH_EXPORT_CONVERSATIONS", 200);
}

// The id the fake gives its conversation `index` (seed 1).
QString conversationId(int index)
{
    const QString hex = QString::fromLatin1(
        QCryptographicHash::hash(QStringLiteral("1/%1/").arg(index).toUtf8(), QCryptographicHash::Sha1)
            .toHex());
    const int variant = (hex.mid(16, 1).toInt(nullptr, 16) & 0x3) | 0x8;
    return QStringLiteral("%1-%2-4%3-%4%5-%6")
        .arg(hex.mid(0, 8), hex.mid(8, 4), hex.mid(13, 3), QString::number(variant, 16), hex.mid(17, 3),
             hex.mid(20, 12));
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The fake recording system on a free loopback port, without request captures.
struct RecordingSystem
{
    QTemporaryDir dir;
    QProcess node;
    int port = 0;
    QString ca;
    QString error;

    RecordingSystem()
    {
        const int seconds = setting("ZOR_BENCH_EXPORT_SECONDS", 30);
        QJsonObject sizes;
        for (int i = 0; i < conversations(); ++i)
            sizes.insert(conversationId(i), seconds);
        QJsonObject scenario{{QStringLiteral("conversations"), conversations()},
                             {QStringLiteral("kinds"), QJsonArray{QStringLiteral("phone")}},
                             {QStringLiteral("exportingCount"), 0},
                             {QStringLiteral("packageSeconds"), sizes}};
        if (!writeFile(dir.filePath(QStringLiteral("scenario.json")), QJsonDocument(scenario).toJson()))
        {
            error = QStringLiteral("cannot write the scenario");
            return;
        }
        node.setProgram(QStringLiteral("node"));
        node.setArguments({QStringLiteral(ZOR_SOURCE_DIR "/tests/peers/recording-system/server.js"),
                           QStringLiteral("--wsdl"), QStringLiteral(ZOR_WSDL_FILE),
                           QStringLiteral("--tls-dir"), dir.filePath(QStringLiteral("tls")),
                           QStringLiteral("--scenario"), dir.filePath(QStringLiteral("scenario.json")),
                           QStringLiteral("--exit-on-stdin-close")});
        node.setStandardErrorFile(dir.filePath(QStringLiteral("stderr.txt")));
        node.start();
        if (!node.waitForStarted(30000))
        {
            error = QStringLiteral("node did not start (scripts/bootstrap.sh installs it)");
            return;
        }
        QElapsedTimer waited;
        waited.start();
        while (!node.canReadLine() && waited.elapsed() < 60000 && node.state() == QProcess::Running)
            node.waitForReadyRead(1000);
        const QJsonObject ready = QJsonDocument::fromJson(node.readLine()).object();
        port = ready.value(QStringLiteral("port")).toInt();
        ca = ready.value(QStringLiteral("ca")).toString();
        if (port <= 0)
        {
            QFile log(dir.filePath(QStringLiteral("stderr.txt")));
            log.open(QIODevice::ReadOnly);
            error = QStringLiteral("the fake recording system did not start: ") +
                    QString::fromUtf8(log.readAll());
        }
    }
    ~RecordingSystem()
    {
        node.closeWriteChannel();
        if (!node.waitForFinished(5000))
        {
            node.kill();
            node.waitForFinished(5000);
        }
    }
    QString packageUrl(int index) const
    {
        const QString id = conversationId(index);
        return QStringLiteral("https://localhost:%1/download/%2.wav?conversation=%2&file=%2.wav")
            .arg(port)
            .arg(id);
    }
};

RecordingSystem& recordingSystem()
{
    static RecordingSystem system;
    return system;
}

// One scratch machine for one run of the service: data folder, machine configuration, job.
struct ServiceRun
{
    QTemporaryDir root;
    QString data;
    QString database;
    QString error;

    ServiceRun(const RecordingSystem& system, int workers)
    {
        static const QString job = QStringLiteral("5e6f7a8b-9c0d-4e1f-8a2b-3c4d5e6f7a8b");
        QDir(root.path()).mkpath(QStringLiteral("appdata/ferrow"));
        QDir(root.path()).mkpath(QStringLiteral("conf"));
        data = root.filePath(QStringLiteral("appdata/ferrow"));
        database = data + QLatin1Char('/') + job + QStringLiteral(".sqlite");
        QFile languages(
            QStringLiteral(ZOR_SOURCE_DIR "/Clients/ExportService/tests/data/service/Languages.xml"));
        const QByteArray config =
            QStringLiteral(
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configuration>\n"
                "\t<ExportOptions Loglevel=\"INFO\" LanguageCode=\"en_US\"/>\n"
                "\t<Connection Server=\"localhost\" Port=\"%1\" TlsCaFile=\"%2\" PollInterval=\"1\" "
                "ParallelProcessings=\"%3\" ProcessingListSize=\"50\"/>\n"
                "\t<Jobs>\n"
                "\t\t<Job JobName=\"Benchmark\" JobID=\"%4\" Status=\"Activate\" DriveType=\"Local\">\n"
                "\t\t\t<ExportOptions ExportPath=\"%5\" ScheduleOccur=\"Immediately\" ResetMode=\"None\" "
                "ExportFormat=\"Wave\" ExportItem=\"WaveAndMetadata\" MetadataFormat=\"Flat\"/>\n"
                "\t\t\t<SearchItems/>\n"
                "\t\t</Job>\n\t</Jobs>\n</Configuration>\n")
                .arg(system.port)
                .arg(system.ca)
                .arg(workers)
                .arg(job, data + QStringLiteral("/export"))
                .toUtf8();
        if (!languages.open(QIODevice::ReadOnly) ||
            !writeFile(data + QStringLiteral("/Languages.xml"), languages.readAll()) ||
            !writeFile(data + QStringLiteral("/Config.xml"), config) ||
            !writeFile(data + QStringLiteral("/Zor.Ferrow.ini"),
                       "[SearchMonitor]\nRetryDelay=1\nMaxConsecutiveFailures=1\n") ||
            !writeFile(root.filePath(QStringLiteral("conf/zor.conf")),
                       "[Common]\nmachineId=0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d\n"))
            error = QStringLiteral("cannot set up the data folder");
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("NOTIFY_SOCKET"));
        env.insert(QStringLiteral("ZOR_COMMON_APPDATA"), root.filePath(QStringLiteral("appdata")));
        env.insert(QStringLiteral("ZOR_CONFIG_DIR"), root.filePath(QStringLiteral("conf")));
        return env;
    }

    // One number from the job database; -1 while it cannot be read.
    int number(const char* statement) const
    {
        if (!QFile::exists(database))
            return -1;
        sqlite3* db = nullptr;
        int value = -1;
        if (sqlite3_open_v2(QFile::encodeName(database).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK)
        {
            sqlite3_busy_timeout(db, 5000);
            sqlite3_stmt* query = nullptr;
            if (sqlite3_prepare_v2(db, statement, -1, &query, nullptr) == SQLITE_OK &&
                sqlite3_step(query) == SQLITE_ROW)
                value = sqlite3_column_int(query, 0);
            sqlite3_finalize(query);
        }
        sqlite3_close(db);
        return value;
    }
};

void oursExport(benchmark::State& state)
{
    RecordingSystem& system = recordingSystem();
    if (!system.error.isEmpty())
    {
        state.SkipWithError(system.error.toStdString().c_str());
        return;
    }
    const int workers = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        state.PauseTiming();
        auto run = std::make_unique<ServiceRun>(system, workers);
        if (!run->error.isEmpty())
        {
            state.SkipWithError(run->error.toStdString().c_str());
            break;
        }
        QProcess service;
        service.setProgram(QStringLiteral(ZOR_FERROW_PROGRAM));
        service.setWorkingDirectory(run->root.path());
        service.setProcessEnvironment(run->environment());
        service.setStandardOutputFile(QProcess::nullDevice());
        service.setStandardErrorFile(QProcess::nullDevice());
        state.ResumeTiming();

        // From the start of the program until its run is done: every conversation exported.
        service.start();
        bool done = false;
        QElapsedTimer elapsed;
        elapsed.start();
        while (!done && elapsed.elapsed() < 600000 && service.state() != QProcess::NotRunning)
        {
            if (service.waitForFinished(10))
                break;
            // 1: finished; 2 or 3: stopped after a failed batch.
            const int phase =
                run->number("SELECT (SELECT SingleFinished FROM DBInfo) + 2 * (SELECT count(*) > 0 "
                            "FROM ErrorMessages WHERE ErrorMessage LIKE 'Run stopped after%');");
            done = phase == 1;
            if (phase >= 2)
                break;
        }

        state.PauseTiming();
        const int exported =
            run->number("SELECT count(*) FROM SearchResult WHERE Exported = 1 AND ErrorMessage IS NULL;");
        ::kill(static_cast<pid_t>(service.processId()), SIGTERM);
        if (!service.waitForFinished(60000))
        {
            service.kill();
            service.waitForFinished(10000);
        }
        if (!done || exported != conversations())
        {
            state.SkipWithError(
                QStringLiteral("the run ended with %1 of %2 conversations exported (data folder %3)")
                    .arg(exported)
                    .arg(conversations())
                    .arg(run->data)
                    .toStdString()
                    .c_str());
            run->root.setAutoRemove(false);
            break;
        }
        run.reset();
        state.ResumeTiming();
    }
    state.counters["conversations/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * conversations(), benchmark::Counter::kIsRate);
}

void refCurl(benchmark::State& state)
{
    RecordingSystem& system = recordingSystem();
    if (!system.error.isEmpty())
    {
        state.SkipWithError(system.error.toStdString().c_str());
        return;
    }
    const QString curlProgram = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curlProgram.isEmpty())
    {
        state.SkipWithError("curl is not installed (scripts/bootstrap.sh installs it)");
        return;
    }
    const int transfers = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        state.PauseTiming();
        QTemporaryDir target;
        QByteArray list;
        for (int i = 0; i < conversations(); ++i)
            list += QStringLiteral("url = \"%1\"\noutput = \"%2\"\n")
                        .arg(system.packageUrl(i), target.filePath(QStringLiteral("%1.wav").arg(i)))
                        .toUtf8();
        const QString config = target.filePath(QStringLiteral("curl.config"));
        writeFile(config, list);
        QProcess curl;
        curl.setProgram(curlProgram);
        curl.setArguments({QStringLiteral("-sS"), QStringLiteral("--fail"), QStringLiteral("--parallel"),
                           QStringLiteral("--parallel-max"), QString::number(transfers),
                           QStringLiteral("--cacert"), system.ca, QStringLiteral("-K"), config});
        state.ResumeTiming();

        curl.start();
        const bool finished = curl.waitForFinished(600000);

        state.PauseTiming();
        if (!finished || curl.exitStatus() != QProcess::NormalExit || curl.exitCode() != 0)
        {
            state.SkipWithError(("curl failed: " + curl.readAllStandardError().toStdString()).c_str());
            break;
        }
        state.ResumeTiming();
    }
    state.counters["conversations/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * conversations(), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(oursExport)
    ->Name("ours/export")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(refCurl)->Name("ref/export")->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
