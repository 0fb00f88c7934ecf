// The export of single conversations by an export worker against the fake recording system:
// lookup, export request with polling, download, metadata, time to live, and the one report of
// each conversation, on its good road and on every way it can fail.

#include "AzuritePeer.h"
#include "FakeReplayClient.h"
#include "SambaPeer.h"
#include "WorkerFixture.h"

#include "destinations/AzureDestination.h"
#include "download/FileDownloader.h"
#include "output/DurableFiles.h"

#include <Zor/Vyr/ShareConnector.h>
#include <Zor/Vyr/WholeFile.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>

#include <sys/statvfs.h>

using namespace WorkerTest;
using Zor::Vyr::ZorWebService;

namespace
{

QString fakeId(int index, int seed = 1)
{
    return QString::fromStdString(ZorTest::fakeConversationId(index, seed));
}

Zor::Uuid uuid(const QString& text)
{
    return Zor::Uuid(Zor::String(text.toUtf8().constData()));
}

// Wave files with flat metadata and a time to live of one day; `options` replace or add to them.
void setExportOptions(JobSetup& setup, const std::vector<std::pair<QString, QString>>& options)
{
    setup.jobOptions = {{QStringLiteral("ExportItem"), QStringLiteral("WaveAndMetadata")},
                        {QStringLiteral("MetadataFormat"), QStringLiteral("Flat")},
                        {QStringLiteral("DeleteRecordingsItem"), QStringLiteral("0;0;1;0;0")}};
    for (const auto& option : options)
    {
        auto same = std::find_if(setup.jobOptions.begin(), setup.jobOptions.end(),
                                 [&](const auto& o) { return o.first == option.first; });
        if (same != setup.jobOptions.end())
            same->second = option.second;
        else
            setup.jobOptions.push_back(option);
    }
}

class ExportChain : public WorkerFixture
{
protected:
    void SetUp() override
    {
        WorkerFixture::SetUp();
        ZorWebService::setDownloaderFactory(Zor::Vyr::FileDownloader::factory(
            [this](const QString& name, const QString& defaultValue)
            { return m_config.getSetting(name, defaultValue).toString(); }));
    }

