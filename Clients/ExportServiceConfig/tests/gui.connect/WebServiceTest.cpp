// The configuration program's web-service client against the fake recording system.

#include "ConnectPeers.h"
#include "LoginFixture.h"

#include "connect/ZorWebService.h"

#include <Zor/Vyr/LanguageTable.h>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>

using namespace Zor::Vyr;
using ZorTest::FakeRecordingSystem;
using ZorTest::LoginFixture;

namespace
{

// Runs ZorWebService against the recording system that LoginFixture shares between suites. A test
// scripts the answer through a scenario, makes a blocking call on a client of its own, and then
// checks the return value, lastError() or lastFailure(), and in places the request the fake
// captured. Scenario, captured requests and language table are shared state, so SetUp() resets all
// three. The tests for unreachable, silent or foreign servers construct the client directly with
// another address.
class WebServiceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        fake = LoginFixture::recordingSystem();
        ASSERT_NE(fake, nullptr);
        ASSERT_TRUE(fake->setScenario(LoginFixture::defaultScenario()));
        fake->clearRequests();
        // With an empty table the texts don't depend on the language data an earlier test loaded.
        setLanguageTable(LanguageTable{});
    }
    void TearDown() override
    {
        // gtest calls TearDown() even after a fatal failure in SetUp(), so the pointer may be
        // null. The scenario is put back because other suites use the same fake.
        if (fake)
            fake->setScenario(LoginFixture::defaultScenario());
    }
    // Each call gives a new client, so no error or token is carried from one case to the next. The
    // short receive timeout keeps an unanswered call from holding up the run.
    std::unique_ptr<ZorWebService> client(const QString& user = QLatin1String(LoginFixture::s_user),
                                          const QString& password = QLatin1String(LoginFixture::s_password))
    {
        WebServiceOptions options;
        options.receiveTimeout = 2;
        return std::make_unique<ZorWebService>(user, password, QStringLiteral("localhost"), fake->port(),
                                               options);
    }
    // Builds, for example, {"operations":{"testWebService":{"resultCode":"LOGIN_OK"}}}. The
    // arguments go in unescaped, so they must be plain names without quotes or backslashes.
    void answerWith(const char* operation, const char* resultCode)
    {
        ASSERT_TRUE(fake->setScenario(std::string("{\"operations\":{\"") + operation +
                                      "\":{\"resultCode\":\"" + resultCode + "\"}}}"));
    }

    FakeRecordingSystem* fake = nullptr;
};

TEST_F(WebServiceTest, LoginOkAndPermissionOkPassEveryOtherCodeIsItsNumberAndText)
{
    const struct
    {
        const char* symbol;
        int code;
        bool passes;
    } cases[] = {
        {"LOGIN_OK", 3, true},
        {"PERMISSION_OK", 10, true},
        {"OPERATION_SUCCESSFUL", 0, false},
        {"LOGIN_INVALID_CREDENTIALS", 4, false},
        {"NO_EXPORTER_OUTPUT", 14, false},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.symbol);
        answerWith("testWebService", row.symbol);
        auto webService = client();
        ASSERT_TRUE(webService->isContextReady());
        EXPECT_EQ(webService->testWebService(), row.passes);
        if (!row.passes)
        {
            EXPECT_EQ(webService->lastError(), ZorWebService::resultCodeText(row.code));
        }
    }
    setLanguageTable(LanguageTable{});
    // A code without a text in the table still shows its number and the separator, so 99 becomes
    // "99; ".
    EXPECT_EQ(ZorWebService::resultCodeText(99), QStringLiteral("99; "));
    EXPECT_EQ(ZorWebService::resultCodeText(-1), QStringLiteral("-1; "));
}

TEST_F(WebServiceTest, CredentialsOrTheBearerTokenTravelWithTheClientTypeHeader)
{
    {
        auto webService = client();
        EXPECT_TRUE(webService->testWebService()) << webService->lastError().toStdString();
    }
    ZorTest::CapturedRequest request = fake->lastRequest("testWebService");
    EXPECT_EQ(request.headers["client-type"], "ZorFerrow");
    // count() is used because operator[] on the header map would insert the missing name and give
    // an empty value, which says less than absence.
    EXPECT_EQ(request.headers.count("authorization"), 0u);
    EXPECT_NE(request.body.find(LoginFixture::s_password), std::string::npos);

    // The fake now expects this token. The client still gets the default user and password, so
    // their absence from the body shows that the token replaces them.
    ASSERT_TRUE(fake->setScenario("{\"bearerToken\":\"tok-123\"}"));
    auto webService = client();
    webService->setBearerToken(QStringLiteral("tok-123"));
    EXPECT_TRUE(webService->testWebService()) << webService->lastError().toStdString();
    request = fake->lastRequest("testWebService");
    EXPECT_EQ(request.headers["client-type"], "ZorFerrow");
    EXPECT_EQ(request.headers["authorization"], "Bearer tok-123");
    EXPECT_EQ(request.body.find(LoginFixture::s_password), std::string::npos)
        << "no credentials with a token";
    EXPECT_EQ(request.body.find(LoginFixture::s_user), std::string::npos);
}

