// The data folder as two accounts of one group share it: the configuration program's desktop user
// (umask 022) and the service's account. Each runs in a child process of its own under its own
// uid and the group's gid; the test itself must run as root (as CI does) to start them.

#include "FileProbes.h"
#include "FreeIds.h"
#include "GroupShare.h"
#include "ServiceTestSupport.h"

#include <Zor/Vyr/Application.h>
#include <Zor/Vyr/ConfigFileLock.h>
#include <Zor/Vyr/WholeFile.h>

#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using ServiceTest::kFirstJob;
using ServiceTest::Machine;
using ServiceTest::Service;
using ZorTest::contentOf;
using ZorTest::modeOf;

namespace
{

// Ids no account or group of this machine has: the group shared by the two, the desktop user,
// the service's account.
using ZorTest::freeGroupId;
using ZorTest::freeUserId;
const gid_t s_nGroup = freeGroupId(43100);
const uid_t s_nDesktopUser = freeUserId(43101);
const uid_t s_nServiceUser = freeUserId(s_nDesktopUser + 1);

// The fixture's configuration with the first job active and a reset asked for, as the
// configuration program saves it after "Reset last export".
QByteArray configurationWithResetRequested()
{
    QByteArray text = ServiceTest::readDataFile(QStringLiteral("Config.xml"));
    const qsizetype job = text.indexOf("JobName=\"First\"");
    const qsizetype end = text.indexOf("</Job>", job);
    QByteArray first = text.mid(job, end - job);
    first.replace("Status=\"Deactivate\"", "Status=\"Activate\"");
    first.replace("ResetMode=\"Resetted\"", "ResetMode=\"Requested\"");
    return text.replace(job, end - job, first);
}

// Runs a child between fork and exec as the account, in the shared group only, under the umask.
std::function<void()> asAccount(uid_t uid, mode_t mask)
{
    const gid_t group = s_nGroup;
    return [uid, mask, group]
    {
        if (::setgroups(1, &group) != 0 || ::setgid(group) != 0 || ::setuid(uid) != 0)
            ::_exit(126);
        ::umask(mask);
    };
}

bool shareWithGroup(const QString& path, mode_t mode)
{
    return ServiceTest::shareWithGroup(path, s_nGroup, mode);
}

class SharedDataFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to run children as two other accounts (CI runs as root)";
        const ServiceTest::GroupShare share = ServiceTest::shareMachine(m_machine, s_nGroup);
        ASSERT_TRUE(share.error.empty()) << share.error;
        m_stage = share.stage;
        m_selfCopy = share.selfCopy;
        m_program = share.program;
        ASSERT_TRUE(m_machine.writeInPlace(QStringLiteral("Languages.xml"),
                                           ServiceTest::readDataFile(QStringLiteral("Languages.xml"))));
        ASSERT_TRUE(shareWithGroup(m_machine.dataPath(QStringLiteral("Languages.xml")), 0660));
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = m_machine.environment();
        env.insert(QStringLiteral("LD_LIBRARY_PATH"), m_stage);
        env.insert(QStringLiteral("HOME"), m_machine.startFolder());
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        env.insert(QStringLiteral("ZOR_TEST_SHARED_FOLDER"), m_machine.dataFolder());
        return env;
    }

    // What the configuration program does on a save, as its desktop user under umask 022.
    void saveAsDesktopUser()
    {
        QProcess child;
        child.setProcessEnvironment(environment());
        child.setWorkingDirectory(m_machine.startFolder());
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.setChildProcessModifier(asAccount(s_nDesktopUser, 022));
        child.start(m_selfCopy,
                    {QStringLiteral("--gtest_filter=SharedDataFolderChildMode.ConfigurationProgramSaves")});
        ASSERT_TRUE(child.waitForFinished(ServiceTest::s_nEventTimeoutMs));
        EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
    }

    // The service under its own account.
    void prepareService(Service& service, mode_t mask = 022) const
    {
        service.setProgram(m_program);
        service.setEnvironment(environment());
        service.setChildProcessModifier(asAccount(s_nServiceUser, mask));
    }

    // Runs the service until it recorded the requested reset in the job configuration, then stops it.
    void runUntilTheResetIsRecorded(Service& service) const
    {
        prepareService(service);
        ASSERT_TRUE(service.start());
        ASSERT_TRUE(service.waitForLines(QStringLiteral("Start monitoring"), 2)) << service.outputText();
        const QString config = m_machine.dataPath(QStringLiteral("Config.xml"));
        EXPECT_TRUE(ServiceTest::waitUntil([&] { return !contentOf(config).contains("\"Requested\""); }))
            << service.outputText();
        service.signal(SIGTERM);
        EXPECT_TRUE(service.finish()) << service.outputText();
    }

    Machine m_machine;
    QString m_stage;
    QString m_selfCopy;
    QString m_program;
};