    // Every file left below the job's folder of the working directory (staged or downloaded
    // files that did not go on).
    QStringList stagedFiles() const
    {
        QStringList files;
        QDirIterator it(m_dir.filePath(kJobId), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(it.next());
        return files;
    }

    // A job exporting wave files with flat metadata and a time to live of one day, plus `options`.
    void writeJob(std::vector<std::pair<QString, QString>> options = {})
    {
        JobSetup setup;
        setExportOptions(setup, options);
        writeConfig(setup);
    }

    std::unique_ptr<ZorWebService> exportWorker(const QStringList& ids, int pollLimitMs = 60000)
    {
        QList<Zor::Uuid> batch;
        for (const QString& id : ids)
            batch.append(uuid(id));
        auto worker = makeWorker(ZorWebService::ExportMode, 0, 0, batch);
        worker->setExportPollLimit(pollLimitMs);
        return worker;
    }

    QString exportFile(const QString& name) const { return m_dir.filePath(QStringLiteral("export/") + name); }

    // The files of the export folder (temporary files of whole-file writes included).
    QStringList exportedFiles() const
    {
        return QDir(m_dir.filePath(QStringLiteral("export")))
            .entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    // The requests that name the conversation, as "operation" texts in order ("download" for a
    // package download).
    static QStringList operationsFor(const QString& id)
    {
        QStringList operations;
        for (const ZorTest::CapturedRequest& request : fake().requests())
            if (QString::fromStdString(request.operation == "download" ? request.url : request.body)
                    .contains(id))
                operations.append(QString::fromStdString(request.operation));
        return operations;
    }

    // The one result of the conversation.
    const Zor::Vyr::APIExportResult* resultOf(const QString& id) const
    {
        const Zor::Vyr::APIExportResult* found = nullptr;
        for (const Zor::Vyr::APIExportResult& result : m_recorder.results)
        {
            if (result.conversationId == uuid(id))
            {
                EXPECT_EQ(found, nullptr) << "a second report of " << id.toStdString();
                found = &result;
            }
        }
        EXPECT_NE(found, nullptr) << "no report of " << id.toStdString();
        return found;
    }

    // Exports the one conversation while the recording system answers its download with a web
    // page: it fails, to be tried again, named with what gave the page away, without a time to
    // live or a file left staged.
    void expectWebPageRefused(const QString& id, const QString& giveaway)
    {
        auto worker = exportWorker({id});
        ASSERT_TRUE(runToEnd(*worker));
        const Zor::Vyr::APIExportResult* result = resultOf(id);
        ASSERT_NE(result, nullptr);
        EXPECT_FALSE(result->succeeded);
        EXPECT_TRUE(result->tryAgain);
        EXPECT_TRUE(result->errors.value(0).endsWith(
            QStringLiteral("failed: the answer is a web page (%1), not a package").arg(giveaway)))
            << result->errors.value(0).toStdString();
        EXPECT_TRUE(requestsOf("setTTLforConversation").empty());
        EXPECT_EQ(stagedFiles(), QStringList()) << stagedFiles().join(QLatin1Char('\n')).toStdString();
    }

    // Once the recording system answers with the package, the conversation a web page stopped is
    // exported by the next worker and gets its time to live.
    void expectExportedOnceAnswered(const QString& id)
    {
        ASSERT_TRUE(fake().setScenario(R"({"conversations": 5, "exportingCount": 0})"));
        m_recorder.results.clear();
        auto again = exportWorker({id});
        ASSERT_TRUE(runToEnd(*again));
        const Zor::Vyr::APIExportResult* retried = resultOf(id);
        ASSERT_NE(retried, nullptr);
        EXPECT_TRUE(retried->succeeded) << retried->errors.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(requestsOf("setTTLforConversation").size(), 1u);
    }
};

TEST_F(ExportChain, ConversationExportedAfterPollingThenMetadataThenTimeToLive)
{
    writeJob();
    const QStringList ids{fakeId(0), fakeId(1)};
    auto worker = exportWorker(ids);
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    ASSERT_TRUE(runToEnd(*worker));
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    ASSERT_EQ(m_recorder.results.size(), 2u);
    EXPECT_EQ(m_recorder.finishedProcessing, 1);

    for (const QString& id : ids)
    {
        SCOPED_TRACE(id.toStdString());
        const Zor::Vyr::APIExportResult* result = resultOf(id);
        ASSERT_NE(result, nullptr);
        EXPECT_TRUE(result->succeeded);
        EXPECT_TRUE(result->errors.isEmpty()) << result->errors.join(QLatin1Char('|')).toStdString();

        // Lookup, the first request with a new package, two more while it is built, the download,
        // then the time to live: last, once everything is on disk.
        EXPECT_EQ(operationsFor(id),
                  (QStringList{"searchConversations", "exportConversation", "exportConversation",
                               "exportConversation", "download", "setTTLforConversation"}));
        std::vector<ZorTest::CapturedRequest> exports;
        for (const ZorTest::CapturedRequest& request : requestsOf("exportConversation"))
            if (QString::fromStdString(request.body).contains(id))
                exports.push_back(request);
        ASSERT_EQ(exports.size(), 3u);
        EXPECT_EQ(xpath(exports[0].bodyFile, {"string(//*[local-name()='forceRedownload'])"})[0], "true");
        EXPECT_EQ(xpath(exports[1].bodyFile, {"string(//*[local-name()='forceRedownload'])"})[0], "false");

        // The wave file whole (read by python's wave module) and the metadata file (xmllint).
        std::string output;
        EXPECT_EQ(ZorTest::runProgram({ZorTest::systemPython(), "-c",
                                       "import sys, wave; w = wave.open(sys.argv[1]); print(w.getnframes())",
                                       exportFile(id + ".wav").toStdString()},
                                      output),
                  0)
            << output;
        EXPECT_EQ(ZorTest::runProgram({"xmllint", "--noout", exportFile(id + ".xml").toStdString()}, output),
                  0)
            << output;
    }
    // One day from the moment of the export, in milliseconds.
    const std::vector<ZorTest::CapturedRequest> ttl = requestsOf("setTTLforConversation");
    ASSERT_EQ(ttl.size(), 2u);
    const qint64 deleteAt =
        QString::fromStdString(xpath(ttl[0].bodyFile, {"string(//*[local-name()='TTL'])"})[0]).toLongLong();
    EXPECT_GE(deleteAt, before + 86400000);
    EXPECT_LE(deleteAt, after + 86400000);
    // Nothing but the outputs: no temporary file is left.
    EXPECT_EQ(exportedFiles(),
              (QStringList{ids[0] + ".wav", ids[0] + ".xml", ids[1] + ".wav", ids[1] + ".xml"}));
}

// Durability: a conversation whose recording gets a time to live has its files synced before
// that call (the recording may then go); without a time to live the files are left to the
// commit of the batch's results, which syncs them first.
TEST_F(ExportChain, FilesAreSyncedBeforeTheTimeToLiveOrLeftToTheResultsCommit)
{
    for (const bool withTimeToLive : {true, false})
    {
        SCOPED_TRACE(withTimeToLive ? "with a time to live" : "without a time to live");
        writeJob({{QStringLiteral("DeleteRecordingsItem"),
                   withTimeToLive ? QStringLiteral("0;0;1;0;0") : QString()}});
        m_recorder.results.clear();
        fake().clearRequests();
        const QStringList ids{fakeId(withTimeToLive ? 0 : 2), fakeId(withTimeToLive ? 1 : 3)};
        QStringList synced;
        int ttlBeforeSync = 0;
        Zor::Vyr::DurableFiles::setObserver(
            [&](const QStringList& paths)
            {
                synced += paths;
                for (const QString& id : ids)
                    if (paths.contains(exportFile(id + ".wav")))
                        ttlBeforeSync += static_cast<int>(operationsFor(id).count("setTTLforConversation"));
            });
        auto worker = exportWorker(ids);
        const bool ran = runToEnd(*worker);
        Zor::Vyr::DurableFiles::setObserver({});
        ASSERT_TRUE(ran);
        ASSERT_EQ(m_recorder.results.size(), 2u);
        for (const QString& id : ids)
        {
            const Zor::Vyr::APIExportResult* result = resultOf(id);
            ASSERT_NE(result, nullptr);
            ASSERT_TRUE(result->succeeded) << result->errors.join(QLatin1Char('|')).toStdString();
            const QStringList files{exportFile(id + ".wav"), exportFile(id + ".xml")};
            if (withTimeToLive)
            {
                for (const QString& file : files)
                    EXPECT_TRUE(synced.contains(file)) << file.toStdString();
                EXPECT_TRUE(result->unsyncedFiles.isEmpty());
            }
            else
            {
                for (const QString& file : files)
                {
                    EXPECT_FALSE(synced.contains(file)) << file.toStdString();
                    EXPECT_TRUE(result->unsyncedFiles.contains(file)) << file.toStdString();
                }
                // The export folder itself as configured (a trailing "/": opened as given).
                EXPECT_TRUE(
                    result->unsyncedFiles.contains(QFileInfo(files[0]).absolutePath() + QLatin1Char('/')));
            }
        }
        EXPECT_EQ(ttlBeforeSync, 0) << "a time to live was set before the files were synced";
    }
}

// Each way a conversation can fail ends in one report with its message and decision, no time to
// live and no file under a final name; the worker goes on with the next conversation.
struct FailureCase
{
    const char* name;
    // The scenario, with %1 standing for the failing conversation's id.
    const char* scenario;
    // The start of the report's message, %1 the id.
    const char* message;
    bool tryAgain;
    // The operations the fake sees for the conversation.
    QStringList operations;
    int pollLimitMs = 60000;
    // The outputs were written whole before the step that failed.
    bool outputsWritten = false;
    // A pattern the report's message must hold (BASE: the fake's "https://localhost:port").
    const char* cause = nullptr;
};

class ExportFailure : public ExportChain, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(ExportFailure, EndsInOneReportWithoutTimeToLiveAndTheNextConversationIsExported)
{
    const FailureCase& c = GetParam();
    const QString failing = fakeId(0);
    const QString next = fakeId(1);
    ASSERT_TRUE(fake().setScenario(
        QString::fromLatin1(c.scenario).replace(QLatin1String("%1"), failing).toStdString()));
    writeJob();
    auto worker = exportWorker({failing, next}, c.pollLimitMs);
    ASSERT_TRUE(runToEnd(*worker));
    ASSERT_EQ(m_recorder.results.size(), 2u);

    const Zor::Vyr::APIExportResult* result = resultOf(failing);
    ASSERT_NE(result, nullptr);
    EXPECT_FALSE(result->succeeded);
    EXPECT_EQ(result->tryAgain, c.tryAgain);
    ASSERT_FALSE(result->errors.isEmpty());
    EXPECT_TRUE(
        result->errors[0].startsWith(QString::fromLatin1(c.message).replace(QLatin1String("%1"), failing)))
        << result->errors[0].toStdString();
    if (c.cause)
    {
        const QString pattern = QString::fromLatin1(c.cause)
                                    .replace(QLatin1String("BASE"),
                                             QRegularExpression::escape(
                                                 QStringLiteral("https://localhost:%1").arg(fake().port())))
                                    .replace(QLatin1String("%1"), failing);
        EXPECT_TRUE(QRegularExpression(pattern).match(result->errors[0]).hasMatch())
            << result->errors[0].toStdString();
    }
    // Repeated export requests while the package is built count once: how many fit into the
    // time limit depends on the machine.
    QStringList operations = operationsFor(failing);
    const qsizetype exportRequests = operations.count(QStringLiteral("exportConversation"));
    operations.erase(std::unique(operations.begin(), operations.end()), operations.end());
    EXPECT_EQ(operations, c.operations);
    if (c.pollLimitMs < 60000)
    {
        EXPECT_GE(exportRequests, 2) << "the export was asked for again while its package was built";
    }
    if (c.outputsWritten)
    {
        EXPECT_EQ(exportedFiles().filter(failing), (QStringList{failing + ".wav", failing + ".xml"}));
    }
    else
    {
        for (const QString& file : exportedFiles())
            EXPECT_FALSE(file.startsWith(failing))
                << file.toStdString() << " is left of the failed conversation";
    }

    const Zor::Vyr::APIExportResult* nextResult = resultOf(next);
    ASSERT_NE(nextResult, nullptr);
    if (!QString::fromLatin1(c.scenario).contains(QLatin1String("operations")) &&
        !QString::fromLatin1(c.scenario).contains(QLatin1String("downloadStatus")) &&
        !QString::fromLatin1(c.scenario).contains(QLatin1String("downloadAnswer")))
    {
        // The fault is tied to the one conversation.
        EXPECT_TRUE(nextResult->succeeded) << nextResult->errors.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(QFileInfo::exists(exportFile(next + ".wav")));
    }
    if (!c.tryAgain)
        return;
    // Tried again once the recording system answers as it should: exported, with its time to live.
    ASSERT_TRUE(fake().setScenario(R"({"conversations": 5, "exportingCount": 0})"));
    m_recorder.results.clear();
    fake().clearRequests();
    auto again = exportWorker({failing});
    ASSERT_TRUE(runToEnd(*again));
    const Zor::Vyr::APIExportResult* retried = resultOf(failing);
    ASSERT_NE(retried, nullptr);
    EXPECT_TRUE(retried->succeeded) << retried->errors.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(operationsFor(failing).last(), QStringLiteral("setTTLforConversation"));
    EXPECT_EQ(exportedFiles().filter(failing), (QStringList{failing + ".wav", failing + ".xml"}));
}

const QStringList kSearch{"searchConversations"};
const QStringList kSearchExport{"searchConversations", "exportConversation"};
const QStringList kSearchExportDownload{"searchConversations", "exportConversation", "download"};

const FailureCase kFailureCases[] = {
    FailureCase{"SearchFault", R"({"conversations": 5, "exportingCount": 0, "searchFaults": ["%1"]})",
                "Failed to search for conversation '%1': '", true, kSearch},
    FailureCase{
        "SearchWithoutResult",
        R"({"conversations": 5, "exportingCount": 0, "operations": {"searchConversations": {"omitReturn": true}}})",
        "Failed to search for conversation '%1': 'the answer holds no result'", true, kSearch},
    FailureCase{
        "SearchOAuthExpired",
        R"({"conversations": 5, "exportingCount": 0, "operations": {"searchConversations": {"resultCode": "OAUTH_EXPIRED"}}})",
        "Failed to search for conversation '%1': 'Core return token expired", true, kSearch},
    FailureCase{
        "ExportOAuthExpired",
        R"({"conversations": 5, "exportingCount": 0, "operations": {"exportConversation": {"resultCode": "OAUTH_EXPIRED"}}})",
        "Failed to export conversation '%1': 'OAuth expired", true, kSearchExport},
    FailureCase{
        "ExportWithoutResult",
        R"({"conversations": 5, "exportingCount": 0, "operations": {"exportConversation": {"omitReturn": true}}})",
        "Failed to export conversation '%1': 'the answer holds no result'", true, kSearchExport},
    FailureCase{
        "ConversationNotFound",
        R"({"conversations": 5, "exportingCount": 0, "exportErrors": {"%1": "CONVERSATION_NOT_FOUND"}})",
        "Failed to export conversation '%1': 'package not found'", false, kSearchExport},
    FailureCase{"ExportErrorUnknown",
                R"({"conversations": 5, "exportingCount": 0, "exportErrors": {"%1": "UNKNOWN"}})",
                "Failed to export conversation '%1': 'package not found'", true, kSearchExport},
    FailureCase{"NeverFinishes", R"({"conversations": 5, "exportingCount": 0, "neverFinish": ["%1"]})",
                "Failed to export conversation '%1': 'the package was not ready within", true, kSearchExport,
                1800},
    FailureCase{"Download503", R"({"conversations": 5, "exportingCount": 0, "downloadStatus": 503})",
                "Download of ", true, kSearchExportDownload},
    // Answers without a whole package: no file, no time to live, tried again.
    FailureCase{"DownloadEmpty", R"({"conversations": 5, "exportingCount": 0, "downloadAnswer": "empty"})",
                "Download of ", true, kSearchExportDownload},
    FailureCase{"Download204", R"({"conversations": 5, "exportingCount": 0, "downloadAnswer": "noContent"})",
                "Download of ", true, kSearchExportDownload},
    FailureCase{"DownloadWithoutLengthOrBody",
                R"({"conversations": 5, "exportingCount": 0, "downloadAnswer": "unannounced"})",
                "Download of ", true, kSearchExportDownload},
    FailureCase{"DownloadShort", R"({"conversations": 5, "exportingCount": 0, "downloadAnswer": "short"})",
                "Download of ", true, kSearchExportDownload},
    FailureCase{"DownloadRedirectLoop",
                R"({"conversations": 5, "exportingCount": 0, "downloadAnswer": "loop"})", "Download of ",
                true, kSearchExportDownload, 60000, false,
                "failed: too many redirects: 6 redirect answers of HTTP status 302, the last to "
                "BASE/download/%1\\.wav$"},
    FailureCase{"DownloadNotModified",
                R"({"conversations": 5, "exportingCount": 0, "downloadAnswer": "notModified"})",
                "Download of ", true, kSearchExportDownload, 60000, false,
                "failed: HTTP status 304 Not Modified$"},
    FailureCase{"DownloadMultipleChoices",
                R"({"conversations": 5, "exportingCount": 0, "downloadAnswer": "multipleChoices"})",
                "Download of ", true, kSearchExportDownload, 60000, false,
                "failed: HTTP status 300 Multiple Choices$"},
    // A login page (of the system or of a proxy before it) in place of the package: never saved as
    // the recording, no time to live.
    FailureCase{"DownloadWebPage", R"({"conversations": 5, "exportingCount": 0, "downloadAnswer": "page"})",
                "Download of ", true, kSearchExportDownload, 60000, false,
                "failed: the answer is a web page \\(text/html\\), not a package$"},
    FailureCase{"DownloadWebPageWithoutType",
                R"({"conversations": 5, "exportingCount": 0, "downloadAnswer": "untypedPage"})",
                "Download of ", true, kSearchExportDownload, 60000, false,
                "failed: the answer is a web page \\(it begins with <html\\), not a package$"},
    FailureCase{"DownloadNotTheFormatAskedFor",
                R"({"conversations": 5, "exportingCount": 0, "downloadAnswer": "notTheFormat"})",
                "Download of ", true, kSearchExportDownload, 60000, false,
                "failed: the answer \\(application/octet-stream\\) is not a WAV file, the format asked for"},
    FailureCase{"DownloadErrorStatingHugeLength",
                R"({"conversations": 5, "exportingCount": 0, "downloadAnswer": "errorWithLength"})",
                "Download of ", true, kSearchExportDownload},
    FailureCase{
        "TimeToLiveRefused",
        R"({"conversations": 5, "exportingCount": 0, "operations": {"setTTLforConversation": {"resultCode": "OPERATION_FAILED"}}})",
        "Failed to set TTL for conversation '%1'", true,
        QStringList{"searchConversations", "exportConversation", "download", "setTTLforConversation"}, 60000,
        true}};

INSTANTIATE_TEST_SUITE_P(Cases, ExportFailure, ::testing::ValuesIn(kFailureCases),
                         [](const ::testing::TestParamInfo<FailureCase>& info)
                         { return std::string(info.param.name); });

TEST_F(ExportChain, LeftoverOfAKilledDownloadInAnUntouchedDateFolderIsRemovedByTheNextRun)
{
    ASSERT_TRUE(fake().setScenario(R"({"conversations": 5, "exportingCount": 0})"));
    writeJob();
    // A download killed while it was the last into its date folder; no later one writes there.
    const QString leftover = exportFile(QStringLiteral("2019/12/31/.zor-download-0123456789abcdef.part"));
    const QString kept = exportFile(QStringLiteral("2019/12/31/notes.txt"));
    for (const QString& path : {leftover, kept})
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        ASSERT_TRUE(QFile(path).open(QIODevice::WriteOnly));
    }
    const QString id = fakeId(0);
    auto worker = exportWorker({id});
    ASSERT_TRUE(runToEnd(*worker));
    const Zor::Vyr::APIExportResult* result = resultOf(id);
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(result->succeeded) << result->errors.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(QFileInfo::exists(leftover));
    EXPECT_TRUE(QFileInfo::exists(kept));
}

TEST_F(ExportChain, LeftoversOfKilledWholeFileWritesAreRemovedByTheNextRun)
{
    ASSERT_TRUE(fake().setScenario(R"({"conversations": 5, "exportingCount": 0})"));
    writeJob();
    struct Planted
    {
        QString path;
        int ageSeconds;
        bool held; // by another process, as a writer in the middle of its write
        bool removed;
    };
    const QString config = m_dir.path() + QLatin1Char('/');
    const Planted planted[] = {
        // Killed writes: the service's metadata in an untouched date folder, Config.xml by either program.
        {exportFile(QStringLiteral("2019/12/31/.a.xml.zor-write-Ab12Cd")), 3600, false, true},
        {config + QStringLiteral(".Config.xml.zor-write-Xy34Zw"), 3600, false, true},
        {config + QStringLiteral(".Config.xml.password.zor-write-000000"), 0, false, true},
        // Writes still going on in another process (the configuration program saving).
        {config + QStringLiteral(".Config.xml.zor-write-LiveAa"), 3600, true, false},
        {config + QStringLiteral(".Config.xml.zor-write-Fresh1"), 0, true, false},
        // No names of ours.
        {config + QStringLiteral("Config.xml.Ab12Cd"), 3600, false, false},
        {config + QStringLiteral(".Config.xml.zor-write-Ab12C"), 3600, false, false},
        {exportFile(QStringLiteral("2019/12/31/b.xml.zor-write-Ab12Cd")), 3600, false, false},
    };
    std::vector<std::unique_ptr<QProcess>> holders;
    for (const Planted& p : planted)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(p.path).path()));
        QFile file(p.path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("partial");
        file.close();
        const QDateTime changed = QDateTime::currentDateTime().addSecs(-p.ageSeconds);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(changed, QFileDevice::FileModificationTime));
        file.close();
        if (p.held)
        {
            auto holder = std::make_unique<QProcess>();
            holder->start(QStringLiteral("python3"),
                          {QStringLiteral("-c"),
                           QStringLiteral("import fcntl, sys\nf = open(sys.argv[1], 'rb')\n"
                                          "fcntl.flock(f, fcntl.LOCK_EX)\nprint('locked', flush=True)\n"
                                          "sys.stdin.read()"),
                           p.path});
            ASSERT_TRUE(holder->waitForReadyRead(60000));
            holders.push_back(std::move(holder));
        }
    }
    const QString id = fakeId(0);
    auto worker = exportWorker({id});
    ASSERT_TRUE(runToEnd(*worker));
    const Zor::Vyr::APIExportResult* result = resultOf(id);
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(result->succeeded) << result->errors.join(QLatin1Char('|')).toStdString();
    for (const Planted& p : planted)
        EXPECT_EQ(QFileInfo::exists(p.path), !p.removed) << p.path.toStdString();
    // And the run's own writes left nothing of theirs.
    QDirIterator it(m_dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
    {
        const QString path = it.next();
        if (!Zor::Vyr::isWholeFileTemporaryName(QFileInfo(path).fileName()))
            continue;
        EXPECT_TRUE(std::any_of(std::begin(planted), std::end(planted),
                                [&](const Planted& p) { return p.path == path && !p.removed; }))
            << path.toStdString();
    }
    for (auto& holder : holders)
    {
        holder->closeWriteChannel();
        holder->waitForFinished(60000);
    }
}