TEST_F(WebServiceTest, ARefusedLoginIsCodeFourWithItsText)
{
    auto webService = client(QStringLiteral("fiona"), QStringLiteral("wrong"));
    EXPECT_FALSE(webService->testWebService());
    EXPECT_EQ(webService->lastError(), ZorWebService::resultCodeText(4));
    EXPECT_TRUE(webService->lastError().startsWith(QStringLiteral("4; ")));
}

TEST_F(WebServiceTest, NoServerIsTheRuntimesErrorNumberAnUnusableAddressIsNeverCalled)
{
    {
        // The free port has no listener, so the connection is refused. lastError() then starts
        // with the number 28, while lastFailure() carries the same cause as a value that code can
        // test.
        ZorWebService webService(QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("localhost"),
                                 ZorTest::freeLoopbackPort());
        EXPECT_FALSE(webService.testWebService());
        EXPECT_TRUE(webService.lastError().startsWith(QStringLiteral("28")))
            << webService.lastError().toStdString();
        EXPECT_EQ(webService.lastFailure().cause.kind, Soap::FailureCause::Kind::Refused);
    }
    const struct
    {
        QString server;
        int port;
        const char* field;
    } unusable[] = {
        {QStringLiteral("localhost"), QStringLiteral("abc").toInt(), "labelFRWConfigurationPort"},
        {QStringLiteral("localhost"), 65536, "labelFRWConfigurationPort"},
        {QString(), 443, "labelFRWConfigurationServer"},
        {QStringLiteral("https://localhost"), 443, "labelFRWConfigurationServer"},
    };
    for (const auto& row : unusable)
    {
        SCOPED_TRACE(row.server.toStdString());
        ZorWebService webService(QStringLiteral("u"), QStringLiteral("p"), row.server, row.port);
        EXPECT_FALSE(webService.testWebService());
        // The failure names the label of the offending field, so the message can point at the
        // entry to correct.
        EXPECT_EQ(webService.lastFailure().invalidFieldKey, QLatin1String(row.field));
        EXPECT_EQ(webService.lastFailure().status, 0) << "no call was made";
    }
}

// A server that answers the call, but not as the recording system's web service does: the text
// says so, names what answered and where the web service was expected, and never reads as a
// bare status 200.
TEST_F(WebServiceTest, AnAnswerThatIsNotTheWebServicesSaysWhatWasExpected)
{
    // The shipped texts are loaded because the expected message is built from a label with three
    // placeholders, which the empty table from SetUp() doesn't hold.
    const auto shipped =
        readLanguageFile(QStringLiteral(ZOR_SOURCE_DIR "/Clients/Shared/data/Languages.xml"));
    ASSERT_TRUE(shipped.has_value());
    setLanguageTable(*shipped);
    setCurrentLanguage(QStringLiteral("en_US"));
    const struct
    {
        const char* what;
        const char* answer;
        const char* contentType;
    } cases[] = {
        {"a web page",
         R"({"kind":"page","body":"<html><body>Welcome</body></html>","contentType":"text/html; charset=utf-8"})",
         "text/html"},
        {"another service's SOAP answer",
         R"({"kind":"raw","body":"<o:testWebServiceResponse xmlns:o=\"urn:other-service\"><return><resultCode>LOGIN_OK</resultCode></return></o:testWebServiceResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>"})",
         "text/xml"},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.what);
        // Unlike in answerWith(), the inserted value is itself a JSON object and therefore gets no
        // quotes.
        ASSERT_TRUE(fake->setScenario(std::string(R"({"operations":{"testWebService":{"hostileAnswer":)") +
                                      row.answer + "}}}"));
        auto webService = client();
        EXPECT_FALSE(webService->testWebService());
        // The placeholders are the HTTP status, the content type and the address called. The
        // content type appears without its parameters: "text/html; charset=utf-8" is shown as
        // "text/html".
        EXPECT_EQ(webService->lastError().toStdString(),
                  labelText("messageFRWConfigurationCauseNotUnderstood")
                      .arg("200", QLatin1String(row.contentType), webService->endpointUrl())
                      .toStdString());
        EXPECT_FALSE(webService->lastError().startsWith("200")) << webService->lastError().toStdString();
    }
    setLanguageTable(LanguageTable{});
}

