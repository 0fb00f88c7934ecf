// Start-up: the data folder, the settings file and the window's first size.

#include "GuiTestEnvironment.h"
#include "LoginFixture.h"
#include "MessageBoxSeam.h"
#include "UnprivilegedLaunch.h"

#include "app/ProgramStart.h"
#include "config/DataFolder.h"
#include "config/GuiSettings.h"
#include "window/FerrowConfigGUI.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include "WaitLimit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Zor::Vyr;
using ZorTest::GuiTestEnvironment;

// Covers what happens before a user can work with the window: the data folder is made and becomes
// the working directory, the settings file appears only once a value was set, and the window opens
// at a fixed size. The in-process tests call dataFolderPath() before they use settings or a
// window. The failure cases need child processes: one starts the real program, the other starts a
// disabled test of this file as an unprivileged user. That pair talks through an environment
// variable on the way in and marked text on standard output on the way back.
TEST(ProgramStartTest, FirstStartMakesTheDataFolderCurrentAndWritesTheSettingsOnlyWhenSet)
{
    const QString folder = GuiTestEnvironment::dataFolder();
    // The folder must be absent here, or the checks below would look at a leftover instead of what
    // dataFolderPath() makes.
    ASSERT_FALSE(QFileInfo::exists(folder));

    QString error;
    const QString path = dataFolderPath(&error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(path, QDir(folder).absolutePath());
    EXPECT_EQ(QDir::currentPath(), path);
    // Group zor gets full access; the set-group-id bit hands the group on to new files.
    const auto mode = QFileInfo(path).permissions();
    // On a folder the execute bit is the right to enter it, so the group needs it beside the write
    // bit.
    EXPECT_TRUE(mode.testFlag(QFile::WriteGroup) && mode.testFlag(QFile::ExeGroup));
    EXPECT_FALSE(mode.testFlag(QFile::ReadOther) || mode.testFlag(QFile::WriteOther));

    const QString ini = QDir(path).absoluteFilePath(QStringLiteral("Zor.FerrowConfig.ini"));
    // The key is not set yet, so the default passed in comes back; neither this read nor the write
    // after it may leave a file behind.
    EXPECT_EQ(guiSettings().value(QStringLiteral("FerrowStatus/DownloadStatisticsIntervall"), 5000).toInt(),
              5000);
    writeGuiSettingsFile();
    EXPECT_FALSE(QFileInfo::exists(ini)) << "a read must not create the settings file";
    guiSettings().setValue(QStringLiteral("FerrowConfig/LastLogSearch"), QStringLiteral("x"));
    writeGuiSettingsFile();
    EXPECT_TRUE(QFileInfo::exists(ini));
}

TEST(ProgramStartTest, ASettingsFileMadeUnderUmask022GetsTheGroupsRightsAtTheNextStart)
{
    const QString ini = QDir(dataFolderPath()).absoluteFilePath(QStringLiteral("Zor.FerrowConfig.ini"));
    {
        // The block closes the file, which flushes the text to disk before its rights are changed
        // and it is read.
        QFile file(ini);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[FerrowConfig]\nLastLogSearch=x\n");
    }
    ASSERT_TRUE(QFile::setPermissions(ini, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    // Stands for a new program start: the next guiSettings() call has to open the file again and
    // correct its rights.
    resetGuiSettingsForTest();
    EXPECT_EQ(guiSettings().value(QStringLiteral("FerrowConfig/LastLogSearch")).toString(),
              QStringLiteral("x"));
    // ReadOther is in the mask but not in the expected value, so the file must gain group write
    // without becoming readable for others.
    EXPECT_EQ(QFileInfo(ini).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther),
              QFile::ReadGroup | QFile::WriteGroup);
}

TEST(ProgramStartTest, TheWindowOpensAt1000By750)
{
    dataFolderPath();
    // Arranged before the window exists, so a login asked for during its start already finds an
    // answer.
    ZorTest::LoginFixture::loginWhenAsked();
    FerrowConfigGUI window;
    window.show();
    EXPECT_EQ(window.size(), QSize(1000, 750));
}

TEST(ProgramStartTest, ADataFolderThatCannotBeMadeStopsTheProgramWithAnError)
{
    // ZOR_COMMON_APPDATA below a regular file: the folder can never exist.
    const QString blocker = GuiTestEnvironment::testFolder() + QStringLiteral("/blocker");
    QFile file(blocker);
    // Opening for writing creates the file. A regular file as parent stops root too, whom
    // permission bits would not.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    QProcess program;
    // setProcessEnvironment() replaces the whole environment, so the inherited one is copied first
    // and then extended.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZOR_COMMON_APPDATA"), blocker + QStringLiteral("/common"));
    env.insert(QStringLiteral("ZOR_TEST_MESSAGEBOX_ANSWER"), QStringLiteral("Ok"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(ZOR_FERROW_CONFIG_PROGRAM), {});
    ASSERT_TRUE(program.waitForFinished(ZorTest::s_nWaitLimitMs));
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_TRUE(errors.contains(QStringLiteral("MessageBox critical: Ferrow:"))) << errors.toStdString();
    EXPECT_TRUE(errors.contains(blocker + QStringLiteral("/common/ferrow"))) << errors.toStdString();
}

// Run as a child process by the test below, as a user outside the data folder's group.
TEST(ProgramStartTest, DISABLED_ChildPreparesTheBlockedDataFolder)
{
    // Set only now, so the blocked folder takes effect for the call below and not during this
    // process's own test start-up.
    qputenv("ZOR_COMMON_APPDATA", qgetenv("ZOR_TEST_BLOCKED_COMMON"));
    const QString error = ProgramStart::prepareDataFolder(nullptr);
    // The test framework prints to the same stream and the error may span lines, so markers fence
    // it in. The uid lets the parent prove that the privileges were really dropped.
    std::printf("uid=%u\nERROR-BEGIN\n%s\nERROR-END\n", unsigned(geteuid()), error.toLocal8Bit().constData());
    std::fflush(stdout);
}

TEST(ProgramStartTest, AUserOutsideTheFoldersGroupIsToldWhyAndToJoinIt)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give the folder a group this user is not in";
    // A data folder as the package makes it: 2770, owned by root and a group of its own, here
    // one that no name stands for (whatever groups and members the machine has).
    gid_t gid = 43100;
    // getgrgid() returns null for an id without a group: if 43100 and 43101 are taken, the loop
    // ends at 43102. The message then has only the number to show.
    while (getgrgid(gid))
        ++gid;
    const QString groupName = QString::number(gid);
    std::string base = ZorTest::reachableTempBase() + "/zor-group-XXXXXX";
    // mkdtemp() replaces the XXXXXX in place, so base holds the real name from here on. It creates
    // the folder with mode 0700, which the chmod below opens up so that only the innermost folder
    // refuses the user.
    ASSERT_NE(mkdtemp(base.data()), nullptr);
    const QString common = QString::fromStdString(base) + QStringLiteral("/common");
    const QString folder = common + QStringLiteral("/ferrow");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(chmod(base.c_str(), 0755), 0);
    ASSERT_EQ(chmod(QFile::encodeName(common).constData(), 0755), 0);
    ASSERT_EQ(chown(QFile::encodeName(folder).constData(), 0, gid), 0);
    ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), 02770), 0);

    // The filter selects the child test, and the second argument is needed because a DISABLED_
    // test is otherwise skipped even when selected.
    const ZorTest::UnprivilegedLaunch launch = ZorTest::unprivilegedLaunch(
        {"--gtest_filter=ProgramStartTest.DISABLED_ChildPreparesTheBlockedDataFolder",
         "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(launch.error.empty()) << launch.error;
    QStringList arguments;
    for (const std::string& argument : launch.arguments)
        arguments << QString::fromStdString(argument);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_LIBRARY_PATH"), QString::fromStdString(launch.libraryPath));
    env.insert(QStringLiteral("ZOR_TEST_BLOCKED_COMMON"), common);
    env.insert(QStringLiteral("TMPDIR"), QStringLiteral("/tmp"));
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(QString::fromStdString(launch.folder));
    child.start(QString::fromStdString(launch.program), arguments);
    ASSERT_TRUE(child.waitForFinished(ZorTest::s_nWaitLimitMs));
    const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
    // Removed before the next assertions, because a failing ASSERT leaves the test at once.
    QDir(QString::fromStdString(base)).removeRecursively();
    ASSERT_EQ(child.exitCode(), 0) << out.toStdString() << child.readAllStandardError().toStdString();
    ASSERT_TRUE(out.contains(QStringLiteral("uid=%1\n").arg(ZorTest::s_nNobodyId))) << out.toStdString();
    // Takes what follows the first marker, then what precedes the second:
    // "ERROR-BEGIN\nabc\nERROR-END" gives "abc". Without markers the result is empty and the
    // checks below fail.
    const QString error =
        out.section(QStringLiteral("ERROR-BEGIN\n"), 1).section(QStringLiteral("\nERROR-END"), 0, 0);

    // What failed, why, and what to do about it.
    EXPECT_TRUE(error.startsWith(QStringLiteral("The data folder %1 cannot be entered.").arg(folder)))
        << error.toStdString();
    EXPECT_TRUE(error.contains(QString::fromLocal8Bit(std::strerror(EACCES)))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("not in the group %1").arg(groupName))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("usermod -aG %1 nobody").arg(groupName)))
        << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("log out and in again"))) << error.toStdString();
}
