// Crash safety of the export service: the real Zor.Ferrow program, killed with SIGKILL at random
// moments of twenty runs (start-up, search, exports in flight, pauses) and started again, against
// the fake recording system. Afterwards every conversation is exported with its files, the database
// is sound with no row left in work, the configuration file parses, a conversation was exported
// more than once only when it was in work at one of the kills, and the statistics count each
// conversation's work once. A job with flat metadata files and one whose metadata go to a single
// CSV file: that file is the run's only one and holds each conversation's row once.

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

#include <csignal>
#include <functional>
#include <map>

using E2eTest::sql;
using E2eTest::waitDraining;
using ServiceTest::Service;

namespace
{

const QString kCrashJob = QStringLiteral("0c1d2e3f-4a5b-4c6d-8e7f-a0b1c2d3e4f5");
constexpr int s_nCrashConversations = 250;
constexpr int s_nKills = 20;
// A whole run takes a few seconds; the bound allows for a loaded machine under a sanitizer.
constexpr int s_nCrashRunTimeoutMs = 240000;

QSet<QString> lines(const QString& text)
{
    const QStringList list = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return QSet<QString>(list.begin(), list.end());
}

// The job's MetadataFormat.
class CrashSafety : public ::testing::TestWithParam<const char*>, protected E2eTest::JobRun
{
protected:
    CrashSafety() : JobRun(kCrashJob) {}

    void SetUp() override
    {
        // Each package is answered a little late: a whole export outlasts the window of the
        // random kills below, however fast the service is.
        ASSERT_NO_FATAL_FAILURE(
            startRecordingSystem(phoneCalls(s_nCrashConversations, R"(, "downloadDelayMs": 20)")));
        ASSERT_TRUE(m_machine.writeInPlace(QStringLiteral("Zor.Ferrow.ini"), E2eTest::quickRetries(5)));
        ASSERT_TRUE(m_machine.writeInPlace(
            QStringLiteral("Config.xml"),
            jobConfiguration(
                {.name = QStringLiteral("Crash safety"),
                 .processingListSize = 10,
                 .metadataFormat = QLatin1String(GetParam()),
                 .moreOptions = QStringLiteral(" CsvFileName=\"%1\" DeleteRecordingsItem=\"0;0;1;0;0\"")
                                    .arg(QDir(exportFolder()).filePath(QStringLiteral("export.csv"))),
                 .moreElements = QStringLiteral("\t\t\t<Metadata Values=\"ConversationID\"/>\n")})));
    }

    bool singleCsvFile() const { return QLatin1String(GetParam()) == QLatin1String("CsvSingleFile"); }
    int statistic(const char* column) const
    {
        return sql(database(), QStringLiteral("SELECT %1 FROM Statistics;").arg(QLatin1String(column)))
            .toInt();
    }

    // Per conversation id, how often the fake was asked to export it and how often its package was
    // downloaded.
    struct Requests
    {
        std::map<QString, int> exports;
        std::map<QString, int> downloads;
    };
    Requests requests() const
    {
        static const QRegularExpression idElement(
            QStringLiteral("<conversationId>([0-9a-f-]{36})</conversationId>"));
        static const QRegularExpression packagePath(QStringLiteral("^/download/([0-9a-f-]{36})\\."));
        Requests result;
        for (const ZorTest::CapturedRequest& request : m_recordingSystem.requests())
        {
            if (request.operation == "exportConversation")
            {
                const QRegularExpressionMatch match = idElement.match(QString::fromStdString(request.body));
                EXPECT_TRUE(match.hasMatch()) << request.body;
                ++result.exports[match.captured(1)];
            }
            else if (request.operation == "download")
            {
                const QRegularExpressionMatch match = packagePath.match(QString::fromStdString(request.url));
                EXPECT_TRUE(match.hasMatch()) << request.url;
                ++result.downloads[match.captured(1)];
            }
        }
        return result;
    }
    int downloads() const
    {
        int n = 0;
        for (const ZorTest::CapturedRequest& request : m_recordingSystem.requests())
            n += request.operation == "download" ? 1 : 0;
        return n;
    }
};

} // namespace