TEST_F(WebServiceTest, AServerThatNeverAnswersFailsWithinTheReceiveTimeout)
{
    // Takes the connection and says nothing, not even its TLS greeting.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket*> held;
    QObject::connect(&silent, &QTcpServer::newConnection,
                     [&] { held.append(silent.nextPendingConnection()); });
    // The connection itself succeeds, so it is the send and receive limits that have to end the
    // call.
    WebServiceOptions options;
    options.receiveTimeout = 1;
    options.sendTimeout = 1;
    options.connectTimeout = 0;
    ZorWebService webService(QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("127.0.0.1"),
                             silent.serverPort(), options);
    QElapsedTimer clock;
    clock.start();
    // The call blocks this thread; the kernel completes the connection on its own.
    EXPECT_FALSE(webService.testWebService());
    // A generous bound: it tells a call that gives up from one that hangs, without depending on
    // the exact timing.
    EXPECT_LT(clock.elapsed(), 30000);
    EXPECT_FALSE(webService.lastError().isEmpty());
}

TEST_F(WebServiceTest, AServerOfAnotherAuthorityIsRefused)
{
    // A server whose authority nobody here trusts.
    ConnectTest::LinePeer replay;
    QString error;
    ASSERT_TRUE(replay.start(QStringLiteral("replay-server/server.js"), {}, &error)) << error.toStdString();
    ZorWebService webService(QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("localhost"),
                             replay.port());
    EXPECT_FALSE(webService.testWebService());
    EXPECT_EQ(webService.lastError(), QStringLiteral("30")) << "an SSL error";
}

TEST_F(WebServiceTest, AProxyNeedsAPortAndTakesItsLoginOnlyWithBothParts)
{
    ZorTest::Tinyproxy proxy;
    std::string error;
    ASSERT_TRUE(proxy.start("", "", error)) << error;
    {
        auto direct = client();
        direct->setProxy(QStringLiteral("127.0.0.1"), 0, QString(), QString());
        EXPECT_TRUE(direct->testWebService()) << direct->lastError().toStdString();
        // This has to be checked before the next call, because the log grows and that call writes
        // the very line that must be absent here.
        EXPECT_EQ(proxy.logText().find("CONNECT localhost"), std::string::npos) << "no port, no proxy";
    }
    auto proxied = client();
    // A user name without a password: the proxy is still used, as the CONNECT line proves, and the
    // incomplete login is left out.
    proxied->setProxy(QStringLiteral("127.0.0.1"), proxy.port(), QStringLiteral("puser"), QString());
    EXPECT_TRUE(proxied->testWebService()) << proxied->lastError().toStdString();
    EXPECT_NE(proxy.logText().find("CONNECT localhost"), std::string::npos) << proxy.logText();

    // A second proxy that demands a login makes the difference visible: the user name alone gets
    // no further, and both parts together do.
    ZorTest::Tinyproxy guarded;
    ASSERT_TRUE(guarded.start("puser", "ppw", error)) << error;
    auto withoutPassword = client();
    withoutPassword->setProxy(QStringLiteral("127.0.0.1"), guarded.port(), QStringLiteral("puser"),
                              QString());
    EXPECT_FALSE(withoutPassword->testWebService()) << "the proxy got no credentials";
    auto withLogin = client();
    withLogin->setProxy(QStringLiteral("127.0.0.1"), guarded.port(), QStringLiteral("puser"),
                        QStringLiteral("ppw"));
    EXPECT_TRUE(withLogin->testWebService()) << withLogin->lastError().toStdString();
}

TEST_F(WebServiceTest, TheLicenceIdComesOnlyWithOperationSuccessful)
{
    QString licenseId = QStringLiteral("before");
    EXPECT_TRUE(client()->getUserConfiguration(licenseId));
    EXPECT_EQ(licenseId, QStringLiteral("license-0001"));

    answerWith("getUserConfiguration", "OPERATION_UNSUCCESSFUL");
    // The argument is preset to a known value to show that a failed call leaves it untouched and
    // doesn't clear it.
    licenseId = QStringLiteral("before");
    EXPECT_FALSE(client()->getUserConfiguration(licenseId));
    EXPECT_EQ(licenseId, QStringLiteral("before"));
}

} // namespace