TEST_F(ExportChain, TimeToLiveOnlyJobSetsTheDeleteTimeWithoutExport)
{
    writeJob({{QStringLiteral("ExportItem"), QStringLiteral("TTLOnly")}});
    const QString id = fakeId(2);
    auto worker = exportWorker({id});
    ASSERT_TRUE(runToEnd(*worker));
    const Zor::Vyr::APIExportResult* result = resultOf(id);
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(result->succeeded);
    EXPECT_EQ(operationsFor(id), (QStringList{"searchConversations", "setTTLforConversation"}));
    EXPECT_TRUE(exportedFiles().isEmpty()) << exportedFiles().join(QLatin1Char(' ')).toStdString();
}

TEST_F(ExportChain, MetadataOnlyJobWritesTheMetadataBeforeTheTimeToLive)
{
    writeJob({{QStringLiteral("ExportItem"), QStringLiteral("MetadataOnly")}});
    const QString id = fakeId(2);
    auto worker = exportWorker({id});
    ASSERT_TRUE(runToEnd(*worker));
    const Zor::Vyr::APIExportResult* result = resultOf(id);
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(result->succeeded);
    EXPECT_EQ(operationsFor(id), (QStringList{"searchConversations", "setTTLforConversation"}));
    EXPECT_EQ(exportedFiles(), QStringList{id + ".xml"});
}

