/*
 * Checks how RecordingPool turns date tokens into folder names, places packages below a tenant's
 * folder and measures free disk space. The token cases need no setup, while the other tests run on
 * a fixture that writes a setup.xml naming a temporary data folder and points Application at it.
 * RecordingPool is given no root by the tests, so it is this static Application state that decides
 * where its paths begin. The fixture therefore sets that state before each of its tests and clears
 * it afterwards.
 */
#include "CapturedLog.h"

#include <Zor/Uuid.h>
#include <Zor/Vyr/Application.h>
#include <Zor/Vyr/RecordingPool.h>
#include <Zor/Vyr/SetupConfigData.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using Zor::Vyr::Application;
using Zor::Vyr::RecordingPool;

namespace
{

// Setup data whose recording data folder is the given one (an updater folder of our own).
class RecordingPoolTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT here skips the test body, but TearDown still runs.
        ASSERT_TRUE(updater.isValid() && data.isValid());
        QFile setup(updater.filePath(QStringLiteral("setup.xml")));
        ASSERT_TRUE(setup.open(QIODevice::WriteOnly));
        setup.write("<Setup><Settings><zordata>" + QFile::encodeName(data.path()) +
                    "</zordata></Settings></Setup>");
        // Closing flushes the buffered text, so the file is complete before Application reads it.
        setup.close();
        // The folder has to be set before initDataPaths, or the data paths would not come from the
        // setup.xml written above.
        Application::s_UpdaterConfigPath = updater.path();
        Application::releaseSetupConfig();
        Application::initDataPaths();
    }
    void TearDown() override
    {
        // The state is static and outlives the fixture, whose temporary folders are deleted with
        // it.
        Application::releaseSetupConfig();
        Application::s_UpdaterConfigPath.clear();
    }

    QTemporaryDir updater;
    QTemporaryDir data;
};

// Upper case on purpose: the expected folder name below has the same digits in lower case.
const Zor::Uuid s_Tenant("6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8");
const Zor::Uuid s_Package("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
const Zor::Uuid s_OtherPackage("11111111-2222-4333-8444-555555555555");

} // namespace

TEST(RecordingPoolToken, DateFoldersFromTheToken)
{
    const QDateTime time(QDate(2024, 3, 5), QTime(14, 7));
    struct Case
    {
        const char* token;
        QDateTime time;
        const char* path;
    };
    // Letters count in either case and keep the token's order, so "hD" puts the hour before the
    // day. An unknown letter adds no name: after "YEAR_2024/" it still leaves a slash, at the
    // start it leaves nothing. An invalid time gives an empty path.
    const Case cases[] = {
        {"ymdh", time, "YEAR_2024/MONTH_03/DAY_05/HOUR_14/"},
        {"", time, ""},
        {"Y", time, "YEAR_2024/"},
        {"YX", time, "YEAR_2024//"},
        {"XY", time, "YEAR_2024/"},
        {"hD", QDateTime(QDate(2024, 12, 31), QTime(9, 0)), "HOUR_09/DAY_31/"},
        {"Y", QDateTime(), ""},
    };
    for (const Case& entry : cases)
        EXPECT_EQ(RecordingPool::pathFromToken(QString::fromLatin1(entry.token), entry.time).toStdString(),
                  entry.path)
            << entry.token;
}

TEST_F(RecordingPoolTest, PathsInsideTheTenantFolder)
{
    const QString tenantFolder =
        data.filePath(QStringLiteral("CallPool/6f1c2a3b-4d5e-4f60-8172-93a4b5c6d7e8.ZorTenant"));
    EXPECT_EQ(RecordingPool::packagePath(s_Tenant, s_Package, QString()), tenantFolder);
    // The package does not affect the folder, only the file name checked last.
    EXPECT_EQ(RecordingPool::packagePath(s_Tenant, s_OtherPackage, QString()), tenantFolder);
    EXPECT_EQ(RecordingPool::packagePath(s_Tenant, s_Package, QStringLiteral("YEAR_2024/")),
              tenantFolder + QStringLiteral("/YEAR_2024/"));
    EXPECT_EQ(RecordingPool::packagePath(s_Tenant, s_Package, QStringLiteral("/elsewhere")),
              QStringLiteral("/elsewhere"));
    // The date path has no trailing slash here, so the separator must be added.
    EXPECT_EQ(RecordingPool::packageFilePath(s_Tenant, s_Package, QStringLiteral("YEAR_2024")),
              tenantFolder + QStringLiteral("/YEAR_2024/0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"));
}

TEST_F(RecordingPoolTest, FreeBytesOfTheCallPoolVolume)
{
    ASSERT_TRUE(QDir(data.path()).mkpath(QStringLiteral("CallPool")));
    const quint64 freeBytes = RecordingPool::bytesFree();
    QProcess stat;
    // Blocks available to ordinary users and the block size, whose product is the free space in
    // bytes.
    stat.start(QStringLiteral("stat"), {QStringLiteral("-f"), QStringLiteral("-c"), QStringLiteral("%a %S"),
                                        data.filePath(QStringLiteral("CallPool"))});
    ASSERT_TRUE(stat.waitForFinished(30000));
    const QStringList fields =
        QString::fromUtf8(stat.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
    ASSERT_EQ(fields.size(), 2);
    const qint64 expected = static_cast<qint64>(fields[0].toULongLong() * fields[1].toULongLong());
    // Other processes may write between the two readings, so they may differ by just under 256 MiB
    // either way.
    EXPECT_LT(std::llabs(static_cast<qint64>(freeBytes) - expected), 256LL << 20);

    // Without the folder there is nothing to ask.
    ASSERT_TRUE(QDir(data.filePath(QStringLiteral("CallPool"))).removeRecursively());
    // The capture has to exist before the call whose message it checks.
    ZorTest::CapturedLog log;
    EXPECT_EQ(RecordingPool::bytesFree(), 0u);
    EXPECT_TRUE(log.contains("Failed to query available disk space in " +
                             data.filePath(QStringLiteral("CallPool")).toStdString()));
}
