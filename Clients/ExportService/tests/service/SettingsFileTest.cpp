// The service's own settings file ("Zor.Ferrow.ini") as administrators and editors leave it: with
// a byte-order mark, or in a state that cannot be written.

#include "FileProbes.h"
#include "ServiceTestSupport.h"

#include <QFileInfo>
#include <QSettings>

using ServiceTest::Service;
using ZorTest::contentOf;

namespace
{

const QString kIniName = QStringLiteral("Zor.Ferrow.ini");

class SettingsFile : public ServiceTest::MachineWithJobs
{
};

// An editor's byte-order mark once made every write of the idle service fail, and each failed
// try wake the service for the next: hundreds of log lines a second.
TEST_F(SettingsFile, AByteOrderMarkIsReadAndTheFileWrittenBackWithoutIt)
{
    ASSERT_TRUE(m_machine.writeInPlace(kIniName, "\xEF\xBB\xBF[Loglevel]\nEnableHistoryLogging=false\n"));
    Service service(m_machine);
    startWithBothJobs(service);
    EXPECT_EQ(service.count(QStringLiteral("HistoryLogging is enabled: false")), 1) << service.outputText();

    // The defaults the service gave out are written, and the mark is gone.
    const QString ini = m_machine.dataPath(kIniName);
    EXPECT_TRUE(ServiceTest::waitUntil(
        [&] { return QSettings(ini, QSettings::IniFormat).contains(QStringLiteral("Loglevel/Global")); }))
        << contentOf(ini).toStdString();
    EXPECT_FALSE(contentOf(ini).startsWith("\xEF\xBB\xBF")) << contentOf(ini).toStdString();
    EXPECT_EQ(QSettings(ini, QSettings::IniFormat).value(QStringLiteral("Loglevel/EnableHistoryLogging")),
              QVariant(QStringLiteral("false")));
    stop(service);
    EXPECT_EQ(service.count(QStringLiteral("settings file")), 0) << service.outputText();
}

// A file that cannot be written (a folder in its place fails for root too) is named with the
// reason once, and the service neither stops nor tries again without pause; once the file can be
// written, a later try writes it.
TEST_F(SettingsFile, AWriteThatFailsIsNamedOnceWithItsReasonAndTriedAgainLater)
{
    const QString ini = m_machine.dataPath(kIniName);
    ASSERT_TRUE(QDir().mkpath(ini));
    Service service(m_machine);
    startWithBothJobs(service);
    // Said in words, as every name that holds something other than a plain file.
    const QString failure =
        QStringLiteral("Failed to write settings file %1: %1 is a folder where a file should be").arg(ini);
    ASSERT_TRUE(service.waitForLines(failure)) << service.outputText();

    // Each reload reads settings anew and meets the same failure.
    const QString found = QStringLiteral("Found configuration at ");
    for (int reload = 1; reload <= 3; ++reload)
    {
        ASSERT_TRUE(m_machine.writeInPlace(QStringLiteral("Config.xml"),
                                           ServiceTest::readDataFile(QStringLiteral("Config.xml"))));
        ASSERT_TRUE(service.waitForLines(found, 1 + reload)) << service.outputText();
    }
    EXPECT_EQ(service.count(QStringLiteral("settings file")), 1) << service.outputText();

    ASSERT_TRUE(QDir(ini).removeRecursively());
    EXPECT_TRUE(ServiceTest::waitUntil([&] { return QFileInfo(ini).isFile(); })) << service.outputText();
    EXPECT_TRUE(service.waitForLines(QStringLiteral("Settings file %1 is written again").arg(ini)))
        << service.outputText();
    EXPECT_TRUE(QSettings(ini, QSettings::IniFormat).contains(QStringLiteral("Loglevel/Global")));
    stop(service);
    EXPECT_EQ(service.count(QStringLiteral("Failed to write settings file")), 1) << service.outputText();
}

} // namespace