TEST_F(ExportChain, MetadataThatCannotBeWrittenLeavesTheRecordingWithoutTimeToLive)
{
    writeJob();
    const QString id = fakeId(3);
    // A folder where the metadata file belongs: it cannot be replaced by a file.
    ASSERT_TRUE(QDir().mkpath(exportFile(id + ".xml")));
    auto worker = exportWorker({id});
    ASSERT_TRUE(runToEnd(*worker));
    const Zor::Vyr::APIExportResult* result = resultOf(id);
    ASSERT_NE(result, nullptr);
    EXPECT_FALSE(result->succeeded);
    EXPECT_TRUE(result->tryAgain);
    ASSERT_FALSE(result->errors.isEmpty());
    EXPECT_TRUE(result->errors[0].startsWith(QStringLiteral("Couldn't write meta-data")))
        << result->errors[0].toStdString();
    EXPECT_FALSE(operationsFor(id).contains(QStringLiteral("setTTLforConversation")));
    EXPECT_TRUE(requestsOf("setTTLforConversation").empty());
}

// A download that the free-space reserve stops fails its conversation as one to try again:
// nothing of it stays in the export folder and its recording gets no time to live.
TEST_F(ExportChain, DownloadStoppedByTheFreeSpaceReserveIsTriedAgain)
{
    writeJob();
    struct statvfs info = {};
    ASSERT_EQ(::statvfs(QFile::encodeName(m_dir.path()).constData(), &info), 0);
    const QString reserve =
        QString::number(qint64(info.f_bavail) * qint64(info.f_frsize) / (1024 * 1024) + 1024 * 1024);
    ZorWebService::setDownloaderFactory(Zor::Vyr::FileDownloader::factory(
        [this](const QString& name, const QString& defaultValue)
        { return m_config.getSetting(name, defaultValue).toString(); },
        [reserve](const QString& name, const QString& defaultValue)
        { return name == QLatin1String("FileDownloader/FreeSpaceReserve") ? reserve : defaultValue; }));
    const QString id = fakeId(4);
    auto worker = exportWorker({id});
    ASSERT_TRUE(runToEnd(*worker));
    const Zor::Vyr::APIExportResult* result = resultOf(id);
    ASSERT_NE(result, nullptr);
    EXPECT_FALSE(result->succeeded);
    EXPECT_TRUE(result->tryAgain);
    ASSERT_FALSE(result->errors.isEmpty());
    EXPECT_TRUE(result->errors[0].startsWith(QStringLiteral("Download of ")) &&
                result->errors[0].endsWith(QStringLiteral("(FileDownloader/FreeSpaceReserve)")))
        << result->errors[0].toStdString();
    EXPECT_TRUE(operationsFor(id).contains(QStringLiteral("download")));
    EXPECT_TRUE(requestsOf("setTTLforConversation").empty());
    EXPECT_TRUE(exportedFiles().isEmpty()) << exportedFiles().join(QLatin1Char(' ')).toStdString();
}

// The package's name in the download URL gives no usable suffix: the file takes the extension of
// the format asked for, never a bare dot.
TEST_F(ExportChain, APackageNameWithoutAUsableSuffixGetsTheFormatsExtension)
{
    writeJob();
    const QString id = fakeId(3);
    ASSERT_TRUE(fake().setScenario(
        QStringLiteral(R"({"conversations": 5, "downloadFileItems": {"%1": "x.wav/../../etc"}})")
            .arg(id)
            .toStdString()));
    auto worker = exportWorker({id});
    ASSERT_TRUE(runToEnd(*worker));
    const Zor::Vyr::APIExportResult* result = resultOf(id);
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(result->succeeded) << result->errors.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(exportedFiles(), (QStringList{id + ".wav", id + ".xml"}));
}

TEST_F(ExportChain, ResultsOfAnotherConversationOrAfterTheReportAreDropped)
{
    const QString id = fakeId(1);
    ASSERT_TRUE(fake().setScenario(
        QStringLiteral(R"({"conversations": 5, "exportingCount": 0, "neverFinish": ["%1"]})")
            .arg(id)
            .toStdString()));
    writeJob();
    auto worker = exportWorker({id}, 3000);
    worker->start();
    // While the export is polled: a download result and a replay result nobody asked for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return requestsOf("exportConversation").size() >= 2; }, 30000));
    Zor::Vyr::DLResult foreign{false, exportFile(fakeId(4) + ".wav"), true, QString()};
    QMetaObject::invokeMethod(worker.get(), "downloadFinish", Qt::QueuedConnection,
                              Q_ARG(Zor::Vyr::DLResult, foreign));
    Zor::Vyr::RSExportResult replay;
    replay.succeeded = false;
    replay.error = QStringLiteral("late replay result");
    QMetaObject::invokeMethod(worker.get(), "processExportFinished", Qt::QueuedConnection,
                              Q_ARG(Zor::Vyr::RSExportResult, replay));
    ASSERT_TRUE(waitForEnd(*worker));
    // And after the report.
    QMetaObject::invokeMethod(worker.get(), "downloadFinish", Qt::QueuedConnection,
                              Q_ARG(Zor::Vyr::DLResult, foreign));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();

    ASSERT_EQ(m_recorder.results.size(), 1u);
    EXPECT_FALSE(m_recorder.results[0].succeeded);
    EXPECT_TRUE(m_recorder.results[0].tryAgain);
    EXPECT_TRUE(m_recorder.results[0].errors.value(0).contains(QLatin1String("not ready within")))
        << m_recorder.results[0].errors.value(0).toStdString();
}

// The next conversation's lookup goes out once the package before it is asked for (each package
// stalls half-way here), and once it is answered that conversation's first export request: their
// answers, good, pending or failed, are what that conversation goes on with. One lookup per
// conversation, each conversation's requests in their order.
TEST_F(ExportChain, NextConversationIsLookedUpAndExportedWhileThePackageBeforeArrives)
{
    const QStringList ids{fakeId(0), fakeId(1), fakeId(2)};
    enum class Second
    {
        Succeeds,
        LookupFails,
        ExportFails,
        ExportPending
    };
    for (const Second second :
         {Second::Succeeds, Second::LookupFails, Second::ExportFails, Second::ExportPending})
    {
        SCOPED_TRACE(static_cast<int>(second));
        QString scenario =
            QStringLiteral(R"("conversations": 5, "exportingCount": 0, "downloadStallMs": 300)");
        if (second == Second::LookupFails)
            scenario += QStringLiteral(R"(, "searchFaults": ["%1"])").arg(ids[1]);
        if (second == Second::ExportFails)
            scenario += QStringLiteral(R"(, "exportErrors": {"%1": "PACKAGE_NOT_FOUND"})").arg(ids[1]);
        if (second == Second::ExportPending)
            scenario = QStringLiteral(R"("conversations": 5, "exportingCount": 1, "downloadStallMs": 300)");
        ASSERT_TRUE(fake().setScenario((QLatin1Char('{') + scenario + QLatin1Char('}')).toStdString()));
        fake().clearRequests();
        m_recorder.results.clear();
        writeJob();
        auto worker = exportWorker(ids);
        ASSERT_TRUE(runToEnd(*worker));
        ASSERT_EQ(m_recorder.results.size(), 3u);

        const QStringList exported{"searchConversations", "exportConversation", "download",
                                   "setTTLforConversation"};
        for (const QString& id : ids)
        {
            SCOPED_TRACE(id.toStdString());
            const Zor::Vyr::APIExportResult* result = resultOf(id);
            ASSERT_NE(result, nullptr);
            if (id == ids[1] && (second == Second::LookupFails || second == Second::ExportFails))
            {
                EXPECT_FALSE(result->succeeded);
                const bool lookupFailed = second == Second::LookupFails;
                EXPECT_EQ(result->tryAgain, lookupFailed);
                EXPECT_TRUE(result->errors.value(0).startsWith(
                    (lookupFailed ? QStringLiteral("Failed to search for conversation '%1': ")
                                  : QStringLiteral("Failed to export conversation '%1': 'package not found'"))
                        .arg(id)))
                    << result->errors.value(0).toStdString();
                // The fault's own text, though other calls went out between its answer and its use.
                if (lookupFailed)
                {
                    EXPECT_TRUE(
                        result->errors.value(0).contains(QStringLiteral("search of %1 failed").arg(id)))
                        << result->errors.value(0).toStdString();
                }
                const QStringList asked = lookupFailed
                                              ? QStringList{"searchConversations"}
                                              : QStringList{"searchConversations", "exportConversation"};
                EXPECT_EQ(operationsFor(id), asked);
                continue;
            }
            EXPECT_TRUE(result->succeeded) << result->errors.join(QLatin1Char('|')).toStdString();
            // A package being built is asked for again, then without a new one.
            QStringList operations = exported;
            if (second == Second::ExportPending)
                operations.insert(2, QStringLiteral("exportConversation"));
            EXPECT_EQ(operationsFor(id), operations);
        }

        // Where each call went: the second conversation's lookup and first export request while
        // the first package was on its way (after its export answer, before its time to live),
        // asking for a new package; the third's lookup after the second's report when that one
        // failed its lookup, since no package came before it.
        const std::vector<ZorTest::CapturedRequest> all = fake().requests();
        auto indexOf = [&](const char* operation, const QString& id)
        {
            for (size_t i = 0; i < all.size(); ++i)
                if (all[i].operation == operation &&
                    QString::fromStdString(all[i].operation == "download" ? all[i].url : all[i].body)
                        .contains(id))
                    return static_cast<int>(i);
            ADD_FAILURE() << operation << " of " << id.toStdString() << " not found";
            return -1;
        };
        const int firstDone = indexOf("setTTLforConversation", ids[0]);
        EXPECT_GT(indexOf("searchConversations", ids[1]), indexOf("exportConversation", ids[0]));
        EXPECT_LT(indexOf("searchConversations", ids[1]), firstDone);
        if (second != Second::LookupFails)
        {
            const int early = indexOf("exportConversation", ids[1]);
            EXPECT_GT(early, indexOf("searchConversations", ids[1]));
            EXPECT_LT(early, firstDone);
            EXPECT_NE(all[static_cast<size_t>(early)].body.find("<forceRedownload>true</forceRedownload>"),
                      std::string::npos);
        }
        if (second == Second::Succeeds)
        {
            EXPECT_LT(indexOf("searchConversations", ids[2]), indexOf("setTTLforConversation", ids[1]));
            EXPECT_LT(indexOf("exportConversation", ids[2]), indexOf("setTTLforConversation", ids[1]));
        }
        EXPECT_EQ(requestsOf("searchConversations").size(), 3u) << "no lookup past the batch's end";
        EXPECT_EQ(requestsOf("exportConversation").size(), second == Second::LookupFails     ? 2u
                                                           : second == Second::ExportPending ? 6u
                                                                                             : 3u);
    }
}

