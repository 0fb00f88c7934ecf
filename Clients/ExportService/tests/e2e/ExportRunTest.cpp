// The export service end to end: the real Zor.Ferrow program in a scratch data folder with a
// generated job configuration, against the fake recording system on a loopback port. One run of a
// job finds every conversation, stores it and hands it to an export worker once; runs killed at
// random moments and restarted leave a sound database, a readable configuration and every
// conversation handled.
//
// A conversation counts as handled when it is exported or has its error row (a failed export that
// is tried again).

#include "E2eSupport.h"
#include "ServiceTestSupport.h"
#include "SoapTestPeers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <set>

using E2eTest::sql;
using E2eTest::waitDraining;
using ServiceTest::Service;

namespace
{

const QString kJob = QStringLiteral("6a7b8c9d-0e1f-4a2b-8c3d-4e5f6a7b8c9d");
constexpr int s_nConversations = 250;
// A whole run (count, five pages, five export batches with the pauses after failed batches)
// takes about fifteen seconds; the bound allows for a loaded machine.
constexpr int s_nRunTimeoutMs = 240000;

class ExportRun : public ::testing::Test, protected E2eTest::JobRun
{
protected:
    ExportRun() : JobRun(kJob) {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startRecordingSystem(phoneCalls(s_nConversations)));
        // Short pauses after failed attempts; the run stops (for an hour) after five in a row,
        // which is one failed batch of each of the five.
        ASSERT_TRUE(m_machine.writeInPlace(QStringLiteral("Zor.Ferrow.ini"), E2eTest::quickRetries(5)));
        ASSERT_TRUE(m_machine.writeInPlace(
            QStringLiteral("Config.xml"),
            jobConfiguration({.name = QStringLiteral("End to end"), .processingListSize = 50})));
    }

    // The ids the fake recording system answered in its pages.
    QSet<QString> servedIds() const
    {
        QSet<QString> ids;
        static const QRegularExpression element(
            QStringLiteral("<conversationId>([0-9a-f-]{36})</conversationId>"));
        for (const ZorTest::CapturedRequest& request : m_recordingSystem.requests())
        {
            if (request.operation != "searchConversations")
                continue;
            const QString response = QString::fromStdString(ZorTest::readFile(request.responseFile));
            for (auto match = element.globalMatch(response); match.hasNext();)
                ids.insert(match.next().captured(1));
        }
        return ids;
    }

    // The ids of the failed exports, in the order they failed.
    QStringList failedInOrder() const
    {
        QStringList ids;
        static const QRegularExpression id(QStringLiteral("'([0-9a-f-]{36})'"));
        const QStringList errors =
            sql(database(), QStringLiteral("SELECT ErrorMessage FROM ErrorMessages WHERE ErrorMessage LIKE "
                                           "'Failed to export conversation%' ORDER BY rowid;"))
                .split(QLatin1Char('\n'));
        for (const QString& error : errors)
        {
            const QRegularExpressionMatch match = id.match(error);
            if (match.hasMatch())
                ids.append(match.captured(1));
        }
        return ids;
    }

    // How often each stored id was handled: exported, or failed with its error row.
    std::map<QString, int> handled() const
    {
        std::map<QString, int> times;
        const QStringList rows =
            sql(database(), QStringLiteral("SELECT ConversationID, Exported FROM SearchResult;"))
                .split(QLatin1Char('\n'));
        for (const QString& row : rows)
        {
            const QStringList fields = row.split(QLatin1Char('|'));
            if (fields.size() == 2)
                times[fields[0]] = fields[1] == QLatin1String("1") ? 1 : 0;
        }
        static const QRegularExpression id(QStringLiteral("'([0-9a-f-]{36})'"));
        const QStringList errors =
            sql(database(), QStringLiteral("SELECT ErrorMessage FROM ErrorMessages WHERE ErrorMessage LIKE "
                                           "'Failed to export conversation%';"))
                .split(QLatin1Char('\n'));
        for (const QString& error : errors)
        {
            const QRegularExpressionMatch match = id.match(error);
            if (match.hasMatch())
                ++times[match.captured(1)];
        }
        return times;
    }