TEST_F(SharedDataFolder, TheServiceLocksAndWritesWhatTheDesktopUserMadeUnderUmask022)
{
    saveAsDesktopUser();
    const QStringList lockFiles = {m_machine.dataPath(QStringLiteral("Config.xml.lock")),
                                   m_machine.dataPath(QStringLiteral("Zor.Ferrow.ini.writelock"))};
    for (const QString& path : lockFiles)
    {
        struct stat info;
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
        EXPECT_EQ(info.st_uid, s_nDesktopUser);
        EXPECT_EQ(info.st_gid, s_nGroup);
        EXPECT_EQ(info.st_mode & 07777, mode_t(0660)) << path.toStdString();
    }

    // The requested reset is done and recorded in the file, so a restart does not do it again.
    Service service(m_machine);
    runUntilTheResetIsRecorded(service);
    EXPECT_EQ(service.exitCode(), 0) << service.outputText();
    // The defaults the service gave out reach the INI file the desktop user wrote.
    const QString ini = m_machine.dataPath(QStringLiteral("Zor.Ferrow.ini"));
    EXPECT_TRUE(contentOf(ini).contains("LogFileFlush")) << service.outputText();

    EXPECT_EQ(service.count(QStringLiteral("Permission denied")), 0) << service.outputText();
    EXPECT_EQ(service.count(QStringLiteral("reading without the lock")), 0);
    EXPECT_EQ(service.count(QStringLiteral("Failed to record the reset mode")), 0);
    EXPECT_EQ(service.count(QStringLiteral("Failed to lock settings file")), 0);
    // The copied program finds no shipped Global.xml: one warning says so, and nothing else.
    EXPECT_EQ(service.count(QStringLiteral("The data folder has no Global.xml")), 1) << service.outputText();
    EXPECT_EQ(service.count(QStringLiteral("Failed to set file security")), 0) << service.outputText();
    const QString config = m_machine.dataPath(QStringLiteral("Config.xml"));
    const QString written = QString::fromUtf8(contentOf(config));
    EXPECT_EQ(written.count(QRegularExpression(QStringLiteral("ResetMode\\s*=\\s*\"Resetted\""))), 2)
        << written.toStdString();
    const QSettings iniFile(ini, QSettings::IniFormat);
    EXPECT_EQ(iniFile.value(QStringLiteral("Loglevel/EnableHistoryLogging")).toString(),
              QStringLiteral("true"));

    // The desktop user saves again after the service wrote both files.
    saveAsDesktopUser();
    EXPECT_TRUE(contentOf(config).contains("\"Requested\""));
}

TEST_F(SharedDataFolder, LockFilesThatLackTheGroupsRightsAreRepairedByTheirOwner)
{
    // As an older build left them: made by the desktop user under umask 022.
    saveAsDesktopUser();
    const QStringList lockFiles = {m_machine.dataPath(QStringLiteral("Config.xml.lock")),
                                   m_machine.dataPath(QStringLiteral("Zor.Ferrow.ini.writelock"))};
    for (const QString& path : lockFiles)
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);

    // The service (not their owner) still locks them, and says whose they are.
    Service service(m_machine);
    runUntilTheResetIsRecorded(service);
    EXPECT_EQ(service.count(QStringLiteral("Permission denied")), 0) << service.outputText();
    for (const QString& path : lockFiles)
        EXPECT_EQ(service.count(QStringLiteral("File %1 lacks the group's rights (mode 0640, owner %2)")
                                    .arg(path)
                                    .arg(s_nDesktopUser)),
                  1)
            << service.outputText();

    // Their owner's next save repairs them.
    saveAsDesktopUser();
    for (const QString& path : lockFiles)
        EXPECT_EQ(modeOf(path), mode_t(0660)) << path.toStdString();
}

TEST_F(SharedDataFolder, AMachineConfigurationTheServiceMayNotReadIsNamedWithTheCause)
{
    const QString conf = m_machine.root() + QStringLiteral("/conf/zor.conf");
    ASSERT_EQ(::chmod(QFile::encodeName(conf).constData(), 0600), 0);
    Service service(m_machine);
    prepareService(service, 007);
    ASSERT_TRUE(service.start());
    ASSERT_TRUE(service.finish()) << service.outputText();
    EXPECT_EQ(service.exitCode(), 1);
    EXPECT_EQ(service.count(conf + QStringLiteral(": Permission denied")), 1) << service.outputText();
    EXPECT_EQ(service.count(QStringLiteral("no valid UUID")), 0) << service.outputText();
}

// The configuration program's save, through the code both programs share: the job configuration
// under its lock, then its key of the service's INI file under that file's write lock.
TEST(SharedDataFolderChildMode, ConfigurationProgramSaves)
{
    const QString folder = QString::fromLocal8Bit(qgetenv("ZOR_TEST_SHARED_FOLDER"));
    if (folder.isEmpty())
        GTEST_SKIP() << "only run as a child of the SharedDataFolder tests";
    const QString config = folder + QStringLiteral("/Config.xml");
    Zor::Vyr::ConfigFileLock lock(config);
    QString error;
    ASSERT_TRUE(lock.lock(Zor::Vyr::ConfigFileLock::Exclusive, ServiceTest::s_nEventTimeoutMs, &error))
        << error.toStdString();
    ASSERT_TRUE(Zor::Vyr::writeWholeFile(config, configurationWithResetRequested(), &error))
        << error.toStdString();
    lock.unlock();
    ASSERT_TRUE(Zor::Vyr::Application::writeSettingsFile(
        folder + QStringLiteral("/Zor.Ferrow.ini"), [](QSettings& file)
        { file.setValue(QStringLiteral("Loglevel/EnableHistoryLogging"), QStringLiteral("true")); }));
}

} // namespace
