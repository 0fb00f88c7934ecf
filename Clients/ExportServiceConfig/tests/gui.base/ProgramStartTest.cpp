// Start-up: the data folder, the settings file and the window's first size.

#include "GuiTestEnvironment.h"
#include "LoginFixture.h"
#include "MessageBoxSeam.h"

#include "config/DataFolder.h"
#include "config/GuiSettings.h"
#include "window/FerrowConfigGUI.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include "WaitLimit.h"

#include <gtest/gtest.h>

using namespace Zor::Vyr;
using ZorTest::GuiTestEnvironment;

TEST(ProgramStartTest, FirstStartMakesTheDataFolderCurrentAndWritesTheSettingsOnlyWhenSet)
{
    const QString folder = GuiTestEnvironment::dataFolder();
    ASSERT_FALSE(QFileInfo::exists(folder));

    QString error;
    const QString path = dataFolderPath(&error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(path, QDir(folder).absolutePath());
    EXPECT_EQ(QDir::currentPath(), path);
    // Group zor gets full access; the set-group-id bit hands the group on to new files.
    const auto mode = QFileInfo(path).permissions();
    EXPECT_TRUE(mode.testFlag(QFile::WriteGroup) && mode.testFlag(QFile::ExeGroup));
    EXPECT_FALSE(mode.testFlag(QFile::ReadOther) || mode.testFlag(QFile::WriteOther));

    const QString ini = QDir(path).absoluteFilePath(QStringLiteral("Zor.FerrowConfig.ini"));
    EXPECT_EQ(guiSettings().value(QStringLiteral("FerrowStatus/DownloadStatisticsIntervall"), 5000).toInt(),
              5000);
    guiSettings().sync();
    EXPECT_FALSE(QFileInfo::exists(ini)) << "a read must not create the settings file";
    guiSettings().setValue(QStringLiteral("FerrowConfig/LastLogSearch"), QStringLiteral("x"));
    guiSettings().sync();
    EXPECT_TRUE(QFileInfo::exists(ini));
}

TEST(ProgramStartTest, ASettingsFileMadeUnderUmask022GetsTheGroupsRightsAtTheNextStart)
{
    const QString ini = QDir(dataFolderPath()).absoluteFilePath(QStringLiteral("Zor.FerrowConfig.ini"));
    {
        QFile file(ini);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[FerrowConfig]\nLastLogSearch=x\n");
    }
    ASSERT_TRUE(QFile::setPermissions(ini, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    resetGuiSettingsForTest();
    EXPECT_EQ(guiSettings().value(QStringLiteral("FerrowConfig/LastLogSearch")).toString(),
              QStringLiteral("x"));
    EXPECT_EQ(QFileInfo(ini).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther),
              QFile::ReadGroup | QFile::WriteGroup);
}

TEST(ProgramStartTest, TheWindowOpensAt1000By750)
{
    dataFolderPath();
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
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    QProcess program;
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
