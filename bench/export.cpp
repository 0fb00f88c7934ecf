// Export throughput of the whole service: Zor.Ferrow runs one job against the fake recording system
// of tests/peers (no server delay, exports finished at once) until every conversation is exported
// (search, export request, download, metadata file, result in the job database), with 1, 2 and 4
// parallel workers. The reference is curl making the same requests over kept-open connections with
// as many parallel transfers: the count and the page searches, and per conversation the lookup,
// the export request and the package download; then each package file is synced once. It writes
// no metadata file and keeps no job database: those must cost less than what the service saves.
//
// ZOR_BENCH_EXPORT_CONVERSATIONS (default 200) conversations per run, each package a wave file of
// ZOR_BENCH_EXPORT_SECONDS (default 30) seconds of 8 kHz 16-bit audio. The counter
// "conversations/s" gives the throughput, "syncs/conversation" the reference's syncs.
//
// `export --rss [N]` runs the service once on N conversations (default 2000, one worker) and prints
// its peak RSS, then once on 200 of them under strace and prints its disk syncs per conversation.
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
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace
{

// Runs the export service as a child process against a local fake server and measures how fast,
// and with how much memory and how many disk syncs, it exports a set of conversations.
// RecordingSystem starts the server, ServiceRun prepares a fresh data folder for each run, and
// progress is read by polling the service's job database. refCurl sends a comparable list of
// requests, written by curlConfig, through curl. The scenario, the page requests and the final
// checks all take their size from conversations(), so that number must not change while a
// RecordingSystem is in use.
int setting(const char* name, int fallback)
{
    const char* text = std::getenv(name);
    return text && std::atoi(text) > 0 ? std::atoi(text) : fallback;
}
// Zero leaves the choice to the environment variable. measureRuns sets a positive value before it
// creates its server, which reads the number while writing its scenario.
int s_nConversationsOverride = 0;
int conversations()
{
    return s_nConversationsOverride > 0 ? s_nConversationsOverride
                                        : setting("ZOR_BENCH_EXPORT_CONVERSATIONS", 200);
}
// Has to equal the ProcessingListSize in the configuration that ServiceRun writes, or the
// reference would page differently from the service. With 200 conversations the offsets are 0, 50,
// 100 and 150.
constexpr int s_nListSize = 50;

// The id the fake gives its conversation `index` (seed 1).
QString conversationId(int index)
{
    // The hash gives 40 hex digits, of which the first 32 are used. Digit 12 is replaced by a
    // fixed 4 and digit 16 by the variant, which gives the 36-character form of a version 4 UUID.
    // The same index therefore yields the same id here and in the server, without asking it.
    const QString hex = QString::fromLatin1(
        QCryptographicHash::hash(QStringLiteral("1/%1/").arg(index).toUtf8(), QCryptographicHash::Sha1)
            .toHex());
    // Keeps the low two bits of the digit and sets the top one, so the result is 8, 9, a or b: the
    // digit e is 14, 14 & 3 is 2, and 2 | 8 is 10, written as a.
    const int variant = (hex.mid(16, 1).toInt(nullptr, 16) & 0x3) | 0x8;
    return QStringLiteral("%1-%2-4%3-%4%5-%6")
        .arg(hex.mid(0, 8), hex.mid(8, 4), hex.mid(13, 3), QString::number(variant, 16), hex.mid(17, 3),
             hex.mid(20, 12));
}

// Replaces an existing file. True means that the file could be opened and that write accepted the
// full length, so a partial write counts as a failure.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The fake recording system on a free loopback port, without request captures.
struct RecordingSystem
{
    // Declared before the process, so it is destroyed after it: the server's scenario, TLS files
    // and error log stay in place until the process object is gone.
    QTemporaryDir dir;
    QProcess node;
    // Stays 0 until the server has reported its port, which is how the constructor tells a failed
    // start.
    int port = 0;
    QString ca;
    // Empty once the server is ready. Callers test it before they use the port or the certificate
    // file.
    QString error;

    // Writes the scenario, starts the server and blocks until it prints one line of JSON with its
    // port and CA file. A failure leaves the object alive with error set instead of throwing.
    RecordingSystem()
    {
        // The default of 30 seconds at 8000 samples of two bytes makes 480000 bytes of audio per
        // channel in each package.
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
        // Standard error goes to a file, so it cannot fill a pipe that nobody reads, and its text
        // can be quoted when the start fails. Standard output stays a pipe because the ready line
        // arrives there.
        node.setStandardErrorFile(dir.filePath(QStringLiteral("stderr.txt")));
        node.start();
        if (!node.waitForStarted(30000))
        {
            error = QStringLiteral("node did not start (scripts/bootstrap.sh installs it)");
            return;
        }
        QElapsedTimer waited;
        waited.start();
        // Ends on a complete line, after 60 seconds, or when the process exits. The wait is cut
        // into slices of a second so that the other two conditions are checked even while the
        // server prints nothing.
        while (!node.canReadLine() && waited.elapsed() < 60000 && node.state() == QProcess::Running)
            node.waitForReadyRead(1000);
        // Without a valid line the parser yields an empty object, so the port becomes 0 and the
        // branch below reports the failure.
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
    // Closing standard input is the stop signal that --exit-on-stdin-close asks for. The server
    // gets five seconds to follow it before it is killed, so no server outlives the benchmark.
    ~RecordingSystem()
    {
        node.closeWriteChannel();
        if (!node.waitForFinished(5000))
        {
            node.kill();
            node.waitForFinished(5000);
        }
    }
    QString serviceUrl() const
    {
        return QStringLiteral("https://localhost:%1/ZorWebService/ZorWebServiceService").arg(port);
    }
    QString packageUrl(int index) const
    {
        // The id fills the path, the conversation parameter and the file name, since one arg call
        // replaces all occurrences of its marker.
        const QString id = conversationId(index);
        return QStringLiteral("https://localhost:%1/download/%2.wav?conversation=%2&file=%2.wav")
            .arg(port)
            .arg(id);
    }
};

RecordingSystem& recordingSystem()
{
    // Created on the first call, so a run that selects no benchmark starts no server. From then on
    // the scenario is fixed and both benchmarks use the same server.
    static RecordingSystem system;
    return system;
}

// One scratch machine for one run of the service: data folder, machine configuration, job.
struct ServiceRun
{
    // Deleted with everything in it when the run is destroyed, unless auto-removal is switched
    // off, as oursExport does for a failed run.
    QTemporaryDir root;
    QString data;
    // The path where the service is expected to create its job database. Until the file exists,
    // number returns -1.
    QString database;
    QString error;

    ServiceRun(const RecordingSystem& system, int workers)
    {
        // One id serves as the JobID in the configuration and as the name of the database file, so
        // the two cannot drift apart.
        static const QString job = QStringLiteral("5e6f7a8b-9c0d-4e1f-8a2b-3c4d5e6f7a8b");
        QDir(root.path()).mkpath(QStringLiteral("appdata/ferrow"));
        QDir(root.path()).mkpath(QStringLiteral("conf"));
        data = root.filePath(QStringLiteral("appdata/ferrow"));
        database = data + QLatin1Char('/') + job + QStringLiteral(".sqlite");
        QFile languages(
            QStringLiteral(ZOR_SOURCE_DIR "/Clients/ExportService/tests/data/service/Languages.xml"));
        // Each arg call fills the lowest marker still open, so the order of the calls matters:
        // port, CA file, worker count, then job id and export path together.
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
        // The first step that fails ends the chain and sets error. The caller must check it before
        // starting the service, which would otherwise run on an incomplete folder.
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
        // A benchmark started from a systemd unit would pass this socket on, and the service could
        // then send its state messages to that unit's manager.
        env.remove(QStringLiteral("NOTIFY_SOCKET"));
        // Points to the parent of the data folder, which is its ferrow subfolder. Together with
        // the next variable it directs the service to the scratch folders instead of the machine's
        // own.
        env.insert(QStringLiteral("ZOR_COMMON_APPDATA"), root.filePath(QStringLiteral("appdata")));
        env.insert(QStringLiteral("ZOR_CONFIG_DIR"), root.filePath(QStringLiteral("conf")));
        return env;
    }

    // One number from the job database; -1 while it cannot be read.
    int number(const char* statement) const
    {
        // The service creates the database some time after its start, so a missing file is normal
        // during the first polls.
        if (!QFile::exists(database))
            return -1;
        sqlite3* db = nullptr;
        int value = -1;
        if (sqlite3_open_v2(QFile::encodeName(database).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK)
        {
            // The service writes while this reads. A locked database is retried for up to five
            // seconds before the query fails and -1 is returned.
            sqlite3_busy_timeout(db, 5000);
            sqlite3_stmt* query = nullptr;
            if (sqlite3_prepare_v2(db, statement, -1, &query, nullptr) == SQLITE_OK &&
                sqlite3_step(query) == SQLITE_ROW)
                value = sqlite3_column_int(query, 0);
            // The statement has to go before the connection, because sqlite3_close refuses to
            // close one that still has open statements. Both calls accept null, so the failure
            // paths need no branch of their own.
            sqlite3_finalize(query);
        }
        sqlite3_close(db);
        return value;
    }
};

// Times the service from process start to the finished mark in its database, one fresh ServiceRun
// per round. Setup, shutdown, the check of the result and the cleanup happen with the timer
// paused.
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
        // Held by pointer so that the folder can be deleted at a chosen point, before the timer
        // resumes, instead of at the end of the scope.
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
        // A service that cannot start or exits on its own also ends the loop, with done still
        // false, so the round is reported as failed.
        while (!done && elapsed.elapsed() < 600000 && service.state() != QProcess::NotRunning)
        {
            // Doubles as the pause between polls: the end of the run is noticed about 10 ms late
            // at most, plus the time of the query.
            if (service.waitForFinished(10))
                break;
            // 1: finished; 2 or 3: stopped after a failed batch.
            const int phase =
                run->number("SELECT (SELECT SingleFinished FROM DBInfo) + 2 * (SELECT count(*) > 0 "
                            "FROM ErrorMessages WHERE ErrorMessage LIKE 'Run stopped after%');");
            // Finished without an error gives 1 + 2 * 0 = 1, an error alone 0 + 2 = 2, and both 3.
            // A missing database gives -1 and a DBInfo table without a row gives NULL, read as 0;
            // neither matches, so polling goes on.
            done = phase == 1;
            if (phase >= 2)
                break;
        }

        state.PauseTiming();
        const int exported =
            run->number("SELECT count(*) FROM SearchResult WHERE Exported = 1 AND ErrorMessage IS NULL;");
        ::kill(static_cast<pid_t>(service.processId()), SIGTERM);
        // A service that ignores the request to stop for a minute is killed, so that it cannot
        // slow down the next round.
        if (!service.waitForFinished(60000))
        {
            service.kill();
            service.waitForFinished(10000);
        }
        // The finished mark alone is not enough: a run that ended with some conversations failed
        // would look faster than it is.
        if (!done || exported != conversations())
        {
            state.SkipWithError(
                QStringLiteral("the run ended with %1 of %2 conversations exported (data folder %3)")
                    .arg(exported)
                    .arg(conversations())
                    .arg(run->data)
                    .toStdString()
                    .c_str());
            // Keeps the folder named in the message, so that the database and the configuration
            // can be inspected afterwards.
            run->root.setAutoRemove(false);
            break;
        }
        // Deletes the packages and the database while the timer is still paused.
        run.reset();
        state.ResumeTiming();
    }
    // kIsRate divides the total by the measured time: 3 rounds of 200 conversations in 12 seconds
    // give 600 / 12 = 50 per second.
    state.counters["conversations/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * conversations(), benchmark::Counter::kIsRate);
}

// The SOAP requests the service sends, element for element (gSOAP writes every field of the
// search options).
QString envelope(const QString& body)
{
    // The body is inserted without escaping, so callers must pass finished XML. The values they
    // put in are numbers, fixed words and ids of hex digits and dashes.
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope "
               "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
               "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
               "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
               "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:zor=\"http://zor.vyr/webservice/\">"
               "<SOAP-ENV:Body>%1</SOAP-ENV:Body></SOAP-ENV:Envelope>")
        .arg(body);
}

// Expands each name into three zero elements: "duration" becomes durationCompare, durationMax and
// durationMin. The order of the names is the order of the elements in the request.
QString ranges(std::initializer_list<const char*> names)
{
    QString text;
    for (const char* name : names)
        text += QStringLiteral("<%1Compare>0</%1Compare><%1Max>0</%1Max><%1Min>0</%1Min>").arg(QLatin1String(name));
    return text;
}

// A count (countOnly), a page, or the lookup of one conversation (id).
QByteArray searchRequest(bool countOnly, int maximum, int offset, const QString& id = QString())
{
    // The pieces are joined so that the elements follow one another in alphabetical order; a new
    // field has to go into its place in that order.
    QString options = QStringLiteral("<archivedCompare>false</archivedCompare>") +
                      ranges({"connectedConsultationCount", "connectedCount", "connectedDuration", "creationDate",
                              "decryptionErrorCount", "decryptionErrorDuration", "deleteTime", "duration",
                              "endTime", "failedConsultationCount", "holdCount", "holdDuration"});
    // The filter belongs between holdDuration and lastUpdated, which is why the range list is
    // split here. An empty id leaves it out, and the request then covers a count or a page.
    if (!id.isEmpty())
        options += QStringLiteral("<itemIDCompare>%1</itemIDCompare><itemIDMode>IsEqual</itemIDMode>").arg(id);
    // Each arg call binds to the literal directly before it, not to the joined text. A page
    // request with maximum 50 and offset 100 ends up with resultMaximum 50 and resultOffset 100.
    options += ranges({"lastUpdated"}) +
               QStringLiteral("<onlyGetCount>%1</onlyGetCount>")
                   .arg(countOnly ? QStringLiteral("true") : QStringLiteral("false")) +
               ranges({"packetLossCount", "packetLossDuration"}) +
               QStringLiteral("<resultMaximum>%1</resultMaximum><resultOffset>%2</resultOffset>").arg(maximum).arg(offset) +
               ranges({"ringingCount", "ringingDuration"}) + QStringLiteral("<searchAll>false</searchAll>") +
               ranges({"silenceCount", "silenceDuration", "startTime", "streamMissingCount", "streamMissingDuration"});
    return envelope(QStringLiteral("<zor:searchConversations><username/><password/><searchOptions>%1</searchOptions>"
                                   "</zor:searchConversations>")
                        .arg(options))
        .toUtf8();
}

QByteArray exportRequest(const QString& id)
{
    return envelope(QStringLiteral("<zor:exportConversation><username/><password/><conversationId>%1</conversationId>"
                                   "<forceRedownload>true</forceRedownload><codec>PCM16</codec><forceMono>false"
                                   "</forceMono><exportFormat>WAVE</exportFormat></zor:exportConversation>")
                        .arg(id))
        .toUtf8();
}

// One curl configuration of all the run's requests, each an operation of its own ("next").
QByteArray curlConfig(const RecordingSystem& system, const QTemporaryDir& target)
{
    QByteArray list;
    // Gives each request body a file name of its own. curl reads these files when it runs, so the
    // target folder must outlive the process.
    int requestNumber = 0;
    auto soap = [&](const char* operation, const QByteArray& body)
    {
        const QString bodyFile = target.filePath(QStringLiteral("request%1.xml").arg(requestNumber++));
        writeFile(bodyFile, body);
        // "next" resets the options of an operation, so the certificate and the headers have to be
        // repeated in every block.
        list += QStringLiteral("url = \"%1\"\ndata-binary = \"@%2\"\noutput = \"/dev/null\"\ncacert = \"%3\"\n"
                               "header = \"Content-Type: text/xml; charset=utf-8\"\n"
                               "header = \"Client-Type: ZorFerrow\"\n"
                               "header = \"SOAPAction: \\\"http://zor.vyr/webservice/ZorWebService/%4Request\\\"\"\n"
                               "next\n")
                    .arg(system.serviceUrl(), bodyFile, system.ca, QLatin1String(operation))
                    .toUtf8();
    };
    // For 200 conversations this makes 1 count, 4 pages and 3 operations per conversation, 605 in
    // total. A count that is no multiple of 50 adds one partly filled page: 201 gives 5.
    soap("searchConversations", searchRequest(true, 0, 0));
    for (int offset = 0; offset < conversations(); offset += s_nListSize)
        soap("searchConversations", searchRequest(false, s_nListSize, offset));
    for (int i = 0; i < conversations(); ++i)
    {
        soap("searchConversations", searchRequest(false, 1, 0, conversationId(i)));
        soap("exportConversation", exportRequest(conversationId(i)));
        // The package is named after its index, not its id. refCurl opens the same names again for
        // its syncs, so the two have to stay in step.
        list += QStringLiteral("url = \"%1\"\noutput = \"%2\"\ncacert = \"%3\"\nheader = \"Client-Type: ZorFerrow\"\n"
                               "next\n")
                    .arg(system.packageUrl(i), target.filePath(QStringLiteral("%1.wav").arg(i)), system.ca)
                    .toUtf8();
    }
    // An operation separator at the end would start an operation without a URL.
    list.chop(static_cast<int>(qstrlen("next\n")));
    return list;
}

void refCurl(benchmark::State& state)
{
    RecordingSystem& system = recordingSystem();
    if (!system.error.isEmpty())
    {
        state.SkipWithError(system.error.toStdString().c_str());
        return;
    }
    // Looked up once, before the loop, so that a missing program skips the benchmark with a clear
    // message and the search is not timed.
    const QString curlProgram = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curlProgram.isEmpty())
    {
        state.SkipWithError("curl is not installed (scripts/bootstrap.sh installs it)");
        return;
    }
    const int transfers = static_cast<int>(state.range(0));
    // Counts over all rounds; the counter at the end divides it by rounds and conversations.
    qint64 syncs = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        QTemporaryDir target;
        const QString config = target.filePath(QStringLiteral("curl.config"));
        writeFile(config, curlConfig(system, target));
        QProcess curl;
        curl.setProgram(curlProgram);
        QStringList arguments{QStringLiteral("-sS"), QStringLiteral("--fail")};
        // A single transfer runs without the parallel mode, so the requests go out one after
        // another in the order of the configuration.
        if (transfers > 1)
            arguments << QStringLiteral("--parallel") << QStringLiteral("--parallel-max") << QString::number(transfers);
        curl.setArguments(arguments << QStringLiteral("-K") << config);
        state.ResumeTiming();

        // Timing covers the start of the process, the transfers and the syncs below, as the
        // service's time includes its own start.
        curl.start();
        const bool finished = curl.waitForFinished(600000);
        // Each package made durable once, as the service does before it records the export.
        bool synced = finished;
        // Starts only if curl ended in time and stops at the first package that cannot be opened
        // or synced. A package that curl did not write is caught here too.
        for (int i = 0; synced && i < conversations(); ++i)
        {
            const int fd = ::open(QFile::encodeName(target.filePath(QStringLiteral("%1.wav").arg(i))).constData(),
                                  O_RDONLY | O_CLOEXEC);
            synced = fd >= 0 && ::fsync(fd) == 0;
            ++syncs;
            if (fd >= 0)
                ::close(fd);
        }

        state.PauseTiming();
        if (!finished || curl.exitStatus() != QProcess::NormalExit || curl.exitCode() != 0 || !synced)
        {
            state.SkipWithError(("curl failed: " + curl.readAllStandardError().toStdString()).c_str());
            break;
        }
        state.ResumeTiming();
    }
    state.counters["conversations/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * conversations(), benchmark::Counter::kIsRate);
    // Avoids a division by zero when no round was completed. A successful run gives 1: with 200
    // conversations and 3 rounds, 600 / (3 * 200).
    if (state.iterations() > 0)
        state.counters["syncs/conversation"] =
            static_cast<double>(syncs) / (static_cast<double>(state.iterations()) * conversations());
}

