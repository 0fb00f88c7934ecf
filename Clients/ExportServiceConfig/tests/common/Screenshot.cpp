/*
 * Writes pictures of widgets and prepares the state those pictures show.
 * writeInstalledConfiguration puts a readable Config.xml and an enciphered password file into the
 * data folder, so it has to run before the window that reads them is opened.
 * typeInstalledLoginBack then types the same login into that window. Its value table repeats what
 * the two file texts hold, so a change in one place needs the same change in the other.
 */
#include "Screenshot.h"

#include "config/DataFolder.h"

#include <Zor/Vyr/SideFileCipher.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPixmap>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace ZorTest
{

bool saveScreenshot(QWidget* widget, const QString& name)
{
    const QString folder = qEnvironmentVariable("ZOR_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return true;
    QDir().mkpath(folder);
    return widget->grab().save(QDir(folder).absoluteFilePath(name + QStringLiteral(".png")), "PNG");
}

void writeInstalledConfiguration()
{
    const QDir data(Zor::Vyr::dataFolderPath());
    QDir().mkpath(data.path());
    QFile file(data.absoluteFilePath(QStringLiteral("Config.xml")));
    // A fatal assertion leaves only this function; the calling test runs on unless it checks for
    // the failure itself.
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

void typeInstalledLoginBack(QWidget& window)
{
    const std::pair<const char*, const char*> typedBack[] = {
        {"Server", "rec.example.com"},        {"Port", "8443"},
        {"Username", "export-service"},       {"Password", "export-password"},
        {"ProxyServer", "proxy.example.com"}, {"ProxyPort", "3128"},
        {"ProxyUsername", "proxy-user"},      {"ProxyPassword", "proxy-password"}};
    for (const auto& [key, value] : typedBack)
    {
        auto* field = window.findChild<QLineEdit*>(QLatin1String(key));
        ASSERT_NE(field, nullptr) << key;
        // The typed keys are inserted at the cursor, so without the clear the old value would
        // remain beside the new one.
        field->clear();
        QTest::keyClicks(field, QLatin1String(value));
    }
}

} // namespace ZorTest