// Lookups answered late: a conversation is taken while the lookup sent for it early is still
// unanswered, and goes on once the answer comes. With a time to live, the call that sets it reads
// that answer first, and the export request the answer starts before it goes on.
TEST_F(ExportChain, ConversationTakenBeforeItsEarlyLookupIsAnsweredGoesOnWithThatAnswer)
{
    const QStringList ids{fakeId(0), fakeId(1), fakeId(2)};
    for (const bool timeToLive : {false, true})
    {
        SCOPED_TRACE(timeToLive ? "with a time to live" : "without a time to live");
        ASSERT_TRUE(fake().setScenario(
            R"({"conversations": 5, "exportingCount": 0, "operations": {"searchConversations": {"delayMs": 500}}})"));
        fake().clearRequests();
        m_recorder.results.clear();
        writeJob(
            {{QStringLiteral("DeleteRecordingsItem"), timeToLive ? QStringLiteral("0;0;1;0;0") : QString()}});
        auto worker = exportWorker(ids);
        ASSERT_TRUE(runToEnd(*worker));
        ASSERT_EQ(m_recorder.results.size(), 3u);
        QStringList operations{"searchConversations", "exportConversation", "download"};
        if (timeToLive)
            operations.append(QStringLiteral("setTTLforConversation"));
        for (const QString& id : ids)
        {
            SCOPED_TRACE(id.toStdString());
            const Zor::Vyr::APIExportResult* result = resultOf(id);
            ASSERT_NE(result, nullptr);
            EXPECT_TRUE(result->succeeded) << result->errors.join(QLatin1Char('|')).toStdString();
            EXPECT_EQ(operationsFor(id), operations);
        }
        EXPECT_EQ(requestsOf("searchConversations").size(), 3u);
        EXPECT_EQ(requestsOf("exportConversation").size(), 3u);
    }
}

TEST_F(ExportChain, ThousandsOfConversationsFailingAtOnceDoNotNest)
{
    // Nothing listens on the port: every lookup fails at once, and each report takes the next id.
    JobSetup setup;
    setup.port = ZorTest::freeLoopbackPort();
    writeConfig(setup);
    QStringList ids;
    for (int i = 0; i < 5000; ++i)
        ids.append(fakeId(i, 7));
    auto worker = exportWorker(ids);
    // One frame per id would overflow this stack long before the end.
    worker->setStackSize(256 * 1024);
    ASSERT_TRUE(runToEnd(*worker, 240000));
    ASSERT_EQ(m_recorder.results.size(), 5000u);
    for (const Zor::Vyr::APIExportResult& result : m_recorder.results)
    {
        EXPECT_TRUE(result.tryAgain);
        EXPECT_FALSE(result.succeeded);
    }
    EXPECT_EQ(m_recorder.finishedProcessing, 1);
}

// The replay-server road: the export goes through the replay client, whose URL is downloaded;
// chat and text conversations keep the web-service road.
class ReplayRoad : public ExportChain
{
protected:
    void useReplayServer(bool fail)
    {
        const int port = fake().port();
        ZorWebService::setReplayClientFactory(
            [port, fail](const Zor::Vyr::ReplayClientSettings&, ZorWebService::ReplayResultCallback callback)
            { return new FakeReplayClient(std::move(callback), port, fail); });
        JobSetup setup;
        setup.exportChat = true;
        setup.connection = {{QStringLiteral("UseReplayServer"), QStringLiteral("true")}};
        setup.jobOptions = {{QStringLiteral("ExportItem"), QStringLiteral("WaveAndMetadata")},
                            {QStringLiteral("MetadataFormat"), QStringLiteral("Flat")},
                            {QStringLiteral("Compression"), QStringLiteral("ALAW")},
                            {QStringLiteral("DeleteRecordingsItem"), QStringLiteral("0;0;1;0;0")}};
        writeConfig(setup);
    }
};

TEST_F(ReplayRoad, PhoneConversationIsExportedThroughTheReplayServer)
{
    ASSERT_TRUE(
        fake().setScenario(R"({"conversations": 5, "exportingCount": 0, "kinds": ["phone", "chat"]})"));
    useReplayServer(false);
    const QString phone = fakeId(0);
    const QString chat = fakeId(1);
    auto worker = exportWorker({phone, chat});
    ASSERT_TRUE(runToEnd(*worker));
    for (const QString& id : {phone, chat})
    {
        const Zor::Vyr::APIExportResult* result = resultOf(id);
        ASSERT_NE(result, nullptr);
        EXPECT_TRUE(result->succeeded) << result->errors.join(QLatin1Char('|')).toStdString();
    }
    EXPECT_EQ(operationsFor(phone),
              (QStringList{"searchConversations", "download", "setTTLforConversation"}));
    EXPECT_EQ(operationsFor(chat).value(1), QStringLiteral("exportConversation"));
    EXPECT_EQ(FakeReplayClient::s_lastCall.conversationId, phone);
    EXPECT_EQ(FakeReplayClient::s_lastCall.exportFormat, static_cast<int>(Zor::Vyr::ModelExportFormat::Wave));
    EXPECT_EQ(FakeReplayClient::s_lastCall.compression,
              static_cast<int>(Zor::Vyr::ModelWaveCompression::ALAW));
    EXPECT_GE(FakeReplayClient::s_lastCall.recordings, 1);
    EXPECT_TRUE(QFileInfo::exists(exportFile(phone + ".wav")));
    EXPECT_TRUE(QFileInfo::exists(exportFile(phone + ".xml")));
    // The chat's messages moved from its wave file into its metadata file.
    EXPECT_FALSE(QFileInfo::exists(exportFile(chat + ".wav")));
    std::string output;
    EXPECT_EQ(ZorTest::runProgram({"xmllint", "--xpath", "string(//message[2])",
                                   exportFile(chat + ".chat.xml").toStdString()},
                                  output),
              0)
        << output;
    EXPECT_EQ(QString::fromStdString(output).trimmed(), QStringLiteral("My order did not arrive."));
}

// A chat package whose "meta" chunk nests far too deep fails its merge the same way every time:
// the error is reported, both files are kept and the conversation counts as exported, so it is
// neither a crash nor a retry without end.
TEST_F(ReplayRoad, AChatWhoseMetaChunkIsRefusedIsExportedWithBothFilesKept)
{
    const QString chat = fakeId(1);
    ASSERT_TRUE(fake().setScenario(
        QStringLiteral(
            R"({"conversations": 5, "exportingCount": 0, "kinds": ["phone", "chat"], "metaDepth": {"%1": 10000}})")
            .arg(chat)
            .toStdString()));
    useReplayServer(false);
    auto worker = exportWorker({chat});
    ASSERT_TRUE(runToEnd(*worker));
    const Zor::Vyr::APIExportResult* result = resultOf(chat);
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(result->succeeded) << result->errors.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(
        m_recorder.errors.join(QLatin1Char('|')).contains(QStringLiteral("Failed to read meta data from")))
        << m_recorder.errors.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(QFileInfo::exists(exportFile(chat + ".wav")));
    EXPECT_TRUE(QFileInfo::exists(exportFile(chat + ".chat.xml")));
    EXPECT_EQ(operationsFor(chat).last(), QStringLiteral("setTTLforConversation"));
}