    void expectSoundState()
    {
        EXPECT_EQ(sql(database(), QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok"));
        EXPECT_EQ(number(QStringLiteral("SELECT count(*) FROM SearchResult WHERE Exported = 2;")), 0)
            << "no row stays in work";
        expectConfigurationParses();
    }
};

} // namespace

TEST_F(ExportRun, OneRunFindsStoresAndHandsEveryConversationToExportOnce)
{
    Service service(m_machine);
    ASSERT_TRUE(service.start());
    ASSERT_TRUE(waitDraining(
        service, [&] { return runEnded(0); }, s_nRunTimeoutMs))
        << service.outputText();
    service.signal(SIGTERM);
    EXPECT_TRUE(service.finish()) << service.outputText();

    // The search: one count, then the five pages of fifty.
    int counts = 0;
    std::multiset<int> offsets;
    static const QRegularExpression offset(QStringLiteral("<resultOffset>(\\d+)</resultOffset>"));
    static const QRegularExpression countOnly(QStringLiteral("<onlyGetCount>true</onlyGetCount>"));
    for (const ZorTest::CapturedRequest& request : m_recordingSystem.requests())
    {
        if (request.operation != "searchConversations")
            continue;
        const QString body = QString::fromStdString(request.body);
        // The export's lookup of one conversation by its id is no page of the search.
        if (body.contains(QLatin1String("itemIDCompare")))
            continue;
        if (countOnly.match(body).hasMatch())
            ++counts;
        else
            offsets.insert(offset.match(body).captured(1).toInt());
    }
    EXPECT_EQ(counts, 1);
    EXPECT_EQ(offsets, (std::multiset<int>{0, 50, 100, 150, 200}));

    const QSet<QString> served = servedIds();
    EXPECT_EQ(served.size(), s_nConversations);
    const std::map<QString, int> times = handled();
    EXPECT_EQ(times.size(), static_cast<size_t>(s_nConversations));
    for (const auto& [id, count] : times)
    {
        EXPECT_TRUE(served.contains(id)) << id.toStdString() << " was never served";
        EXPECT_GE(count, 1) << id.toStdString() << " was never handled";
    }
    // Each conversation is exported once; one that failed with "try again" is taken again only
    // after every conversation had its first attempt.
    const int exported = number(QStringLiteral("SELECT count(*) FROM SearchResult WHERE Exported = 1;"));
    const int firstAttemptsFailed = s_nConversations - exported;
    const QStringList failed = failedInOrder();
    ASSERT_GE(failed.size(), firstAttemptsFailed);
    const QSet<QString> firstFailures(failed.begin(), failed.begin() + firstAttemptsFailed);
    EXPECT_EQ(firstFailures.size(), firstAttemptsFailed) << "a conversation was tried again too early";
    for (const auto& [id, count] : times)
    {
        if (count > 1)
        {
            EXPECT_TRUE(firstFailures.contains(id)) << id.toStdString() << " exported more than once";
        }
    }
    EXPECT_EQ(number(QStringLiteral("SELECT CollectCount FROM Statistics;")), s_nConversations);
    EXPECT_EQ(number(QStringLiteral("SELECT SearchActive FROM DBInfo;")), 0);
    expectSoundState();
    // The service recorded the job's reset in the configuration it was given.
    QFile config(m_machine.dataPath(QStringLiteral("Config.xml")));
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    static const QRegularExpression resetted(QStringLiteral("ResetMode\\s*=\\s*\"Resetted\""));
    EXPECT_TRUE(resetted.match(QString::fromUtf8(config.readAll())).hasMatch());
}

namespace
{

QString fakeConversationId(int index)
{
    return QString::fromStdString(ZorTest::fakeConversationId(index));
}

// A job of a few conversations with a time to live, exported through faults injected into the
// program (killed in a download, a file size limit) and into the fake (503 answers); afterwards
// every conversation is exported whole, and no recording got its time to live before.
class ExportFaults : public ::testing::Test, protected E2eTest::JobRun
{
protected:
    static constexpr int s_nConversations = 8;

