// Pictures of the main window's five pages for docs/gui (scripts/screenshots.sh).

#include "MainWindowFixture.h"
#include "Screenshot.h"

#include "config/DataFolder.h"

#include <Zor/Vyr/SideFileCipher.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace
{

// A configuration as an installation holds it, so that the pages show real values.
void writeConfiguration()
{
    const QDir data(Zor::Vyr::dataFolderPath());
    QDir().mkpath(data.path());
    QFile file(data.absoluteFilePath(QStringLiteral("Config.xml")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<Configuration>
  <ExportOptions Loglevel="Debug" LanguageCode="en_US" DateTimeFormat="yyyy-MM-dd HH:mm:ss" DurationFormat="Time"
    TimeZone="UTC" UtcOffset="true" EnableHistoryLogging="true" MaxLogHistorySize="250"
    DeleteHistoryLoggingAfter="0;6;0"/>
  <Connection Server="rec.example.com" Port="8443" EnableLogging="false" UseReplayServer="true"
    ReplayServerIP="replay.example" ReplayServerPort="9443" Username="export-service"
    ProxyServer="proxy.example.com" ProxyPort="3128" ProxyUsername="proxy-user" ReconnectAttempts="5"
    PollInterval="5" MaxIdleTime="60" ParallelProcessings="2" ProcessingListSize="50" DownloadReadBufferSize="1"
    DownloadReplyTimeout="180" OAuthUseOAuth="false" ConnectTimeout="60" ReceiveTimeout="10" SendTimeout="10"
    TransferTimeout="60" OAuthPollInterval="5"/>
  <Jobs/>
</Configuration>
)");
    file.close();
    ASSERT_TRUE(Zor::Vyr::encryptToFile(
        data.absoluteFilePath(QStringLiteral("Config.xml.password")),
        R"(<?xml version="1.0"?><Configuration><Connection Password="export-password" ProxyPassword="proxy-password"><Jobs/></Connection></Configuration>)"));
}

TEST(MainWindowScreenshot, FivePages)
{
    writeConfiguration();
    QString serverRead;
    auto window = ZorTest::openMainWindow(
        true, [&serverRead](Zor::Vyr::FerrowConfigGUI& read)
        { serverRead = read.findChild<QLineEdit*>(QStringLiteral("Server"))->text(); });
    EXPECT_EQ(serverRead, "rec.example.com");
    // The login put the fake recording system's login on the page: the picture shows the file's.
    const std::pair<const char*, const char*> typedBack[] = {
        {"Server", "rec.example.com"},        {"Port", "8443"},
        {"Username", "export-service"},       {"Password", "export-password"},
        {"ProxyServer", "proxy.example.com"}, {"ProxyPort", "3128"},
        {"ProxyUsername", "proxy-user"},      {"ProxyPassword", "proxy-password"}};
    for (const auto& [key, value] : typedBack)
        window->findChild<QLineEdit*>(QLatin1String(key))->setText(QLatin1String(value));
    // Read, and the secrets shown as bullets.
    for (const char* secret : {"Password", "ProxyPassword"})
    {
        auto* field = window->findChild<QLineEdit*>(QLatin1String(secret));
        EXPECT_FALSE(field->text().isEmpty()) << secret;
        EXPECT_EQ(field->echoMode(), QLineEdit::Password) << secret;
    }
    auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("MainTabs"));
    const char* names[] = {"main-jobs", "main-settings", "main-connection", "main-service", "main-logfile"};
    for (int i = 0; i < 5; ++i)
    {
        tabs->setCurrentIndex(i);
        QTest::qWait(50);
        EXPECT_EQ(window->grab().size(), QSize(1000, 750));
        EXPECT_TRUE(ZorTest::saveScreenshot(window.get(), QLatin1String(names[i])));
    }
}

} // namespace