TEST_F(ReplayRoad, RefusedReplayExportIsTriedAgainWithoutTimeToLive)
{
    ASSERT_TRUE(fake().setScenario(R"({"conversations": 5, "exportingCount": 0})"));
    useReplayServer(true);
    const QString id = fakeId(2);
    auto worker = exportWorker({id});
    ASSERT_TRUE(runToEnd(*worker));
    const Zor::Vyr::APIExportResult* result = resultOf(id);
    ASSERT_NE(result, nullptr);
    EXPECT_FALSE(result->succeeded);
    EXPECT_TRUE(result->tryAgain);
    EXPECT_EQ(result->errors.value(0), QStringLiteral("replay server refused %1").arg(id));
    EXPECT_EQ(operationsFor(id), QStringList{"searchConversations"});
    EXPECT_TRUE(exportedFiles().isEmpty());
}

TEST(DeleteTime, CalendarArithmeticFromTheParts)
{
    struct Case
    {
        const char* item;
        QDateTime now;
        QDateTime expected;
    };
    const QDateTime jan31(QDate(2024, 1, 31), QTime(10, 15, 0), Qt::UTC);
    const Case cases[] = {
        {"0;1;0;0;0", jan31, QDateTime(QDate(2024, 2, 29), QTime(10, 15, 0), Qt::UTC)},
        {"0;0;0;25;90", jan31, jan31.addSecs(26 * 3600 + 30 * 60)},
        {"1;0;0;0;0", jan31, QDateTime(QDate(2025, 1, 31), QTime(10, 15, 0), Qt::UTC)},
        // A part that is no number, and missing parts, count as 0.
        {"0;x;2", jan31, QDateTime(QDate(2024, 2, 2), QTime(10, 15, 0), Qt::UTC)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZorWebService::deleteTimeFrom(QString::fromLatin1(c.item), c.now), c.expected) << c.item;
    EXPECT_FALSE(ZorWebService::deleteTimeFrom(QString(), jan31).isValid());
}

// An Azure job: the files of each conversation are written into the job's folder of the working
// directory, uploaded as blobs named by their file names, removed locally, and only then does
// the recording get its time to live.
class AzureExport : public ExportChain
{
protected:
    void SetUp() override
    {
        ExportChain::SetUp();
        if (HasFatalFailure())
            return;
        m_azurite = std::make_unique<ZorTest::AzuritePeer>();
        QString error;
        ASSERT_TRUE(m_azurite->start(&error)) << error.toStdString();
    }

    void writeAzureJob(const QString& exportItem)
    {
        // One file of authorities for both peers: the recording system's and Azurite's.
        QByteArray authorities;
        for (const QString& path : {QString::fromStdString(fake().caFile()), m_azurite->caFile()})
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            authorities += file.readAll() + '\n';
        }
        const QString caFile = m_dir.filePath(QStringLiteral("authorities.pem"));
        QFile out(caFile);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(authorities);
        out.close();

        JobSetup setup;
        setup.caFile = caFile;
        setup.driveType = QStringLiteral("Azure");
        setup.connection = {{QStringLiteral("AzureBlobEndpoint"), m_azurite->blobEndpoint()}};
        setup.jobConnection = {{QStringLiteral("AzureAccountName"), m_azurite->account()},
                               {QStringLiteral("AzureContainer"), kContainer}};
        setup.jobOptions = {{QStringLiteral("ExportItem"), exportItem},
                            {QStringLiteral("MetadataFormat"), QStringLiteral("Flat")},
                            {QStringLiteral("DeleteRecordingsItem"), QStringLiteral("0;0;1;0;0")}};
        writeConfig(setup);
        // The key comes from the protected side file in the service; here it is set directly.
        m_config.putJobSetting(kJobId, QStringLiteral("Connection/AzureAccountKey"), m_azurite->key());
    }

    QJsonObject blob(const QString& name)
    {
        QJsonObject info;
        QString error;
        EXPECT_TRUE(m_azurite->blobInfo(kContainer, name, &info, &error)) << error.toStdString();
        return info;
    }

    static inline const QString kContainer = QStringLiteral("zor-export");
    std::unique_ptr<ZorTest::AzuritePeer> m_azurite;
};

TEST_F(AzureExport, FilesOfEachConversationBecomeBlobsBeforeTheTimeToLive)
{
    struct Case
    {
        const char* exportItem;
        QStringList suffixes; // the blobs of a conversation
        QStringList absent;   // blobs that must not exist
    };
    const Case cases[] = {
        {"WaveAndMetadata", {".wav", ".xml"}, {}},
        // Only what this conversation wrote: no metadata file of an earlier one.
        {"WaveOnly", {".wav"}, {".xml"}},
        {"MetadataOnly", {".xml"}, {".wav"}},
    };
    ASSERT_TRUE(fake().setScenario(R"({"conversations": 10})"));
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.exportItem);
        fake().clearRequests();
        m_recorder.results.clear();
        m_recorder.errors.clear();
        writeAzureJob(QString::fromLatin1(c.exportItem));
        const QStringList ids{fakeId(index++), fakeId(index++)};
        auto worker = exportWorker(ids);
        ASSERT_TRUE(runToEnd(*worker));
        ASSERT_EQ(m_recorder.results.size(), 2u);
        EXPECT_TRUE(m_recorder.errors.isEmpty()) << m_recorder.errors.join(QLatin1Char('\n')).toStdString();
        for (const QString& id : ids)
        {
            SCOPED_TRACE(id.toStdString());
            const Zor::Vyr::APIExportResult* result = resultOf(id);
            ASSERT_NE(result, nullptr);
            EXPECT_TRUE(result->succeeded) << result->errors.join(QLatin1Char('|')).toStdString();
            EXPECT_TRUE(operationsFor(id).endsWith(QStringLiteral("setTTLforConversation")));
            for (const QString& suffix : c.suffixes)
            {
                const QJsonObject info = blob(id + suffix);
                EXPECT_TRUE(info.value(QStringLiteral("exists")).toBool()) << suffix.toStdString();
                EXPECT_GT(info.value(QStringLiteral("size")).toInteger(), 0) << suffix.toStdString();
            }
            for (const QString& suffix : c.absent)
                EXPECT_FALSE(blob(id + suffix).value(QStringLiteral("exists")).toBool())
                    << suffix.toStdString();
        }
        EXPECT_EQ(requestsOf("setTTLforConversation").size(), 2u);
        // The local copies are gone once uploaded.
        EXPECT_EQ(stagedFiles(), QStringList()) << stagedFiles().join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(AzureExport, FailedUploadIsTriedAgainWithoutTimeToLiveAndLeavesNoLocalFile)
{
    writeAzureJob(QStringLiteral("WaveAndMetadata"));
    // The package takes a while: the storage goes away after the connection, before the upload.
    ASSERT_TRUE(fake().setScenario(R"({"conversations": 5, "exportingCount": 6})"));
    const QString id = fakeId(3);
    auto worker = exportWorker({id, fakeId(4)});
    worker->start();
    ASSERT_TRUE(QTest::qWaitFor([] { return !requestsOf("exportConversation").empty(); }, 60000));
    m_azurite.reset();
    ASSERT_TRUE(waitForEnd(*worker));

    const Zor::Vyr::APIExportResult* result = resultOf(id);
    ASSERT_NE(result, nullptr);
    EXPECT_FALSE(result->succeeded);
    EXPECT_TRUE(result->tryAgain);
    ASSERT_FALSE(result->errors.isEmpty());
    EXPECT_FALSE(result->errors[0].isEmpty());
    EXPECT_TRUE(operationsFor(id).contains(QStringLiteral("download")));
    EXPECT_TRUE(requestsOf("setTTLforConversation").empty());
    // The worker ends after the failed upload; the other id goes back to the search monitor.
    EXPECT_EQ(m_recorder.results.size(), 1u);
    EXPECT_TRUE(std::any_of(m_recorder.errors.begin(), m_recorder.errors.end(),
                            [](const QString& e)
                            { return e.startsWith(QStringLiteral("Failed to upload file")); }))
        << m_recorder.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(stagedFiles(), QStringList()) << stagedFiles().join(QLatin1Char('\n')).toStdString();
}

// A login page in place of the package becomes no blob and gives no time to live; once the
// recording system answers with the package, the conversation goes up.
TEST_F(AzureExport, WebPageInPlaceOfThePackageBecomesNoBlob)
{
    writeAzureJob(QStringLiteral("WaveAndMetadata"));
    ASSERT_TRUE(fake().setScenario(R"({"conversations": 5, "exportingCount": 0, "downloadAnswer": "page"})"));
    const QString id = fakeId(2);
    ASSERT_NO_FATAL_FAILURE(expectWebPageRefused(id, QStringLiteral("text/html")));
    for (const QString& suffix : {QStringLiteral(".wav"), QStringLiteral(".xml")})
        EXPECT_FALSE(blob(id + suffix).value(QStringLiteral("exists")).toBool()) << suffix.toStdString();

    ASSERT_NO_FATAL_FAILURE(expectExportedOnceAnswered(id));
    EXPECT_TRUE(blob(id + QStringLiteral(".wav")).value(QStringLiteral("exists")).toBool());
}

