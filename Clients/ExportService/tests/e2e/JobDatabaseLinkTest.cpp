// Job databases in a data folder that a group shares, end to end: the real Zor.Ferrow program as
// root in a 2770 data folder of a test group, where a member of the group has put a link in place
// of a job's database or of one of the files SQLite keeps beside it, to a root-only file or to a
// missing name in a root-only folder. The service follows none of them: the target keeps its
// owner, group, mode and content, the missing name is not made, one line names the file and says
// why, and the job, stopped meanwhile, runs and exports once the link is gone, without a restart.

#include "E2eSupport.h"
#include "FileProbes.h"
#include "ServiceTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <vector>

using E2eTest::sql;
using E2eTest::waitDraining;
using ServiceTest::Service;

namespace JobDatabaseLinkTest
{

// Ids no group or account of this machine has (a group zor may exist): the group the data folder
// is shared with, and the member who planted the links.
gid_t unnamedGroup()
{
    gid_t id = 43300;
    while (::getgrgid(id))
        ++id;
    return id;
}
uid_t unnamedMember()
{
    uid_t id = 43300;
    while (::getpwuid(id))
        ++id;
    return id;
}

// Every export in the table takes a few seconds; the bound allows for a loaded machine under a
// sanitizer.
constexpr int s_nRunTimeoutMs = 240000;

const char* const s_pLinkRefusal =
    "is a symbolic link; files in the data folder are never reached through a link";

// One job of the run: the name that is a link, and whether the link leads to a root-only file or
// to a missing name.
struct Case
{
    QString job;
    QString suffix;
    bool toMissing;

    QString database() const { return job + QStringLiteral(".sqlite"); }
    QString linkName() const { return database() + suffix; }
    QString targetName() const
    {
        return (toMissing ? QStringLiteral("missing") : QStringLiteral("secret")) + linkName();
    }
};

class JobDatabaseLinks : public ::testing::Test, protected E2eTest::JobRun
{
protected:
    JobDatabaseLinks() : JobRun(QStringLiteral("7e1d0c2b-3a4f-4e5d-9c6b-000000000000")) {}

    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: the service runs as root in a folder of another group";
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            for (const bool toMissing : {false, true})
                m_cases.push_back({QStringLiteral("7e1d0c2b-3a4f-4e5d-9c6b-%1")
                                       .arg(m_cases.size() + 1, 12, 10, QLatin1Char('0')),
                                   QLatin1String(suffix), toMissing});
        ASSERT_NO_FATAL_FAILURE(startRecordingSystem(phoneCalls(1)));
        ASSERT_TRUE(m_machine.writeInPlace(QStringLiteral("Config.xml"), configuration()));

        const QByteArray data = QFile::encodeName(m_machine.dataFolder());
        ASSERT_EQ(::chown(data.constData(), 0, m_nGroup), 0);
        ASSERT_EQ(::chmod(data.constData(), 02770), 0);
        ASSERT_TRUE(QDir().mkpath(privateFolder()));
        ASSERT_EQ(::chmod(QFile::encodeName(privateFolder()).constData(), 0700), 0);
        for (const Case& c : m_cases)
        {
            if (!c.toMissing)
            {
                const QString secret = privatePath(c.targetName());
                ASSERT_TRUE(ZorTest::writeFile(secret, "root's own " + c.targetName().toUtf8()));
                ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), 0600), 0);
            }
            const QByteArray link = QFile::encodeName(m_machine.dataPath(c.linkName()));
            ASSERT_EQ(::symlink(QFile::encodeName(privatePath(c.targetName())).constData(), link.constData()),
                      0);
            ASSERT_EQ(::lchown(link.constData(), m_nMember, m_nGroup), 0);
        }
    }

    // Every case's job, each exporting into a folder of its own.
    QByteArray configuration() const
    {
        // Every poll of a job is logged (TRACE): the test sees the job try its database again.
        QByteArray one = jobConfiguration({.name = QStringLiteral("Links"), .processingListSize = 4});
        one.replace("Loglevel=\"INFO\"", "Loglevel=\"TRACE\"");
        const qsizetype begin = one.indexOf("\t\t<Job ");
        const qsizetype end = one.indexOf("</Job>\n") + 7;
        QByteArray jobs;
        for (const Case& c : m_cases)
        {
            QByteArray job = one.mid(begin, end - begin);
            job.replace(m_job.toUtf8(), c.job.toUtf8());
            job.replace("JobName=\"Links\"", "JobName=\"Links " + c.linkName().toUtf8() + "\"");
            job.replace("ExportPath=\"" + JobRun::exportFolder().toUtf8() + "\"",
                        "ExportPath=\"" + exportFolder(c).toUtf8() + "\"");
            jobs += job;
        }
        return one.left(begin) + jobs + one.mid(end);
    }

    QString privateFolder() const { return m_machine.root() + QStringLiteral("/private"); }
    QString privatePath(const QString& name) const { return privateFolder() + QLatin1Char('/') + name; }
    QString exportFolder(const Case& c) const
    {
        return m_machine.dataPath(QStringLiteral("export-") + c.job);
    }
    bool exported(const Case& c) const
    {
        const QString database = m_machine.dataPath(c.database());
        return QFileInfo::exists(database) &&
               sql(database, QStringLiteral("SELECT SingleFinished FROM DBInfo;"), true) ==
                   QLatin1String("1");
    }

    const gid_t m_nGroup = unnamedGroup();
    const uid_t m_nMember = unnamedMember();
    std::vector<Case> m_cases;
};