    ExportFaults() : JobRun(kJob) {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startRecordingSystem(scenario()));
        ASSERT_TRUE(m_machine.writeInPlace(QStringLiteral("Zor.Ferrow.ini"), E2eTest::quickRetries(3)));
        ASSERT_TRUE(m_machine.writeInPlace(
            QStringLiteral("Config.xml"),
            jobConfiguration({.name = QStringLiteral("Faults"),
                              .moreOptions = QStringLiteral(" DeleteRecordingsItem=\"0;0;30;0;0\"")})));
    }

    static std::string scenario(const QString& extra = QString())
    {
        return QStringLiteral(R"({"conversations": %1, "kinds": ["phone"], "exportingCount": 1%2})")
            .arg(s_nConversations)
            .arg(extra.isEmpty() ? QString() : QStringLiteral(", ") + extra)
            .toStdString();
    }

    // Runs the service until its run has ended (done, or stopped after failures), then stops it.
    void runToEnd(const std::function<void(Service&)>& prepare = {})
    {
        const int stoppedBefore = stoppedRuns();
        Service service(m_machine);
        if (prepare)
            prepare(service);
        ASSERT_TRUE(service.start());
        ASSERT_TRUE(waitDraining(
            service, [&] { return runEnded(stoppedBefore); }, s_nRunTimeoutMs))
            << service.outputText();
        service.signal(SIGTERM);
        EXPECT_TRUE(service.finish()) << service.outputText();
    }

    // The conversations whose recordings were given a time to live, in order.
    QStringList timeToLiveIds() const
    {
        QStringList ids;
        static const QRegularExpression id(
            QStringLiteral("<conversationId>([0-9a-f-]{36})</conversationId>"));
        for (const ZorTest::CapturedRequest& request : m_recordingSystem.requests())
            if (request.operation == "setTTLforConversation")
                ids.append(id.match(QString::fromStdString(request.body)).captured(1));
        return ids;
    }