TEST_F(AzureExport, UnreachableStorageStopsTheWorkerBeforeAnyConversation)
{
    writeAzureJob(QStringLiteral("WaveAndMetadata"));
    m_config.putJobSetting(kJobId, QStringLiteral("Connection/AzureAccountKey"),
                           QString::fromLatin1(QByteArray(64, 'w').toBase64()));
    auto worker = exportWorker({fakeId(0)});
    ASSERT_TRUE(runToEnd(*worker));
    EXPECT_TRUE(m_recorder.results.empty());
    EXPECT_TRUE(fake().requests().empty());
    ASSERT_EQ(m_recorder.errors.size(), 1);
    EXPECT_TRUE(m_recorder.errors[0].startsWith(QStringLiteral("Failed to connect to azure: '403 ")))
        << m_recorder.errors[0].toStdString();
    EXPECT_FALSE(m_recorder.errors[0].contains(m_azurite->key()));
}

TEST_F(AzureExport, RunCsvFileGoesUpWholeAfterEachRowAndIsRemovedLocallyWhenTheRunEnds)
{
    writeAzureJob(QStringLiteral("WaveAndMetadata"));
    m_config.putJobSetting(kJobId, QStringLiteral("ExportOptions/MetadataFormat"),
                           QStringLiteral("CsvSingleFile"));
    m_config.putJobSetting(kJobId, QStringLiteral("ExportOptions/Metadata"),
                           QStringLiteral("ConversationID"));
    ASSERT_TRUE(fake().setScenario(R"({"conversations": 5, "exportingCount": 0})"));
    const QStringList ids{fakeId(0), fakeId(1)};
    auto worker = exportWorker(ids);
    ASSERT_TRUE(runToEnd(*worker));
    for (const QString& id : ids)
    {
        const Zor::Vyr::APIExportResult* result = resultOf(id);
        ASSERT_NE(result, nullptr);
        EXPECT_TRUE(result->succeeded) << result->errors.join(QLatin1Char('|')).toStdString();
    }
    // While the run goes on, the file stays for its next rows; the blob holds every row so far.
    const QStringList csv = stagedFiles().filter(QRegularExpression(QStringLiteral("\\.csv$")));
    ASSERT_EQ(csv.size(), 1) << stagedFiles().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(stagedFiles(), csv) << "only the run's csv file stays, with no marker of a missing upload";
    const QJsonObject info = blob(QFileInfo(csv[0]).fileName());
    ASSERT_TRUE(info.value(QStringLiteral("exists")).toBool());
    EXPECT_EQ(info.value(QStringLiteral("size")).toInteger(), QFileInfo(csv[0]).size());

    // The end of the run (what the search monitor calls once CsvActive is cleared).
    QStringList errors;
    Zor::Vyr::DestinationReport report;
    report.errorOccured = [&](const QString& error) { errors.append(error); };
    EXPECT_TRUE(Zor::Vyr::AzureDestination::finishRunCsvFile(csv[0], report));
    EXPECT_FALSE(QFileInfo::exists(csv[0]));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(blob(QFileInfo(csv[0]).fileName()).value(QStringLiteral("exists")).toBool());
}

TEST_F(AzureExport, RunCsvFileWhoseLastUploadFailedIsKeptWhenTheRunEnds)
{
    writeAzureJob(QStringLiteral("WaveAndMetadata"));
    m_config.putJobSetting(kJobId, QStringLiteral("ExportOptions/MetadataFormat"),
                           QStringLiteral("CsvSingleFile"));
    m_config.putJobSetting(kJobId, QStringLiteral("ExportOptions/Metadata"),
                           QStringLiteral("ConversationID"));
    // The package takes a while: the storage goes away after the connection, before the upload.
    ASSERT_TRUE(fake().setScenario(R"({"conversations": 5, "exportingCount": 6})"));
    const QString id = fakeId(3);
    auto worker = exportWorker({id});
    worker->start();
    ASSERT_TRUE(QTest::qWaitFor([] { return !requestsOf("exportConversation").empty(); }, 60000));
    m_azurite.reset();
    ASSERT_TRUE(waitForEnd(*worker));
    const Zor::Vyr::APIExportResult* result = resultOf(id);
    ASSERT_NE(result, nullptr);
    EXPECT_FALSE(result->succeeded);
    EXPECT_TRUE(result->tryAgain);
    EXPECT_TRUE(requestsOf("setTTLforConversation").empty());

    const QStringList csv = stagedFiles().filter(QRegularExpression(QStringLiteral("\\.csv$")));
    ASSERT_EQ(csv.size(), 1) << stagedFiles().join(QLatin1Char('\n')).toStdString();
    Zor::Vyr::DestinationReport report;
    EXPECT_FALSE(Zor::Vyr::AzureDestination::finishRunCsvFile(csv[0], report));
    QFile file(csv[0]);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the rows the blob lacks are kept";
    EXPECT_TRUE(file.readAll().contains(id.toUtf8()));
}

// A network-share job: each conversation's files are staged in the job's folder of the working
// directory, copied to the share when complete, and only then does the recording get its time
// to live.
class ShareExport : public ExportChain
{
protected:
    void SetUp() override
    {
        ExportChain::SetUp();
        if (HasFatalFailure())
            return;
        QString error;
        ASSERT_TRUE(m_samba.start(&error)) << error.toStdString();
    }

    // A job on the share "share" of the peer, with `options` on top of a wave-and-flat job.
    void writeShareJob(const QString& share, std::vector<std::pair<QString, QString>> options = {},
                       bool exportChat = false)
    {
        JobSetup setup;
        setup.driveType = QStringLiteral("Share");
        setup.exportChat = exportChat;
        setup.exportPath = QStringLiteral("\\\\127.0.0.1\\%1\\calls").arg(share);
        setup.connection = {{QStringLiteral("SharePort"), QString::number(m_samba.port())}};
        setup.jobConnection = {{QStringLiteral("ShareServer"), QStringLiteral("127.0.0.1")},
                               {QStringLiteral("ShareName"), share},
                               {QStringLiteral("ShareUsername"), m_samba.user()}};
        setExportOptions(setup, options);
        writeConfig(setup);
        // The password comes from the protected side file in the service; here it is set directly.
        m_config.putJobSetting(kJobId, QStringLiteral("Connection/ProxyPassword"), m_samba.password());
    }

    // A connection of the test's own to the share, to look at what arrived.
    std::unique_ptr<Zor::Vyr::ShareConnector> peek(const QString& share = QStringLiteral("export")) const
    {
        Zor::Vyr::ShareLogin login;
        login.server = QStringLiteral("127.0.0.1");
        login.share = share;
        login.user = m_samba.user();
        login.password = m_samba.password();
        login.port = m_samba.port();
        auto connector = std::make_unique<Zor::Vyr::ShareConnector>(login);
        QString error;
        EXPECT_TRUE(connector->connect(&error)) << error.toStdString();
        return connector;
    }

    static QByteArray readShareFile(Zor::Vyr::ShareConnector& share, const QString& path)
    {
        QByteArray data;
        QString error;
        EXPECT_TRUE(share.readFile(path, &data, &error)) << path.toStdString() << ": " << error.toStdString();
        return data;
    }

    // XML well-formedness through xmllint, on a local copy.
    void expectWellFormedXml(const QByteArray& content, const QString& name)
    {
        const QString copy = m_dir.filePath(QStringLiteral("copy-") + name);
        QFile file(copy);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        std::string output;
        EXPECT_EQ(ZorTest::runProgram({"xmllint", "--noout", copy.toStdString()}, output), 0) << output;
        QFile::remove(copy);
    }

    ZorTest::SambaPeer m_samba;
};

