// The web service through an HTTP proxy (tinyproxy, started with a private configuration), with
// and without a proxy login.
#include "SoapFixture.h"
#include "LogLineCapture.h"

namespace
{

// The proxy is a member of the fixture, so each test gets its own, and it is stopped when the test
// object goes, before the fake that the base class holds.
class Proxy : public ZorTest::SoapFixture
{
protected:
    // The port is picked inside Tinyproxy::start, so startProxy has to run before this is called.
    Zor::Vyr::SoapSessionSettings viaProxy(const QString& user, const QString& password) const
    {
        auto s = settings();
        s.proxyServer = QStringLiteral("127.0.0.1");
        s.proxyPort = proxy.port();
        s.proxyUsername = user;
        s.proxyPassword = password;
        return s;
    }

    int callTest(Zor::Vyr::SoapSession& soap)
    {
        zor__testWebServiceResponse response;
        return soap.testWebService(response);
    }

    void startProxy(const std::string& user, const std::string& password)
    {
        std::string error;
        ASSERT_TRUE(proxy.start(user, password, error)) << error;
    }

    ZorTest::Tinyproxy proxy;
};

TEST_F(Proxy, WithoutLogin)
{
    startProxy("", "");
    // The capture begins before the session is made, so lines from the set-up and from the call
    // are both counted.
    LogCapture log;
    auto soap = session(viaProxy(QString(), QString()));
    EXPECT_EQ(callTest(*soap), 0) << soap->soapErrorText(soap->context()->error).toStdString();
    EXPECT_EQ(log.linesWith(QStringLiteral("Setting proxy host: 127.0.0.1:%1").arg(proxy.port())).size(), 1);
    // The proxy's own log names the fake as its target, which shows that the request did not go
    // there directly.
    EXPECT_NE(proxy.logText().find("localhost:" + std::to_string(fake.port())), std::string::npos)
        << proxy.logText();
    ASSERT_TRUE(soap->downloaderProxy().has_value());
    EXPECT_EQ(soap->downloaderProxy()->type(), QNetworkProxy::HttpProxy);
    EXPECT_EQ(soap->downloaderProxy()->hostName(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(soap->downloaderProxy()->port(), proxy.port());
}

TEST_F(Proxy, WithLogin)
{
    startProxy("proxyuser", "proxy-Pa55");
    ZorTest::TempDir logs;
    auto s = viaProxy(QStringLiteral("proxyuser"), QStringLiteral("proxy-Pa55"));
    s.enableLogging = true;
    s.logDirectory = QString::fromStdString(logs.path().string());
    {
        // The block destroys the session before send.log is read.
        auto soap = session(s);
        EXPECT_EQ(callTest(*soap), 0) << soap->soapErrorText(soap->context()->error).toStdString();
        EXPECT_EQ(soap->downloaderProxy()->user(), QStringLiteral("proxyuser"));
        EXPECT_EQ(soap->downloaderProxy()->password(), QStringLiteral("proxy-Pa55"));
    }
    // The proxy login (Basic, base64 of user:password) stays out of the message log.
    std::string sent = ZorTest::readFile(logs.path() / "send.log");
    EXPECT_EQ(sent.find("proxy-Pa55"), std::string::npos);
    // A search for the plain password would miss the encoded form, because a Basic header carries
    // only the base64 text.
    EXPECT_EQ(sent.find(QByteArray("proxyuser:proxy-Pa55").toBase64().toStdString()), std::string::npos);

    // A wrong password: the proxy refuses the tunnel (gSOAP reports a refused login as 401).
    auto wrong = session(viaProxy(QStringLiteral("proxyuser"), QStringLiteral("guess")));
    int status = callTest(*wrong);
    EXPECT_TRUE(status == 401 || status == 407) << status;
    EXPECT_EQ(wrong->soapErrorText(status),
              QStringLiteral("Soap returned status '%1'; HTTP Error").arg(status));
}

TEST_F(Proxy, UserWithoutPasswordUsesTheProxyWithoutLogin)
{
    // The proxy demands a login, but the settings hold only half of one. A call that went round
    // the proxy would return 0, so the 407 shows both that the proxy was reached and that it got
    // no usable login.
    startProxy("proxyuser", "proxy-Pa55");
    auto soap = session(viaProxy(QStringLiteral("proxyuser"), QString()));
    // The proxy is used (it refuses the request without a login) ...
    EXPECT_EQ(callTest(*soap), 407);
    // ... and the package downloader gets the user with the empty password.
    ASSERT_TRUE(soap->downloaderProxy().has_value());
    EXPECT_EQ(soap->downloaderProxy()->user(), QStringLiteral("proxyuser"));
    EXPECT_EQ(soap->downloaderProxy()->password(), QString());
}

TEST_F(Proxy, ProxyWithoutPortIsNotUsed)
{
    LogCapture log;
    auto s = settings();
    // Names under .invalid are reserved and do not resolve, so a session that tried this proxy
    // would fail. The result 0 therefore means a direct connection.
    s.proxyServer = QStringLiteral("proxy.invalid");
    s.proxyPort = 0;
    auto soap = session(s);
    EXPECT_EQ(callTest(*soap), 0) << soap->soapErrorText(soap->context()->error).toStdString();
    EXPECT_FALSE(soap->downloaderProxy().has_value());
    EXPECT_TRUE(log.linesWith(QStringLiteral("Setting proxy host")).isEmpty());
}

} // namespace