// The peak RSS of a process in KiB (VmHWM); -1 when it cannot be read.
long peakRssKiB(qint64 pid)
{
    // The entry disappears with the process, so the value can be read only while the service is
    // alive.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // A line such as "VmHWM:   51200 kB" loses its six-character label and its blanks, and the
    // part before the next space gives 51200.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// One run of the service: its peak RSS, or (with strace attached, which slows it) its syncs.
int measureRun(RecordingSystem& system, int count, bool countSyncs)
{
    // Stays empty when no syncs are wanted or strace is not installed. The run then goes on
    // without it, and the missing table is reported at the end.
    const QString straceProgram =
        countSyncs ? QStandardPaths::findExecutable(QStringLiteral("strace")) : QString();
    ServiceRun run(system, 1);
    const QString counts = run.root.filePath(QStringLiteral("strace.txt"));
    QProcess service;
    service.setProgram(QStringLiteral(ZOR_FERROW_PROGRAM));
    service.setWorkingDirectory(run.root.path());
    service.setProcessEnvironment(run.environment());
    service.setStandardOutputFile(QProcess::nullDevice());
    service.setStandardErrorFile(QProcess::nullDevice());
    service.start();
    service.waitForStarted(30000);
    // Kept in a variable because QProcess reports 0 once the process has ended, while the id is
    // still needed for the memory samples and strace's argument.
    const qint64 program = service.processId();
    // Attached to every thread, so that it can detach again and write its counts before the end.
    QProcess strace;
    if (!straceProgram.isEmpty())
    {
        strace.setProgram(straceProgram);
        strace.setArguments({QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-c"), QStringLiteral("-o"),
                             counts, QStringLiteral("-e"),
                             QStringLiteral("trace=fsync,fdatasync,syncfs,sync,sync_file_range,msync"),
                             QStringLiteral("-p"), QString::number(program)});
        strace.setStandardOutputFile(QProcess::nullDevice());
        strace.setStandardErrorFile(QProcess::nullDevice());
        strace.start();
        strace.waitForStarted(30000);
    }
    QElapsedTimer elapsed;
    elapsed.start();
    long peak = -1;
    bool done = false;
    // Allows 30 minutes, since this run may cover far more conversations than a benchmark round.
    while (!done && elapsed.elapsed() < 1800000 && service.state() != QProcess::NotRunning)
    {
        if (service.waitForFinished(50))
            break;
        // The kernel's value is already a maximum, so sampling misses only a rise after the last
        // sample. A failed read gives -1, which max discards.
        peak = std::max(peak, peakRssKiB(program));
        done = run.number("SELECT SingleFinished FROM DBInfo;") == 1;
    }
    // Taken before the result query and the shutdown, so that neither counts as export time.
    const double seconds = elapsed.elapsed() / 1000.0;
    const int exported =
        run.number("SELECT count(*) FROM SearchResult WHERE Exported = 1 AND ErrorMessage IS NULL;");
    peak = std::max(peak, peakRssKiB(program));
    // strace is interrupted while the service still runs, and waited for before the service is
    // stopped, so its table holds the calls of the export and not those of the shutdown. If it
    // never started, this is skipped.
    if (strace.state() != QProcess::NotRunning)
    {
        ::kill(static_cast<pid_t>(strace.processId()), SIGINT);
        if (!strace.waitForFinished(60000))
        {
            strace.kill();
            strace.waitForFinished(10000);
        }
    }
    ::kill(static_cast<pid_t>(program), SIGTERM);
    if (!service.waitForFinished(60000))
    {
        service.kill();
        service.waitForFinished(10000);
    }
    // The peak is in KiB, so the division by 1024 turns 51200 into the 50.0 that is printed.
    if (countSyncs)
        std::printf("export of %d conversations (one worker) with strace attached: %d exported; disk syncs:\n",
                    count, exported);
    else
        std::printf("export of %d conversations (one worker): %d exported in %.1f s; peak RSS %.1f MB (limit "
                    "100 MB)\n",
                    count, exported, seconds, peak / 1024.0);
    QFile table(counts);
    if (countSyncs && table.open(QIODevice::ReadOnly))
    {
        // strace -c: "% time, seconds, usecs/call, calls, [errors,] syscall" rows, then "total".
        // sync_file_range only starts the writing of a file: it waits for nothing and is no sync.
        double syncs = 0;
        for (const QByteArray& line : table.readAll().split('\n'))
        {
            // In a row such as "45.00 0.000900 9 400 fsync" field 3 holds the calls. Rows with
            // errors have one more field before the name, so the name is taken from the end.
            const QList<QByteArray> fields = line.simplified().split(' ');
            bool row = false;
            fields.value(0).toDouble(&row);
            // The heading and the dashed lines do not begin with a number and are dropped here.
            // The total row does, so it is excluded by name; otherwise its calls would be added
            // twice.
            if (!row || fields.size() < 5 || fields.last() == "total")
                continue;
            const double calls = fields.value(3).toDouble();
            // The lower bound of 1 avoids a division by zero when nothing was exported. 400 calls
            // for 200 conversations print as 2.00.
            std::printf("  %-16s %8.0f calls, %.2f per conversation\n", fields.last().constData(), calls,
                        calls / std::max(1, exported));
            if (fields.last() != "sync_file_range")
                syncs += calls;
        }
        std::printf("  syncs (fsync, fdatasync, syncfs): %.0f, %.2f per conversation\n", syncs,
                    syncs / std::max(1, exported));
    }
    else if (countSyncs)
        std::printf("  (no counts: strace is not installed or could not attach)\n");
    // Becomes the exit status of the program: 0 only when the run was marked finished and the
    // expected number was exported.
    return done && exported == count ? 0 : 1;
}

// The peak RSS of a run on `count` conversations, then the syncs per conversation of a run on
// the first 200 of them under strace.
int measureRuns(int count)
{
    int failed = 0;
    for (const bool countSyncs : {false, true})
    {
        // Must be set before the server is created on the next line, whose scenario is sized by
        // it. A count of 2000 gives runs of 2000 and 200; a count of 50 gives 50 twice.
        s_nConversationsOverride = countSyncs ? std::min(count, 200) : count;
        // A local server instead of the shared one, because the two runs need scenarios of
        // different sizes. It is stopped at the end of each round.
        RecordingSystem system;
        if (!system.error.isEmpty())
        {
            std::fprintf(stderr, "%s\n", system.error.toUtf8().constData());
            return 1;
        }
        // Collects the results without stopping, so the sync count is still printed when the first
        // run failed.
        failed |= measureRun(system, s_nConversationsOverride, countSyncs);
    }
    return failed;
}

} // namespace

// The argument is the number of workers, read through state.range(0). Real time is used because
// the work is done in other processes, whose CPU time this one does not see.
BENCHMARK(oursExport)
    ->Name("ours/export")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// Takes the same arguments, here as parallel transfers, so that the rows of both benchmarks can be
// compared pair by pair.
BENCHMARK(refCurl)->Name("ref/export")->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Handled before the benchmark library sees the arguments, since --rss is not one of its
    // flags. A count that is missing, not a number or not positive becomes 2000.
    if (argc > 1 && std::strcmp(argv[1], "--rss") == 0)
        return measureRuns(argc > 2 && std::atoi(argv[2]) > 0 ? std::atoi(argv[2]) : 2000);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