    // The files of the export folder, by name.
    QStringList files() const
    {
        return QDir(exportFolder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    QSet<QString> exportedIds() const
    {
        const QStringList rows =
            sql(database(), QStringLiteral("SELECT ConversationID FROM SearchResult WHERE Exported = 1;"))
                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return QSet<QString>(rows.begin(), rows.end());
    }

    // Every conversation exported with its wave (as long as the fake sent it) and metadata file,
    // its time to live set only once its files were whole; no temporary file of ours is left
    // under a final name.
    void expectAllExportedWhole()
    {
        EXPECT_EQ(exportedIds().size(), static_cast<qsizetype>(s_nConversations));
        const QStringList timeToLive = timeToLiveIds();
        const QSet<QString> withTimeToLive(timeToLive.begin(), timeToLive.end());
        for (int i = 0; i < s_nConversations; ++i)
        {
            const QString id = fakeConversationId(i);
            SCOPED_TRACE(id.toStdString());
            EXPECT_TRUE(exportedIds().contains(id));
            EXPECT_TRUE(withTimeToLive.contains(id));
            std::string output;
            EXPECT_EQ(ZorTest::runProgram(
                          {ZorTest::systemPython(), "-c",
                           "import sys, wave; w = wave.open(sys.argv[1]); "
                           "assert w.getnframes() > 0",
                           (exportFolder() + QLatin1Char('/') + id + QStringLiteral(".wav")).toStdString()},
                          output),
                      0)
                << output;
            EXPECT_EQ(ZorTest::runProgram(
                          {"xmllint", "--noout",
                           (exportFolder() + QLatin1Char('/') + id + QStringLiteral(".xml")).toStdString()},
                          output),
                      0)
                << output;
        }
        EXPECT_EQ(sql(database(), QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok"));
    }
};

TEST_F(ExportFaults, KilledInTheMiddleOfDownloadsLeavesNoPartialFileAndLosesNoConversation)
{
    // Every package stalls after half its bytes: the program is killed while downloads run.
    ASSERT_TRUE(m_recordingSystem.setScenario(scenario(QStringLiteral(R"("downloadStallMs": 600000)"))));
    {
        Service service(m_machine);
        ASSERT_TRUE(service.start());
        auto downloads = [&]
        {
            const std::vector<ZorTest::CapturedRequest> requests = m_recordingSystem.requests();
            return std::count_if(requests.begin(), requests.end(),
                                 [](const ZorTest::CapturedRequest& r) { return r.operation == "download"; });
        };
        ASSERT_TRUE(waitDraining(
            service, [&] { return downloads() >= 2; }, s_nRunTimeoutMs))
            << service.outputText();
        service.signal(SIGKILL);
        service.finish();
    }
    for (const QString& file : files())
        EXPECT_FALSE(file.endsWith(QLatin1String(".wav")) || file.endsWith(QLatin1String(".xml")))
            << file.toStdString() << " is under a final name";
    EXPECT_TRUE(timeToLiveIds().isEmpty()) << timeToLiveIds().join(QLatin1Char(' ')).toStdString();
    // The killed downloads left their temporary files ...
    auto leftovers = [&] { return files().filter(QStringLiteral(".zor-download-")); };
    EXPECT_FALSE(leftovers().isEmpty()) << files().join(QLatin1Char(' ')).toStdString();

    ASSERT_TRUE(m_recordingSystem.setScenario(scenario()));
    runToEnd();
    expectAllExportedWhole();
    // ... which the next run's downloads into that folder take away.
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();
}

TEST_F(ExportFaults, FullDiskAndServerErrorsGiveNoTimeToLiveUntilTheExportIsWhole)
{
    // Three packages larger than the file size the program may write: their downloads fail with
    // a full disk (EFBIG) while the others are exported.
    const QStringList large{fakeConversationId(1), fakeConversationId(4), fakeConversationId(6)};
    QStringList sizes;
    for (const QString& id : large)
        sizes.append(QStringLiteral("\"%1\": 200").arg(id)); // 3.2 MB each
    ASSERT_TRUE(m_recordingSystem.setScenario(
        scenario(QStringLiteral(R"("packageSeconds": {%1})").arg(sizes.join(QLatin1Char(','))))));
    runToEnd(
        [](Service& service)
        {
            service.setChildProcessModifier(
                []
                {
                    ::signal(SIGXFSZ, SIG_IGN);
                    const rlimit limit{2 * 1024 * 1024, 2 * 1024 * 1024};
                    ::setrlimit(RLIMIT_FSIZE, &limit);
                });
        });
    const QSet<QString> exported = exportedIds();
    for (const QString& id : large)
    {
        SCOPED_TRACE(id.toStdString());
        EXPECT_FALSE(exported.contains(id));
        EXPECT_FALSE(timeToLiveIds().contains(id));
        EXPECT_FALSE(QFileInfo::exists(exportFolder() + QLatin1Char('/') + id + QStringLiteral(".wav")));
        EXPECT_FALSE(QFileInfo::exists(exportFolder() + QLatin1Char('/') + id + QStringLiteral(".xml")));
    }
    EXPECT_EQ(exported.size(), static_cast<qsizetype>(s_nConversations - large.size()));

    // The server answers every package download with 503: nothing more is exported, and no time
    // to live is set.
    const int timeToLiveBefore = static_cast<int>(timeToLiveIds().size());
    ASSERT_TRUE(m_recordingSystem.setScenario(scenario(QStringLiteral(R"("downloadStatus": 503)"))));
    runToEnd();
    EXPECT_EQ(timeToLiveIds().size(), timeToLiveBefore);
    EXPECT_EQ(exportedIds().size(), static_cast<qsizetype>(s_nConversations - large.size()));
    for (const QString& id : large)
        EXPECT_FALSE(QFileInfo::exists(exportFolder() + QLatin1Char('/') + id + QStringLiteral(".wav")));

    // With room and a working server the rest is exported.
    ASSERT_TRUE(m_recordingSystem.setScenario(scenario()));
    runToEnd();
    expectAllExportedWhole();
}

} // namespace
