// Links that a member of the export folder's group puts where the service (as root) writes: the
// run's CSV file (planted ahead under its dated names), the CSV row ledger in the data folder, the
// metadata files and the date folders. Each is refused with the cause in the conversation's error
// row, the conversation is not exported, and nothing the link points to is written, made or given
// rights; once the link is gone the next run exports it. A recording replaces a link at its name
// and gets the folder's rights. One service run holds every case as a job of its own.

#include "E2eSupport.h"
#include "FileProbes.h"
#include "ServiceTestSupport.h"
#include "SoapTestPeers.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <ostream>
#include <vector>

namespace ExportFolderLinksTest
{

using E2eTest::sql;
using ServiceTest::Service;

// A group no account of this machine has (a group zor may exist here).
gid_t unnamedGroup()
{
    gid_t gid = 43200;
    while (::getgrgid(gid))
        ++gid;
    return gid;
}
const gid_t s_nGroup = unnamedGroup();

// What the planted link points to, in a folder only root may enter.
enum class Target
{
    RootOnlyFile,
    MissingName,
    RootOnlyFolder,
};

struct LinkCase
{
    const char* title;
    const char* metadataFormat;
    const char* moreOptions;
    // Where the link stands: %E the export folder, %D the data folder, %I the conversation id, %J
    // the job id; a name with %T stands for each of the run's dated CSV names (one a second).
    const char* planted;
    Target target;
    // Whether the name should have been a folder.
    bool folder = false;
    // The link is replaced, not refused: the conversation is exported at once.
    bool replaced = false;
};

const char* const s_csvColumns = " Metadata=\"ConversationID\"";

const LinkCase s_cases[] = {
    {"the run's CSV file", "CsvSingleFile", " Metadata=\"ConversationID\" CsvFileName=\"%E/calls.csv\"",
     "%E/calls_%T.csv", Target::RootOnlyFile},
    {"the run's CSV file", "CsvSingleFile", " Metadata=\"ConversationID\" CsvFileName=\"%E/calls.csv\"",
     "%E/calls_%T.csv", Target::MissingName},
    {"the run's CSV file under its default name", "CsvSingleFile", s_csvColumns, "%E/default_%T.csv",
     Target::RootOnlyFile},
    {"the run's CSV file under its default name", "CsvSingleFile", s_csvColumns, "%E/default_%T.csv",
     Target::MissingName},
    {"the CSV row ledger", "CsvSingleFile", s_csvColumns, "%D/%J.csvrows", Target::RootOnlyFile},
    {"the CSV row ledger", "CsvSingleFile", s_csvColumns, "%D/%J.csvrows", Target::MissingName},
    {"a structured metadata file", "Structured", "", "%E/%I.xml", Target::RootOnlyFile},
    {"a structured metadata file", "Structured", "", "%E/%I.xml", Target::MissingName},
    {"a flat metadata file", "Flat", "", "%E/%I.xml", Target::RootOnlyFile},
    {"a flat metadata file", "Flat", "", "%E/%I.xml", Target::MissingName},
    {"a per-conversation CSV file", "Csv", s_csvColumns, "%E/%I.csv", Target::RootOnlyFile},
    {"a per-conversation CSV file", "Csv", s_csvColumns, "%E/%I.csv", Target::MissingName},
    // The fake's first conversation starts 2024-01-15T08:00:00Z.
    {"the year folder", "Flat", " SubDirectory=\"YMD\"", "%E/2024", Target::RootOnlyFile, true},
    {"the year folder", "Flat", " SubDirectory=\"YMD\"", "%E/2024", Target::MissingName, true},
    {"the year folder", "Flat", " SubDirectory=\"YMD\"", "%E/2024", Target::RootOnlyFolder, true},
    {"the day folder", "Flat", " SubDirectory=\"YMD\"", "%E/2024/01/15", Target::RootOnlyFile, true},
    {"the day folder", "Flat", " SubDirectory=\"YMD\"", "%E/2024/01/15", Target::MissingName, true},
    {"the day folder", "Flat", " SubDirectory=\"YMD\"", "%E/2024/01/15", Target::RootOnlyFolder, true},
    {"a recording", "Flat", "", "%E/%I.wav", Target::RootOnlyFile, false, true},
};

// The dated names of a run's CSV file are planted for this long from the start.
constexpr int s_nPlantedSeconds = 900;
constexpr int s_nRunTimeoutMs = 240000;
const QByteArray s_secret = "root only\n";

struct Status
{
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
    bool operator==(const Status& other) const = default;
};

std::ostream& operator<<(std::ostream& out, const Status& status)
{
    return out << status.uid << ':' << status.gid << " 0" << std::oct << status.mode << std::dec;
}

Status statusOf(const QString& path)
{
    struct stat info = {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {info.st_uid, info.st_gid, static_cast<mode_t>(info.st_mode & 07777)};
}

bool shareWithGroup(const QString& folder)
{
    const QByteArray native = QFile::encodeName(folder);
    return QDir().mkpath(folder) && ::chown(native.constData(), 0, s_nGroup) == 0 &&
           ::chmod(native.constData(), 02770) == 0;
}

// One case as a job of its own, with its export folder.
struct CaseJob
{
    const LinkCase* c = nullptr;
    QString id;
    QString exportFolder;
    // Where its links stand, and what they point to.
    QStringList links;
    QString target;
    // The error row's text that says why.
    QRegularExpression refusal;
};

class ExportFolderLinks : public ::testing::Test, protected E2eTest::JobRun
{
protected:
    ExportFolderLinks() : JobRun(QString()) {}

    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: the service runs as root among a group's folders (CI runs as root)";
        ASSERT_NO_FATAL_FAILURE(startRecordingSystem(phoneCalls(1)));
        ASSERT_TRUE(m_machine.writeInPlace(QStringLiteral("Zor.Ferrow.ini"), E2eTest::quickRetries(1)));
        ASSERT_TRUE(shareWithGroup(m_machine.dataFolder()));
        m_private = m_machine.root() + QStringLiteral("/private");
        ASSERT_TRUE(QDir().mkpath(m_private));
        ASSERT_EQ(::chmod(QFile::encodeName(m_private).constData(), 0700), 0);

        const QString conversation = QString::fromStdString(ZorTest::fakeConversationId(0));
        const QDateTime now = QDateTime::currentDateTime();
        QByteArray jobs;
        for (const LinkCase& c : s_cases)
        {
            CaseJob job;
            job.c = &c;
            job.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            job.exportFolder =
                m_machine.root() + QStringLiteral("/exports/") + QString::number(m_jobs.size());
            ASSERT_TRUE(shareWithGroup(job.exportFolder));
            auto filled = [&](QString text)
            {
                return text.replace(QLatin1String("%E"), job.exportFolder)
                    .replace(QLatin1String("%D"), m_machine.dataFolder())
                    .replace(QLatin1String("%I"), conversation)
                    .replace(QLatin1String("%J"), job.id);
            };
            const QString planted = filled(QString::fromLatin1(c.planted));
            QString refused = QRegularExpression::escape(planted);
            if (planted.contains(QLatin1String("%T")))
            {
                // The name a run begun at that second takes: its time with ":" replaced.
                for (int second = -2; second < s_nPlantedSeconds; ++second)
                    job.links.append(QString(planted).replace(
                        QLatin1String("%T"),
                        now.addSecs(second).toString(QStringLiteral("yyyy-MM-ddTHH_mm_ss"))));
                refused.replace(QRegularExpression::escape(QStringLiteral("%T")),
                                QStringLiteral("[0-9T_-]+"));
            }
            else
                job.links.append(planted);
            // The folders on the way to a day folder are the export's own.
            ASSERT_TRUE(QDir().mkpath(QFileInfo(job.links.first()).absolutePath()));
            for (QString folder = QFileInfo(job.links.first()).absolutePath();
                 folder.startsWith(job.exportFolder + QLatin1Char('/'));
                 folder = QFileInfo(folder).absolutePath())
                ASSERT_TRUE(shareWithGroup(folder));
            const QString place = planted.startsWith(job.exportFolder) ? QStringLiteral("the export folder")
                                                                       : QStringLiteral("the data folder");
            job.refusal = QRegularExpression(
                refused + QStringLiteral(" is a symbolic link; %1 in %2 are never reached through a link")
                              .arg(c.folder ? QStringLiteral("folders") : QStringLiteral("files"), place));
            switch (c.target)
            {
            case Target::RootOnlyFile:
                job.target = m_private + QStringLiteral("/secret-") + QString::number(m_jobs.size());
                ASSERT_TRUE(ZorTest::writeFile(job.target, s_secret));
                ASSERT_EQ(::chmod(QFile::encodeName(job.target).constData(), 0600), 0);
                break;
            case Target::MissingName:
                job.target = m_private + QStringLiteral("/missing-") + QString::number(m_jobs.size());
                break;
            case Target::RootOnlyFolder:
                job.target = m_private + QStringLiteral("/folder-") + QString::number(m_jobs.size());
                ASSERT_TRUE(QDir().mkdir(job.target));
                ASSERT_EQ(::chmod(QFile::encodeName(job.target).constData(), 0700), 0);
                break;
            }
            for (const QString& link : std::as_const(job.links))
                ASSERT_TRUE(QFile::link(job.target, link)) << link.toStdString();
            E2eTest::JobOptions options{.name = QString::number(m_jobs.size()) + QLatin1Char(' ') +
                                                QLatin1String(c.title),
                                        .processingListSize = 4,
                                        .metadataFormat = QLatin1String(c.metadataFormat),
                                        .moreOptions = filled(QString::fromLatin1(c.moreOptions))};
            jobs += jobElement(options, job.id, job.exportFolder);
            m_jobs.push_back(job);
        }
        m_conversation = conversation;
        ASSERT_TRUE(m_machine.writeInPlace(QStringLiteral("Config.xml"), configurationWith(jobs, 4)));
    }

    QString databaseOf(const CaseJob& job) const
    {
        return m_machine.dataPath(job.id + QStringLiteral(".sqlite"));
    }
    QString query(const CaseJob& job, const QString& statement) const
    {
        return sql(databaseOf(job), statement, true);
    }
    // The job's run has ended: its conversation exported, or the run stopped after its failure.
    bool ended(const CaseJob& job, int stoppedBefore) const
    {
        if (!QFileInfo::exists(databaseOf(job)))
            return false;
        return query(job, QStringLiteral("SELECT SingleFinished FROM DBInfo;")) == QLatin1String("1") ||
               query(job, QStringLiteral("SELECT count(*) FROM ErrorMessages WHERE ErrorMessage LIKE 'Run "
                                         "stopped after%';"))
                       .toInt() > stoppedBefore;
    }
    bool exported(const CaseJob& job) const
    {
        return query(job, QStringLiteral("SELECT Exported FROM SearchResult WHERE ConversationID = '%1';")
                              .arg(m_conversation)) == QLatin1String("1");
    }

    void runToEnd(int stoppedBefore)
    {
        Service service(m_machine);
        ASSERT_TRUE(service.start());
        ASSERT_TRUE(E2eTest::waitDraining(
            service,
            [&]
            {
                for (const CaseJob& job : m_jobs)
                    if (!ended(job, stoppedBefore))
                        return false;
                return true;
            },
            s_nRunTimeoutMs))
            << service.outputText();
        service.signal(SIGTERM);
        EXPECT_TRUE(service.finish()) << service.outputText();
    }

    std::vector<CaseJob> m_jobs;
    QString m_conversation;
    QString m_private;
};

TEST_F(ExportFolderLinks, ALinkIsRefusedWithItsCauseAndTheNextRunWithoutItExports)
{
    ASSERT_NO_FATAL_FAILURE(runToEnd(0));
    for (const CaseJob& job : m_jobs)
    {
        SCOPED_TRACE(QStringLiteral("%1 (%2), a link to %3")
                         .arg(QLatin1String(job.c->title), QLatin1String(job.c->metadataFormat), job.target)
                         .toStdString());
        // What the link points to is as it was: no content, owner, group or rights given, no
        // missing name made, nothing made in a folder.
        switch (job.c->target)
        {
        case Target::RootOnlyFile:
            EXPECT_EQ(statusOf(job.target), (Status{0, 0, 0600}));
            EXPECT_EQ(ZorTest::contentOf(job.target).toStdString(), s_secret.toStdString());
            break;
        case Target::MissingName:
            EXPECT_FALSE(QFileInfo::exists(job.target) || QFileInfo(job.target).isSymLink());
            break;
        case Target::RootOnlyFolder:
            EXPECT_EQ(statusOf(job.target), (Status{0, 0, 0700}));
            EXPECT_EQ(QDir(job.target)
                          .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                      QStringList());
            break;
        }
        if (job.c->replaced)
        {
            // The recording took the link's place, with the folder's group and rights.
            const QString recording = job.links.first();
            EXPECT_TRUE(exported(job));
            EXPECT_FALSE(QFileInfo(recording).isSymLink());
            EXPECT_EQ(statusOf(recording), (Status{0, s_nGroup, 0660}));
            continue;
        }
        for (const QString& link : job.links)
            EXPECT_EQ(QFileInfo(link).symLinkTarget(), job.target) << link.toStdString();
        // Not exported, with the cause in its error row and in the job's error list.
        EXPECT_FALSE(exported(job));
        const QString row = query(job, QStringLiteral("SELECT ErrorMessage FROM SearchResult WHERE "
                                                      "ConversationID = '%1';")
                                           .arg(m_conversation));
        EXPECT_TRUE(job.refusal.match(row).hasMatch()) << row.toStdString() << "\n"
                                                       << job.refusal.pattern().toStdString();
        const QString errors = query(job, QStringLiteral("SELECT ErrorMessage FROM ErrorMessages;"));
        EXPECT_TRUE(job.refusal.match(errors).hasMatch()) << errors.toStdString();
    }

    // With the links gone every conversation is exported.
    for (const CaseJob& job : m_jobs)
    {
        for (const QString& link : job.links)
        {
            if (!job.c->replaced)
            {
                ASSERT_TRUE(QFile::remove(link)) << link.toStdString();
            }
        }
    }
    ASSERT_NO_FATAL_FAILURE(runToEnd(1));
    for (const CaseJob& job : m_jobs)
    {
        SCOPED_TRACE(QStringLiteral("%1 (%2)")
                         .arg(QLatin1String(job.c->title), QLatin1String(job.c->metadataFormat))
                         .toStdString());
        EXPECT_TRUE(exported(job))
            << query(job, QStringLiteral("SELECT ErrorMessage FROM ErrorMessages;")).toStdString();
        // Written under the name the link stood at (the run's CSV file under one of them; the
        // ledger goes with the run's end).
        const bool written =
            !job.links.first().startsWith(job.exportFolder) ||
            std::any_of(job.links.begin(), job.links.end(),
                        [&](const QString& name)
                        {
                            const QFileInfo info(name);
                            return !info.isSymLink() && (job.c->folder ? info.isDir() : info.isFile());
                        });
        EXPECT_TRUE(written) << job.links.first().toStdString();
        if (job.c->target == Target::RootOnlyFile)
        {
            EXPECT_EQ(ZorTest::contentOf(job.target).toStdString(), s_secret.toStdString());
        }
        if (job.c->target == Target::MissingName)
        {
            EXPECT_FALSE(QFileInfo::exists(job.target));
        }
    }
}

} // namespace ExportFolderLinksTest