TEST_P(CrashSafety, RunsKilledAtRandomMomentsExportEveryConversationOnceAndCountItOnce)
{
    QRandomGenerator random(static_cast<quint32>(QDateTime::currentMSecsSinceEpoch()));
    // Conversations whose rows were in work (handed to a worker, not yet reported) at a kill: the
    // only ones that may be exported again.
    QSet<QString> inWorkAtKills;
    int killsWithWork = 0;
    for (int run = 0; run < s_nKills; ++run)
    {
        Service service(m_machine);
        ASSERT_TRUE(service.start());
        // Every other run is killed at a random moment of its life; the others a moment after a
        // package download started, so that kills also land among exports in flight.
        const bool afterDownload = run % 2 == 1;
        const int delay =
            static_cast<int>(afterDownload ? random.bounded(0, 400) : random.bounded(100, 3000));
        SCOPED_TRACE(QStringLiteral("run %1 killed %2 ms after %3")
                         .arg(run)
                         .arg(delay)
                         .arg(afterDownload ? QStringLiteral("a download") : QStringLiteral("its start"))
                         .toStdString());
        if (afterDownload)
        {
            const int before = downloads();
            waitDraining(
                service, [&] { return downloads() > before || singleFinished(); }, s_nCrashRunTimeoutMs);
        }
        waitDraining(
            service, [] { return false; }, delay);
        service.signal(SIGKILL);
        service.finish();

        if (QFileInfo::exists(database()))
        {
            EXPECT_EQ(sql(database(), QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok"));
            const QSet<QString> inWork = lines(
                sql(database(), QStringLiteral("SELECT ConversationID FROM SearchResult WHERE Exported = 2;"),
                    true));
            killsWithWork += inWork.isEmpty() ? 0 : 1;
            inWorkAtKills.unite(inWork);
        }
        expectConfigurationParses();
    }
    // Without a kill among exports in flight the check of duplicates below proves nothing.
    EXPECT_GT(killsWithWork, 0) << "no kill found a conversation in work";

    // The last run goes to its end.
    const int downloadsBeforeLastRun = downloads();
    {
        Service service(m_machine);
        ASSERT_TRUE(service.start());
        // A killed run may have finished the search already: the stop below must not come before
        // the service is up and handles it.
        ASSERT_TRUE(service.waitForLines(QStringLiteral("Start monitoring"))) << service.outputText();
        ASSERT_TRUE(waitDraining(
            service, [&] { return singleFinished(); }, s_nCrashRunTimeoutMs))
            << "the run did not finish: "
            << sql(database(), QStringLiteral("SELECT ErrorMessage FROM ErrorMessages;")).toStdString()
            << service.outputText();
        service.signal(SIGTERM);
        EXPECT_TRUE(service.finish()) << service.outputText();
    }

    // Every conversation the recording system has is exported, with its recording and metadata.
    const QSet<QString> exported =
        lines(sql(database(), QStringLiteral("SELECT ConversationID FROM SearchResult WHERE Exported = 1 AND "
                                             "ErrorMessage IS NULL;")));
    EXPECT_EQ(exported.size(), s_nCrashConversations);
    EXPECT_EQ(sql(database(), QStringLiteral("SELECT count(*) FROM SearchResult;")).toInt(),
              s_nCrashConversations);
    const QStringList files = QDir(exportFolder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    const QSet<QString> fileSet(files.begin(), files.end());
    for (const QString& id : exported)
    {
        EXPECT_TRUE(fileSet.contains(id + QStringLiteral(".wav"))) << id.toStdString();
        if (!singleCsvFile())
        {
            EXPECT_TRUE(fileSet.contains(id + QStringLiteral(".xml"))) << id.toStdString();
        }
    }
    // A killed download's or metadata write's temporary file is taken away once a later export
    // runs.
    if (downloads() > downloadsBeforeLastRun)
    {
        EXPECT_TRUE(files.filter(QStringLiteral(".zor-download-")).isEmpty())
            << files.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(files.filter(QStringLiteral(".zor-write-")).isEmpty())
            << files.join(QLatin1Char(' ')).toStdString();
    }
    // No other recording or metadata file.
    const QStringList finalNames = files.filter(QRegularExpression(QStringLiteral("\\.(wav|xml)$")));
    EXPECT_EQ(finalNames.size(), (singleCsvFile() ? 1 : 2) * exported.size())
        << finalNames.join(QLatin1Char(' ')).toStdString();

    // The run wrote one CSV file, with a row for each conversation, once.
    const QStringList csvFiles = files.filter(QRegularExpression(QStringLiteral("\\.csv$")));
    std::map<QString, int> csvRows;
    if (singleCsvFile())
    {
        EXPECT_EQ(csvFiles.size(), 1) << csvFiles.join(QLatin1Char(' ')).toStdString();
        int rowCount = 0;
        for (const QString& name : csvFiles)
        {
            QFile csv(QDir(exportFolder()).filePath(name));
            ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
            const QByteArray bytes = csv.readAll();
            EXPECT_TRUE(bytes.endsWith("\r\n")) << name.toStdString();
            QList<QByteArray> lines = bytes.split('\n');
            lines.removeLast();
            ASSERT_FALSE(lines.isEmpty()) << name.toStdString();
            lines.removeFirst(); // the header
            for (const QByteArray& line : std::as_const(lines))
                ++csvRows[QString::fromUtf8(line).trimmed()];
            rowCount += static_cast<int>(lines.size());
        }
        int rowsTwice = 0;
        for (const auto& [id, times] : csvRows)
        {
            EXPECT_TRUE(exported.contains(id)) << id.toStdString() << " is no exported conversation";
            rowsTwice += times > 1 ? 1 : 0;
        }
        EXPECT_EQ(rowCount, s_nCrashConversations);
        EXPECT_EQ(static_cast<int>(csvRows.size()), s_nCrashConversations);
        EXPECT_EQ(rowsTwice, 0) << "conversations with more than one row";
        RecordProperty("csv_files", static_cast<int>(csvFiles.size()));
        RecordProperty("csv_rows", rowCount);
        RecordProperty("csv_rows_twice", rowsTwice);
    }
    else
    {
        EXPECT_TRUE(csvFiles.isEmpty()) << csvFiles.join(QLatin1Char(' ')).toStdString();
    }

    // Each conversation's work counts once, however often a kill cut it off.
    EXPECT_EQ(statistic("Succeeds"), s_nCrashConversations);
    EXPECT_EQ(statistic("TTLChanges"), s_nCrashConversations);
    EXPECT_EQ(statistic("MetadataFiles"), singleCsvFile() ? 1 : s_nCrashConversations);
    EXPECT_EQ(statistic("DownloadCurrent"), s_nCrashConversations);
    RecordProperty("succeeds", statistic("Succeeds"));
    RecordProperty("ttl_changes", statistic("TTLChanges"));
    RecordProperty("metadata_files", statistic("MetadataFiles"));

    // Exported more than once only when in work at a kill (or after a failed attempt that is to be
    // tried again, which a loaded machine may cause).
    static const QRegularExpression failedId(QStringLiteral("'([0-9a-f-]{36})'"));
    for (const QString& error :
         lines(sql(database(), QStringLiteral("SELECT ErrorMessage FROM ErrorMessages;"))))
        for (auto match = failedId.globalMatch(error); match.hasNext();)
            inWorkAtKills.insert(match.next().captured(1));
    const Requests seen = requests();
    for (const auto* counts : {&seen.exports, &seen.downloads})
    {
        for (const auto& [id, times] : *counts)
        {
            EXPECT_TRUE(exported.contains(id)) << id.toStdString() << " is no stored conversation";
            if (times > 1)
            {
                EXPECT_TRUE(inWorkAtKills.contains(id))
                    << id.toStdString() << " handled " << times << " times but never in work at a kill";
            }
        }
    }
    int duplicates = 0;
    for (const auto& [id, times] : seen.downloads)
        duplicates += times > 1 ? 1 : 0;
    RecordProperty("kills_with_work", killsWithWork);
    RecordProperty("in_work_at_kills", static_cast<int>(inWorkAtKills.size()));
    RecordProperty("downloaded_twice", duplicates);
    for (const QString& id : exported)
        EXPECT_GE(seen.downloads.count(id), 1u) << id.toStdString() << " exported without a download";

    EXPECT_EQ(sql(database(), QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok"));
    EXPECT_EQ(
        sql(database(), QStringLiteral("SELECT count(*) FROM SearchResult WHERE Exported = 2;")).toInt(), 0)
        << "no row stays in work";
    expectConfigurationParses();
}

INSTANTIATE_TEST_SUITE_P(MetadataFormat, CrashSafety, ::testing::Values("Flat", "CsvSingleFile"),
                         [](const ::testing::TestParamInfo<const char*>& info)
                         { return std::string(info.param); });
