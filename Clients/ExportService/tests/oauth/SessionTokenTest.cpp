// The token monitor and the web-service session together, as the service runs them: the monitor
// in its own thread refreshes against the test authorization server and stores the tokens in the
// job configuration; a SOAP session set up from the same configuration sends, with its next
// request to the fake recording system, exactly the token the monitor stored, also after a
// reload of the files. One CA file serves both connections.

#include "OAuthFixture.h"
#include "SoapTestPeers.h"

#include "config/JobConfiguration.h"
#include "oauth/OAuthMonitor.h"
#include "oauth/OAuthMonitorSettings.h"
#include "soap/SoapSession.h"
#include "soap/SoapSessionSettings.h"

#include <Zor/Vyr/OwnerThread.h>
#include <Zor/Vyr/SideFileCipher.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

using namespace Zor::Vyr;
using namespace OAuthTest;

namespace
{

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// LOGIN_OK, or the result code the fake answered, or the gSOAP status.
std::string testWebService(SoapSession& session)
{
    zor__testWebServiceResponse response;
    const int status = session.testWebService(response);
    if (status != 0)
        return "gSOAP status " + std::to_string(status) + ": " + session.soapErrorText(status).toStdString();
    if (!response.return_ || !response.return_->resultCode)
        return "no result code";
    if (*response.return_->resultCode == zor__webServiceResultCode::LOGIN_USCOREOK)
        return "LOGIN_OK";
    return SoapSession::webServiceErrorName(static_cast<int>(*response.return_->resultCode)).toStdString();
}

} // namespace

TEST(OAuthSessionToken, SessionSendsTheTokenTheMonitorStored)
{
    FerrowTest::LogCapture log;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    NodePeer authorizationServer;
    QString error;
    ASSERT_TRUE(authorizationServer.start(QStringLiteral("server.mjs"), &error)) << error.toStdString();
    ASSERT_TRUE(authorizationServer.command(
        {{"refreshTokens", QJsonArray{QStringLiteral("seed-refresh-1")}}, {"expiresIn", 3600}}));
    ZorTest::FakeRecordingSystem recorder;
    std::string startError;
    ASSERT_TRUE(recorder.start(R"({"bearerToken": "seed-access-1"})", startError)) << startError;

    // The web service and the token endpoint have different authorities: one file trusts both.
    const QString caBundle = dir.filePath(QStringLiteral("ca-bundle.pem"));
    {
        QFile bundle(caBundle);
        ASSERT_TRUE(bundle.open(QIODevice::WriteOnly));
        bundle.write(fileBytes(authorizationServer.caFile()) + '\n' +
                     fileBytes(QString::fromStdString(recorder.caFile())));
    }
    const QString configPath = dir.filePath(QStringLiteral("Config.xml"));
    {
        QFile config(configPath);
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configuration>\n"
                                    "\t<ExportOptions DateTimeFormat=\"ISO\"/>\n"
                                    "\t<Connection Server=\"localhost\" Port=\"%1\" OAuthUseOAuth=\"true\" "
                                    "OAuthPollInterval=\"1\" TlsCaFile=\"%2\" ReceiveTimeout=\"30\" "
                                    "SendTimeout=\"30\"/>\n"
                                    "\t<Jobs/>\n</Configuration>\n")
                         .arg(recorder.port())
                         .arg(caBundle.toHtmlEscaped())
                         .toUtf8());
    }
    const QString tokenUrl = authorizationServer.ready().value(QStringLiteral("tokenUrl")).toString();
    ASSERT_TRUE(encryptToFile(
        configPath + QStringLiteral(".oauth"),
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configuration>\n"
                       "\t<OAuth OAuthClientSecret=\"%1\" OAuthAccessToken=\"seed-access-1\" "
                       "OAuthRefreshToken=\"seed-refresh-1\" OAuthAccessTokenUrl=\"%2\" "
                       "OAuthAuthorizationUrl=\"https://localhost:1/authorize\" OAuthClientId=\"%3\" "
                       "OAuthScope=\"export\" OAuthExpirationAt=\"0\"/>\n</Configuration>\n")
            .arg(kClientSecret, tokenUrl.toHtmlEscaped(), kClientId)
            .toUtf8()));

    JobConfiguration configuration;
    configuration.setConfigurationFileProvider([&] { return configPath; });
    configuration.setSideFileKeyFileProvider([] { return QString(); });
    configuration.setWorkingDirectory(dir.path());
    ASSERT_TRUE(configuration.readConfiguration());

    // A worker's session: settings read once, the OAuth state at every request.
    SoapSession session(Zor::LogObject::getLogObject(Zor::String("WebService")),
                        Zor::String("WebService/test"));
    ASSERT_EQ(session.setUp(readSoapSessionSettings(configuration.settingLookup()),
                            oauthFromSettings(configuration.settingLookup())),
              0);
    ASSERT_EQ(testWebService(session), "LOGIN_OK");
    EXPECT_EQ(recorder.lastRequest("testWebService").headers["authorization"], "Bearer seed-access-1");

    // The stored token has expired: the monitor refreshes it.
    OwnerThread thread;
    thread.setObjectName(QStringLiteral("OAuthMonitor"));
    auto* monitor = new OAuthMonitor(std::make_unique<JobConfigurationOAuthSettings>(configuration));
    QObject receiver;
    std::atomic<int> stored{0};
    QObject::connect(monitor, &OAuthMonitor::tokensStored, &receiver, [&](bool) { ++stored; });
    thread.add(monitor);
    thread.start();
    QMetaObject::invokeMethod(monitor, "startMonitoring", Qt::QueuedConnection);
    const bool refreshed = QTest::qWaitFor([&] { return stored >= 1; }, kWaitMs);
    thread.quit();
    ASSERT_TRUE(thread.wait(30000));
    ASSERT_TRUE(refreshed) << log.lines().join(QLatin1Char('\n')).toStdString();

    const QList<QJsonObject> tokenEvents = eventsOf(authorizationServer.events(), QStringLiteral("token"));
    ASSERT_EQ(tokenEvents.size(), 1);
    const std::string newToken = tokenEvents.first()
                                     .value(QStringLiteral("response"))
                                     .toObject()
                                     .value(QStringLiteral("access_token"))
                                     .toString()
                                     .toStdString();
    ASSERT_FALSE(newToken.empty());

    // The recording system now takes only the new token; the live session sends it.
    ASSERT_TRUE(recorder.setScenario(R"({"bearerToken": ")" + newToken + R"("})"));
    EXPECT_EQ(testWebService(session), "LOGIN_OK");
    EXPECT_EQ(recorder.lastRequest("testWebService").headers["authorization"], "Bearer " + newToken);

    // A reload of the files (the configuration program saved) keeps it: the side file holds it.
    ASSERT_TRUE(configuration.readConfiguration());
    EXPECT_EQ(testWebService(session), "LOGIN_OK");
    EXPECT_EQ(recorder.lastRequest("testWebService").headers["authorization"], "Bearer " + newToken);

    QStringList secrets = tokensOf(authorizationServer.events());
    secrets << kClientSecret;
    expectFreeOfSecrets(log.lines(), secrets, "service log");
}