TEST_F(ShareExport, ConversationsArriveOnTheShareBeforeTheirTimeToLive)
{
    ASSERT_TRUE(
        fake().setScenario(R"({"conversations": 5, "exportingCount": 0, "kinds": ["phone", "chat"]})"));
    writeShareJob(QStringLiteral("export"), {{QStringLiteral("SubDirectory"), QStringLiteral("Y")}}, true);
    const QString phone = fakeId(0);
    const QString chat = fakeId(1);
    auto worker = exportWorker({phone, chat});
    ASSERT_TRUE(runToEnd(*worker));
    EXPECT_TRUE(m_recorder.errors.isEmpty()) << m_recorder.errors.join(QLatin1Char('\n')).toStdString();
    for (const QString& id : {phone, chat})
    {
        SCOPED_TRACE(id.toStdString());
        const Zor::Vyr::APIExportResult* result = resultOf(id);
        ASSERT_NE(result, nullptr);
        EXPECT_TRUE(result->succeeded) << result->errors.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(operationsFor(id).endsWith(QStringLiteral("setTTLforConversation")));
    }
    EXPECT_EQ(requestsOf("setTTLforConversation").size(), 2u);

    // The date folder was made on the share; the files are there and nowhere else.
    auto share = peek();
    QStringList years;
    QString error;
    ASSERT_TRUE(share->listFolder(QStringLiteral("\\\\127.0.0.1\\export\\calls"), &years, &error))
        << error.toStdString();
    ASSERT_EQ(years.size(), 1) << years.join(QLatin1Char(' ')).toStdString();
    const QString folder = QStringLiteral("\\\\127.0.0.1\\export\\calls\\") + years[0] + QLatin1Char('\\');
    QStringList files;
    ASSERT_TRUE(share->listFolder(folder, &files, &error)) << error.toStdString();
    files.sort();
    QStringList expected{phone + ".wav", phone + ".xml", chat + ".chat.xml"};
    expected.sort();
    EXPECT_EQ(files, expected);
    const QByteArray wave = readShareFile(*share, folder + phone + ".wav");
    EXPECT_TRUE(wave.startsWith("RIFF")) << "the package whole on the share";
    EXPECT_GT(wave.size(), 44);
    expectWellFormedXml(readShareFile(*share, folder + phone + ".xml"), phone + ".xml");
    // The chat's messages moved from its wave file into its metadata file, on the share.
    const QByteArray chatXml = readShareFile(*share, folder + chat + ".chat.xml");
    expectWellFormedXml(chatXml, chat + ".chat.xml");
    EXPECT_TRUE(chatXml.contains("My order did not arrive.")) << chatXml.toStdString();

    EXPECT_EQ(stagedFiles(), QStringList()) << stagedFiles().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath(QStringLiteral("export"))));
}

TEST_F(ShareExport, RunCsvFileOnTheShareGetsOneHeaderAndOneRowPerConversation)
{
    ASSERT_TRUE(fake().setScenario(R"({"conversations": 5, "exportingCount": 0})"));
    writeShareJob(QStringLiteral("export"),
                  {{QStringLiteral("MetadataFormat"), QStringLiteral("CsvSingleFile")},
                   {QStringLiteral("CsvFileName"), QStringLiteral("\\\\127.0.0.1\\export\\csv\\run.csv")}});
    m_config.putJobSetting(kJobId, QStringLiteral("ExportOptions/Metadata"),
                           QStringLiteral("ConversationID"));
    const QStringList ids{fakeId(0), fakeId(1), fakeId(2)};
    auto worker = exportWorker(ids.mid(0, 2));
    ASSERT_TRUE(runToEnd(*worker));

    auto share = peek();
    QStringList files;
    QString error;
    ASSERT_TRUE(share->listFolder(QStringLiteral("\\\\127.0.0.1\\export\\csv"), &files, &error))
        << error.toStdString();
    ASSERT_EQ(files.size(), 1) << files.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(files[0].startsWith(QStringLiteral("run_")) && files[0].endsWith(QStringLiteral(".csv")))
        << files[0].toStdString();
    const QString csv = QStringLiteral("\\\\127.0.0.1\\export\\csv\\") + files[0];

    // The next worker of the same run goes on with the run's file.
    m_config.putJobSetting(kJobId, QStringLiteral("ExportOptions/CsvActive"), true);
    m_config.putJobSetting(kJobId, QStringLiteral("ExportOptions/CsvFileActive"), csv);
    auto next = exportWorker(ids.mid(2));
    ASSERT_TRUE(runToEnd(*next));
    for (const QString& id : ids)
    {
        const Zor::Vyr::APIExportResult* result = resultOf(id);
        ASSERT_NE(result, nullptr);
        EXPECT_TRUE(result->succeeded) << result->errors.join(QLatin1Char('|')).toStdString();
    }

    const QList<QByteArray> lines = readShareFile(*share, csv).split('\n');
    ASSERT_EQ(lines.size(), 5) << "a header, three rows and the end of the last line";
    EXPECT_TRUE(lines[4].isEmpty());
    EXPECT_FALSE(lines[0].contains(ids[0].toUtf8())) << "the header comes first: " << lines[0].toStdString();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(lines[i + 1], ids[i].toUtf8() + '\r');
    // The media went to the share as well; nothing stays staged.
    QStringList media;
    ASSERT_TRUE(share->listFolder(QStringLiteral("\\\\127.0.0.1\\export\\calls"), &media, &error));
    EXPECT_EQ(media.filter(QStringLiteral(".wav")).size(), 3) << media.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(stagedFiles(), QStringList()) << stagedFiles().join(QLatin1Char('\n')).toStdString();
}

// A login page without a type in place of the package never reaches the share and gives no time
// to live; once the recording system answers with the package, the conversation arrives.
TEST_F(ShareExport, WebPageInPlaceOfThePackageNeverReachesTheShare)
{
    ASSERT_TRUE(
        fake().setScenario(R"({"conversations": 5, "exportingCount": 0, "downloadAnswer": "untypedPage"})"));
    writeShareJob(QStringLiteral("export"));
    const QString id = fakeId(3);
    ASSERT_NO_FATAL_FAILURE(expectWebPageRefused(id, QStringLiteral("it begins with <html")));
    auto share = peek();
    QStringList files;
    QString error;
    share->listFolder(QStringLiteral("\\\\127.0.0.1\\export\\calls"), &files, &error);
    EXPECT_TRUE(files.filter(id).isEmpty()) << files.join(QLatin1Char(' ')).toStdString();

    ASSERT_NO_FATAL_FAILURE(expectExportedOnceAnswered(id));
    EXPECT_TRUE(
        readShareFile(*share, QStringLiteral("\\\\127.0.0.1\\export\\calls\\") + id + QStringLiteral(".wav"))
            .startsWith("RIFF"));
}

TEST_F(ShareExport, ShareThatRefusesTheLoginStopsTheWorkerBeforeAnyConversation)
{
    writeShareJob(QStringLiteral("export"));
    m_config.putJobSetting(kJobId, QStringLiteral("Connection/ProxyPassword"), QStringLiteral("wrong"));
    auto worker = exportWorker({fakeId(0), fakeId(1)});
    ASSERT_TRUE(runToEnd(*worker));
    // The ids go back to the search monitor untouched.
    EXPECT_TRUE(m_recorder.results.empty());
    EXPECT_EQ(m_recorder.finishedProcessing, 1);
    EXPECT_TRUE(fake().requests().empty()) << "nothing exported, no time to live";
    ASSERT_EQ(m_recorder.errors.size(), 1) << m_recorder.errors.join(QLatin1Char('\n')).toStdString();
    const QString prefix =
        QStringLiteral("Failed to connect to server '\\\\127.0.0.1\\export' with user '%1': ")
            .arg(m_samba.user());
    EXPECT_TRUE(m_recorder.errors[0].startsWith(prefix)) << m_recorder.errors[0].toStdString();
    EXPECT_GT(m_recorder.errors[0].size(), prefix.size());
    EXPECT_FALSE(m_recorder.errors[0].contains(m_samba.password()));
    EXPECT_EQ(stagedFiles(), QStringList());
}

TEST_F(ShareExport, FilesTheShareDoesNotTakeAreTriedAgainWithoutTimeToLive)
{
    // A share the login can read but not write: the conversation is complete only locally.
    QFile marker(m_samba.readonlyFolder() + QStringLiteral("/README"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    ASSERT_TRUE(fake().setScenario(R"({"conversations": 5, "exportingCount": 0})"));
    writeShareJob(QStringLiteral("readonly"));
    const QString id = fakeId(0);
    auto worker = exportWorker({id, fakeId(1)});
    ASSERT_TRUE(runToEnd(*worker));

    const Zor::Vyr::APIExportResult* result = resultOf(id);
    ASSERT_NE(result, nullptr);
    EXPECT_FALSE(result->succeeded);
    EXPECT_TRUE(result->tryAgain);
    ASSERT_FALSE(result->errors.isEmpty());
    EXPECT_TRUE(
        result->errors[0].startsWith(QStringLiteral("Failed to copy file '\\\\127.0.0.1\\readonly\\calls\\")))
        << result->errors[0].toStdString();
    EXPECT_TRUE(operationsFor(id).contains(QStringLiteral("download")));
    EXPECT_TRUE(requestsOf("setTTLforConversation").empty());
    // The worker ends after the failed copy; the other id goes back to the search monitor.
    EXPECT_EQ(m_recorder.results.size(), 1u);
    // The recording is exported again later: its staged copies are not kept.
    EXPECT_EQ(stagedFiles(), QStringList()) << stagedFiles().join(QLatin1Char('\n')).toStdString();
    QStringList files;
    QString error;
    auto share = peek(QStringLiteral("readonly"));
    ASSERT_TRUE(share->listFolder(QStringLiteral("\\\\127.0.0.1\\readonly"), &files, &error));
    EXPECT_EQ(files, QStringList{QStringLiteral("README")});
}

} // namespace

#include "moc_FakeReplayClient.cpp"
