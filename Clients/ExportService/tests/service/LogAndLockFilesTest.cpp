// The service's log, lock and pid files in a data folder that a group shares (2770), where any
// member may put a symbolic link or a FIFO under their names, and the rights of the files a first
// start makes. The service runs as root (as -install's default account) or as an account of the
// group; the test itself must run as root (as CI does) to start those and to plant what a member
// would.

#include "FileProbes.h"
#include "FreeIds.h"
#include "GroupShare.h"
#include "PlantedNames.h"
#include "ServiceTestSupport.h"

#include <Zor/SharedFolder.h>

#include <QFileInfo>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LogAndLockFilesTest
{

using ServiceTest::Machine;
using ServiceTest::Service;
using ZorTest::contentOf;
using ZorTest::Planted;
using ZorTest::plantedName;

const gid_t s_nGroup = ZorTest::freeGroupId(43200);
// The service's own group, which is not the folder's: what it makes there starts in it.
const gid_t s_nOwnGroup = ZorTest::freeGroupId(s_nGroup + 1);
const uid_t s_nMember = ZorTest::freeUserId(43201);
const uid_t s_nServiceUser = ZorTest::freeUserId(s_nMember + 1);

bool shareWithGroup(const QString& path, mode_t mode)
{
    return ServiceTest::shareWithGroup(path, s_nGroup, mode);
}

struct stat statusOf(const QString& path)
{
    struct stat info = {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        info.st_mode = 0;
    return info;
}

// The kind, mode and group of a file as one text, for readable failures.
std::string describe(const QString& path)
{
    const struct stat info = statusOf(path);
    if (info.st_mode == 0)
        return "missing";
    return std::string(S_ISREG(info.st_mode) ? "file " : "other ") +
           QString::number(info.st_mode & 07777, 8).toStdString() + " group " + std::to_string(info.st_gid);
}

std::string groupFile()
{
    return "file 660 group " + std::to_string(s_nGroup);
}

class LogAndLockFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: the service runs as root and as other accounts, and the member's "
                            "files are planted for them (CI runs as root)";
        const ServiceTest::GroupShare share = ServiceTest::shareMachine(m_machine, s_nGroup);
        ASSERT_TRUE(share.error.empty()) << share.error;
        m_stage = share.stage;
        m_program = share.program;
        ASSERT_TRUE(m_planted.isValid());
    }

    // An empty data folder of the group.
    void freshDataFolder() const
    {
        ASSERT_TRUE(QDir(m_machine.dataFolder()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(m_machine.dataFolder()));
        ASSERT_TRUE(shareWithGroup(m_machine.dataFolder(), 02770));
    }

    // The data folder with the fixture's jobs.
    void writeJobs() const
    {
        for (const char* name : {"Config.xml", "Languages.xml"})
        {
            ASSERT_TRUE(
                m_machine.writeInPlace(QLatin1String(name), ServiceTest::readDataFile(QLatin1String(name))));
            ASSERT_TRUE(shareWithGroup(m_machine.dataPath(QLatin1String(name)), 0660));
        }
    }

    // The service as root, or as an account of the group (whose own group is another) under the
    // umask.
    void prepare(Service& service, bool asRoot, mode_t mask = 022) const
    {
        QProcessEnvironment env = m_machine.environment();
        if (!asRoot)
        {
            service.setProgram(m_program);
            env.insert(QStringLiteral("LD_LIBRARY_PATH"), m_stage);
            env.insert(QStringLiteral("HOME"), m_machine.startFolder());
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
            service.setChildProcessModifier(
                [mask]
                {
                    const gid_t groups[] = {s_nGroup};
                    if (::setgroups(1, groups) != 0 || ::setgid(s_nOwnGroup) != 0 ||
                        ::setuid(s_nServiceUser) != 0)
                        ::_exit(126);
                    ::umask(mask);
                });
        }
        service.setEnvironment(env);
    }

    std::string plant(const QString& name, Planted kind) const
    {
        const std::string path = QFile::encodeName(m_machine.dataPath(name)).toStdString();
        if (!m_planted.plant(path, kind))
            return "cannot plant " + path;
        // A member's, as the member left it.
        if (::lchown(path.c_str(), s_nMember, s_nGroup) != 0)
            return "cannot give " + path + " to the member";
        return std::string();
    }

    // Keeps the service busy logging until the log file holds the text: the configuration file
    // is touched (each change is logged) until the line reaches it.
    bool logUntilTheLogHolds(Service& service, const QByteArray& text) const
    {
        const QString log = m_machine.dataPath(QStringLiteral("Zor.Ferrow.log"));
        const QByteArray config = ServiceTest::readDataFile(QStringLiteral("Config.xml"));
        return ServiceTest::waitUntil(
            [&]
            {
                if (contentOf(log).contains(text))
                    return true;
                m_machine.writeInPlace(QStringLiteral("Config.xml"), config);
                service.count(QString()); // keeps the output flowing
                QThread::msleep(200);
                return false;
            });
    }

    Machine m_machine;
    ZorTest::PlantedNames m_planted{QFile::encodeName(m_machine.root()).toStdString() + "/private"};
    QString m_stage;
    QString m_program;
};

// The service as root: the log, its control file and an archive name are each a link to a file
// only root may read, or to a missing name in a folder only root may enter.
TEST_F(LogAndLockFiles, ALinkInPlaceOfALogFileIsRefusedOnceAndTheLogIsWrittenAgainWithoutIt)
{
    const QString stamp = QStringLiteral("2024-05-17T10-20-30");
    const struct
    {
        const char* what;
        QString name;
        bool historyLogging;
        // The line that says why, once; none for an archive name, which is only never taken.
        QString line;
    } names[] = {
        {"the log", QStringLiteral("Zor.Ferrow.log"), true,
         QStringLiteral("LOGGING FAILED: %1 is a symbolic link; files in the data folder are never reached "
                        "through a link; no log file is written until it is a regular file again")},
        {"its control file", QStringLiteral("Zor.Ferrow.ctrl"), false,
         QStringLiteral("LOGGING: %1 is a symbolic link; files in the data folder are never reached through "
                        "a link; the log goes on without its control file")},
        {"an archive", QStringLiteral("Zor.Ferrow.%1.log.gz").arg(stamp), true, QString()},
    };
    for (const auto& c : names)
        for (const Planted kind : {Planted::LinkToFile, Planted::LinkToMissing})
        {
            SCOPED_TRACE(std::string(c.what) + ", " + plantedName(kind));
            freshDataFolder();
            writeJobs();
            if (!c.historyLogging)
            {
                ASSERT_TRUE(m_machine.writeInPlace(QStringLiteral("Zor.Ferrow.ini"),
                                                   "[Loglevel]\nEnableHistoryLogging=false\n"));
            }
            // A rotated log an earlier run left, whose archive name is taken.
            const QString rotated = QStringLiteral("Zor.Ferrow.%1.log").arg(stamp);
            ASSERT_TRUE(m_machine.writeInPlace(rotated, "an earlier run's lines\n"));
            ASSERT_EQ(plant(c.name, kind), "");
            const std::string path = QFile::encodeName(m_machine.dataPath(c.name)).toStdString();

            Service service(m_machine);
            prepare(service, true);
            ASSERT_TRUE(service.start());
            ASSERT_TRUE(service.waitForLines(QStringLiteral("Start monitoring"), 2)) << service.outputText();
            if (!c.line.isEmpty())
            {
                EXPECT_EQ(service.count(c.line.arg(m_machine.dataPath(c.name))), 1) << service.outputText();
            }
            else
            {
                const QString next = m_machine.dataPath(QStringLiteral("Zor.Ferrow.%1[1].log.gz").arg(stamp));
                EXPECT_TRUE(ServiceTest::waitUntil([&] { return QFileInfo::exists(next); }));
                EXPECT_EQ(describe(next), groupFile());
            }
            EXPECT_EQ(m_planted.changes(path, kind), "");

            // A plain name again: the next lines reach the file, the group's like everything there.
            ASSERT_EQ(::unlink(path.c_str()), 0);
            ASSERT_TRUE(logUntilTheLogHolds(service, "Detect file change")) << service.outputText();
            if (c.name.endsWith(QLatin1String(".log")))
            {
                EXPECT_TRUE(
                    contentOf(m_machine.dataPath(c.name))
                        .contains("lines lost, the log file could not be written (it is a symbolic link)"));
            }
            if (!c.name.endsWith(QLatin1String(".gz")))
            {
                EXPECT_TRUE(ServiceTest::waitUntil(
                    [&] { return describe(m_machine.dataPath(c.name)) == groupFile(); }))
                    << describe(m_machine.dataPath(c.name));
            }
            EXPECT_EQ(describe(m_machine.dataPath(QStringLiteral("Zor.Ferrow.log"))), groupFile());
            service.signal(SIGTERM);
            EXPECT_TRUE(service.finish()) << service.outputText();
            EXPECT_EQ(service.exitCode(), 0) << service.outputText();
            if (!c.line.isEmpty())
            {
                EXPECT_EQ(service.count(c.line.arg(m_machine.dataPath(c.name))), 1) << "said once";
            }
            EXPECT_EQ(m_planted.outsideChanges(), "");
        }
}

// A member puts a FIFO (0444: only readable) in place of a lock file, the pid file or the INI
// file. The service runs as an account of the group that may not write it: it once waited for
// ever on the FIFO; now the start fails, or goes on without the lock or the file's settings, with
// a line that says why.
TEST_F(LogAndLockFiles, AFifoInPlaceOfALockFileFailsAtOnceWithTheFileNamed)
{
    const struct
    {
        const char* name;
        // What the service says around the refusal line, and whether it goes on.
        QString before;
        QString after;
        bool runsOn;
    } names[] = {
        {"Zor.Ferrow.instance.lock", QString(), QString(), false},
        {"Zor.Ferrow.pid", QString(), QString(), false},
        {"Zor.Ferrow.ini.writelock", QStringLiteral("Failed to lock settings file %1 for writing: "),
         QString(), true},
        {"Config.xml.lock", QString(), QStringLiteral("; reading without the lock"), true},
        // Not a lock file, but read with a blocking open all the same.
        {"Zor.Ferrow.ini", QString(), QStringLiteral("; its settings are not read, the defaults are used"),
         true},
    };
    for (const auto& c : names)
    {
        SCOPED_TRACE(c.name);
        freshDataFolder();
        writeJobs();
        ASSERT_EQ(plant(QLatin1String(c.name), Planted::Fifo), "");
        const std::string path = QFile::encodeName(m_machine.dataPath(QLatin1String(c.name))).toStdString();
        const QString line = c.before.arg(m_machine.dataPath(QStringLiteral("Zor.Ferrow.ini"))) +
                             QString::fromStdString(Zor::SharedFolder::refusal(
                                 path, Zor::SharedFolder::NotAFile, "the data folder")) +
                             c.after;

        Service service(m_machine);
        prepare(service, false);
        ASSERT_TRUE(service.start());
        // Within the failure bound: the refusal comes at once, a wait on the FIFO never ends.
        EXPECT_TRUE(service.waitForLines(line, 1, 10000)) << service.outputText();
        if (c.runsOn)
        {
            EXPECT_TRUE(service.waitForLines(QStringLiteral("Start monitoring"), 2)) << service.outputText();
            service.signal(SIGTERM);
        }
        EXPECT_TRUE(service.finish()) << service.outputText();
        // A start that could not take its lock or pid file failed (systemd tries it again).
        EXPECT_EQ(service.exitCode(), c.runsOn ? 0 : 1) << service.outputText();
        EXPECT_EQ(m_planted.changes(path, Planted::Fifo), "");
    }
}

// A console start under umask 022 by an account of the group whose own group is another: the
// files it makes in the data folder are the folder's group's, 0660, from the first start on.
TEST_F(LogAndLockFiles, TheFilesOfAFirstStartAreTheGroupsFromTheStart)
{
    const struct
    {
        const char* what;
        bool made;       // the start makes the data folder
        mode_t folder;   // else: the data folder's mode
        mode_t expected; // the folder's mode after the start
    } folders[] = {
        {"a data folder the start makes", true, 0, 02770},
        {"a data folder without its set-group-id bit", false, 0770, 0770},
    };
    for (const auto& c : folders)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir(m_machine.dataFolder()).removeRecursively());
        if (!c.made)
        {
            ASSERT_TRUE(QDir().mkpath(m_machine.dataFolder()));
            ASSERT_TRUE(shareWithGroup(m_machine.dataFolder(), c.folder));
        }
        Service service(m_machine);
        prepare(service, false, 022);
        ASSERT_TRUE(service.start());
        ASSERT_TRUE(service.waitForLines(QStringLiteral("Ferrow started"))) << service.outputText();
        const struct stat folder = statusOf(m_machine.dataFolder());
        EXPECT_EQ(folder.st_mode & 07777, c.expected);
        EXPECT_EQ(folder.st_gid, s_nGroup);
        for (const char* name : {"Zor.Ferrow.log", "Zor.Ferrow.instance.lock", "Zor.Ferrow.pid"})
        {
            const QString path = m_machine.dataPath(QLatin1String(name));
            EXPECT_TRUE(ServiceTest::waitUntil([&] { return QFileInfo::exists(path); })) << name;
            EXPECT_EQ(describe(path), groupFile()) << name;
        }
        service.signal(SIGTERM);
        EXPECT_TRUE(service.finish()) << service.outputText();
    }
}

} // namespace LogAndLockFilesTest