TEST_F(JobDatabaseLinks, AreNeverFollowedAndTheJobRunsOnceTheyAreGone)
{
    Service service(m_machine);
    ASSERT_TRUE(service.start());
    // Each job tries its database at every poll: a few polls on, it has said why once.
    for (const Case& c : m_cases)
    {
        ASSERT_TRUE(service.waitForLines(QStringLiteral("Polling Job: Links %1;").arg(c.linkName()), 3))
            << c.linkName().toStdString() << '\n'
            << service.outputText();
        EXPECT_EQ(service.count(c.linkName() + QLatin1Char(' ') + QLatin1String(s_pLinkRefusal)), 1)
            << service.outputText();
    }

    for (const Case& c : m_cases)
    {
        SCOPED_TRACE(c.linkName().toStdString() +
                     (c.toMissing ? " to a missing name" : " to a root-only file"));
        EXPECT_FALSE(exported(c));
        if (c.toMissing)
            continue;
        struct stat target;
        ASSERT_EQ(::stat(QFile::encodeName(privatePath(c.targetName())).constData(), &target), 0);
        EXPECT_EQ(target.st_uid, 0u);
        EXPECT_EQ(target.st_gid, 0u);
        EXPECT_EQ(target.st_mode & 07777, 0600u);
        EXPECT_EQ(ZorTest::contentOf(privatePath(c.targetName())), "root's own " + c.targetName().toUtf8());
    }
    QStringList secrets;
    for (const Case& c : m_cases)
        if (!c.toMissing)
            secrets.append(c.targetName());
    secrets.sort();
    EXPECT_EQ(QDir(privateFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
              secrets)
        << "nothing was made where a link led";

    for (const Case& c : m_cases)
        ASSERT_EQ(::unlink(QFile::encodeName(m_machine.dataPath(c.linkName())).constData()), 0);
    ASSERT_TRUE(waitDraining(
        service,
        [&]
        {
            for (const Case& c : m_cases)
                if (!exported(c))
                    return false;
            return true;
        },
        s_nRunTimeoutMs))
        << service.outputText();

    for (const Case& c : m_cases)
    {
        SCOPED_TRACE(c.linkName().toStdString() +
                     (c.toMissing ? " to a missing name" : " to a root-only file"));
        EXPECT_EQ(service.count(c.linkName() + QLatin1Char(' ') + QLatin1String(s_pLinkRefusal)), 1);
        EXPECT_EQ(service.count(QStringLiteral("Opened %1 again").arg(c.database())), 1);
        EXPECT_FALSE(QDir(exportFolder(c)).isEmpty()) << "the job exported its conversation";
        // Made by the service in the group's folder: the group's file.
        struct stat made;
        ASSERT_EQ(::lstat(QFile::encodeName(m_machine.dataPath(c.database())).constData(), &made), 0);
        EXPECT_TRUE(S_ISREG(made.st_mode));
        EXPECT_EQ(made.st_gid, m_nGroup);
        EXPECT_EQ(made.st_mode & 07777, 0660u);
    }
    EXPECT_EQ(QDir(privateFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
              secrets);

    service.signal(SIGTERM);
    EXPECT_TRUE(service.finish()) << service.outputText();
}

} // namespace JobDatabaseLinkTest
