// The export service end to end: the real Zor.Ferrow program in a scratch data folder with a
// generated job configuration, against the fake recording system on a loopback port. One run of a
// job finds every conversation, stores it and hands it to an export worker once; runs killed at
// random moments and restarted leave a sound database, a readable configuration and every
// conversation handled.
//
// Until the per-conversation export chain exists, an export worker reports each conversation as
// failed with "try again" (one error row per conversation): a conversation counts as handled when
// it is exported or has its error row. Once conversations are exported, the same checks hold
// with rows marked exported instead.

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

#include <fstream>
#include <functional>
#include <map>
#include <set>

using ServiceTest::Machine;
using ServiceTest::Service;

namespace
{

const QString kJob = QStringLiteral("6a7b8c9d-0e1f-4a2b-8c3d-4e5f6a7b8c9d");
constexpr int s_nConversations = 250;
// A whole run (count, five pages, five export batches with the pauses after failed batches)
// takes about fifteen seconds; the bound allows for a loaded machine.
constexpr int s_nRunTimeoutMs = 240000;

// Runs the SQL on the job database with the sqlite3 shell; empty on failure (reported unless
// `quiet`: a file the service is still setting up lacks columns for a moment).
QString sql(const QString& file, const QString& statement, bool quiet = false)
{
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    EXPECT_FALSE(shell.isEmpty()) << "the sqlite3 shell is not installed (package sqlite3)";
    QProcess process;
    process.start(shell, {QStringLiteral("-batch"), QStringLiteral("-cmd"), QStringLiteral(".timeout 10000"),
                          file, statement});
    if (!process.waitForFinished(60000))
    {
        ADD_FAILURE() << "sqlite3 did not finish";
        process.kill();
        process.waitForFinished(5000);
        return {};
    }
    if (quiet && process.exitCode() != 0)
        return {};
    EXPECT_EQ(process.exitCode(), 0) << statement.toStdString() << ": "
                                     << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Waits for the condition while reading the service's output, so that its console never blocks
// on a full pipe; false after the limit.
bool waitDraining(Service& service, const std::function<bool()>& condition, int timeout)
{
    const QDeadlineTimer deadline(timeout);
    while (!condition())
    {
        if (deadline.hasExpired())
            return false;
        if (!service.waitForLines(QStringLiteral("\x01"), 1, 250))
            QThread::msleep(50);
    }
    return true;
}

class ExportRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(m_recordingSystem.start(
            QStringLiteral(R"({"conversations": %1, "kinds": ["phone"], "exportingCount": 0})")
                .arg(s_nConversations)
                .toStdString(),
            error))
            << error;
        ASSERT_TRUE(m_machine.writeInPlace(QStringLiteral("Languages.xml"),
                                           ServiceTest::readDataFile(QStringLiteral("Languages.xml"))));
        // Short pauses after failed attempts; the run stops (for an hour) after five in a row,
        // which is one failed batch of each of the five.
        ASSERT_TRUE(m_machine.writeInPlace(QStringLiteral("Zor.Ferrow.ini"),
                                           "[SearchMonitor]\nRetryDelay=1\nRetryDelayMax=3600\n"
                                           "MaxConsecutiveFailures=5\nConversationDeadline=120\n"));
        ASSERT_TRUE(m_machine.writeInPlace(QStringLiteral("Config.xml"), configuration()));
    }

    QByteArray configuration() const
    {
        return QStringLiteral(
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configuration>\n"
                   "\t<ExportOptions Loglevel=\"INFO\" LanguageCode=\"en_US\"/>\n"
                   "\t<Connection Server=\"localhost\" Port=\"%1\" TlsCaFile=\"%2\" PollInterval=\"1\" "
                   "ParallelProcessings=\"2\" ProcessingListSize=\"50\" ReceiveTimeout=\"30\" "
                   "SendTimeout=\"30\"/>\n"
                   "\t<Jobs>\n"
                   "\t\t<Job JobName=\"End to end\" JobID=\"%3\" Status=\"Activate\" DriveType=\"Local\">\n"
                   "\t\t\t<ExportOptions ExportPath=\"%4\" ScheduleOccur=\"Immediately\" ResetMode=\"None\" "
                   "ExportFormat=\"Wave\" ExportItem=\"WaveAndMetadata\" MetadataFormat=\"Flat\"/>\n"
                   "\t\t\t<SearchItems/>\n"
                   "\t\t</Job>\n\t</Jobs>\n</Configuration>\n")
            .arg(m_recordingSystem.port())
            .arg(QString::fromStdString(m_recordingSystem.caFile()), kJob,
                 m_machine.dataPath(QStringLiteral("export")))
            .toUtf8();
    }

    QString database() const { return m_machine.dataPath(kJob + QStringLiteral(".sqlite")); }
    int number(const QString& statement, bool quiet = false) const
    {
        return sql(database(), statement, quiet).toInt();
    }

    // Runs that were stopped after failed attempts in a row.
    int stoppedRuns() const
    {
        if (!QFileInfo::exists(database()))
            return 0;
        return number(QStringLiteral(
                          "SELECT count(*) FROM ErrorMessages WHERE ErrorMessage LIKE 'Run stopped after%';"),
                      true);
    }
    // The run has nothing left to do: everything exported, or one more run stopped after failed
    // attempts.
    bool runEnded(int stoppedBefore) const
    {
        if (!QFileInfo::exists(database()))
            return false;
        return number(QStringLiteral("SELECT SingleFinished FROM DBInfo;"), true) == 1 ||
               stoppedRuns() > stoppedBefore;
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
        std::string output;
        EXPECT_EQ(ZorTest::runProgram(
                      {"xmllint", "--noout", m_machine.dataPath(QStringLiteral("Config.xml")).toStdString()},
                      output),
                  0)
            << output;
    }

    ZorTest::FakeRecordingSystem m_recordingSystem;
    Machine m_machine;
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

TEST_F(ExportRun, RunsKilledAtRandomMomentsLeaveEveryConversationHandledAndTheFilesSound)
{
    // Kills spread over the whole life of a run: start-up, search, export, the pauses.
    constexpr int s_nKills = 20;
    QRandomGenerator random(static_cast<quint32>(QDateTime::currentMSecsSinceEpoch()));
    for (int run = 0; run < s_nKills; ++run)
    {
        Service service(m_machine);
        ASSERT_TRUE(service.start());
        const int delay = static_cast<int>(random.bounded(100, 3000));
        SCOPED_TRACE(QStringLiteral("run %1 killed after %2 ms").arg(run).arg(delay).toStdString());
        waitDraining(
            service, [] { return false; }, delay);
        service.signal(SIGKILL);
        service.finish();
        if (QFileInfo::exists(database()))
        {
            EXPECT_EQ(sql(database(), QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok"));
        }
    }

    // The last run goes to its end.
    const int stoppedBefore = stoppedRuns();
    Service service(m_machine);
    ASSERT_TRUE(service.start());
    ASSERT_TRUE(waitDraining(
        service, [&] { return runEnded(stoppedBefore); }, s_nRunTimeoutMs))
        << service.outputText();
    service.signal(SIGTERM);
    EXPECT_TRUE(service.finish()) << service.outputText();

    const QSet<QString> served = servedIds();
    EXPECT_EQ(served.size(), s_nConversations);
    const std::map<QString, int> times = handled();
    EXPECT_EQ(times.size(), static_cast<size_t>(s_nConversations));
    for (const auto& [id, count] : times)
    {
        EXPECT_TRUE(served.contains(id)) << id.toStdString();
        EXPECT_GE(count, 1) << id.toStdString() << " was never handled";
    }
    expectSoundState();
}
