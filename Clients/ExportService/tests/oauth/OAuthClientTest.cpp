// The OAuth client against a real authorization server (oauth2-mock-server over HTTPS, made
// strict about codes, redirect URIs, clients and rotated refresh tokens) and a server that never
// answers: refresh, server errors with the flow's status reset, time-out, the headless first
// grant through the loopback listener, TLS checks, and logs without tokens.

#include "OAuthFixture.h"

#include <Zor/Vyr/OAuth.h>
#include <Zor/Vyr/OAuthNetworkAccessManager.h>
#include <Zor/Vyr/OAuthReplyHandler.h>
#include <Zor/Vyr/OAuthToken.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace Zor::Vyr;
using namespace OAuthTest;

namespace
{

// If the ready data has no such key the result is an empty string, so a wrong peer script shows up
// later as an unusable address and not as a failure here.
QString tokenUrl(const NodePeer& peer)
{
    return peer.ready().value(QStringLiteral("tokenUrl")).toString();
}

QString authorizeUrl(const NodePeer& peer)
{
    return peer.ready().value(QStringLiteral("authorizeUrl")).toString();
}

// A client set up for refreshing against the peer, trusting the peer's certificate authority.
void configureForRefresh(OAuth& oauth, const NodePeer& peer, const QString& refreshToken)
{
    // Tests that need another token address call this helper first and replace the address
    // afterwards. In the opposite order the helper would overwrite theirs.
    oauth.codeFlow()->setAccessTokenUrl(QUrl(tokenUrl(peer)));
    oauth.codeFlow()->setAuthorizationUrl(QUrl(authorizeUrl(peer)));
    oauth.codeFlow()->setClientIdentifier(kClientId);
    oauth.codeFlow()->setClientIdentifierSharedKey(kClientSecret);
    oauth.codeFlow()->setScope(QStringLiteral("export"));
    oauth.codeFlow()->setRefreshToken(refreshToken);
    // The second argument is the opt-out from certificate checking. With false the peer must be
    // vouched for by its own authority file, and a later call with other values replaces both
    // settings.
    oauth.setTlsOptions(peer.caFile(), false);
}

// Keeps the event loop running while it waits, since replies, timers and queued calls are
// delivered through it. The count is cumulative: a second attempt waits for count 2 on the same
// spy, and signals that have already arrived end the wait at once. Returns false after kWaitMs.
bool waitFor(const QSignalSpy& spy, int count = 1)
{
    return QTest::qWaitFor([&] { return spy.count() >= count; }, kWaitMs);
}

// Googletest builds a new fixture object for each test, so the server starts with an empty event
// list and the tests can expect exact numbers of token requests without taking a baseline.
class OAuthClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs against a
        // server that did not start.
        ASSERT_TRUE(m_server.start(QStringLiteral("server.mjs"), &error)) << error.toStdString();
    }

    NodePeer m_server;
    FerrowTest::LogCapture m_log;
};

} // namespace

// The masked form depends on the token text and the expiry alone. The other tests rely on this:
// they compute the expected log text with maskedText and compare it with what the client wrote.
TEST(OAuthTokenText, ChecksumAndExpiry)
{
    // CRC-16/X-25 (ISO 3309) of "123456789" is 0x906E in the published CRC catalogue.
    EXPECT_EQ(maskedText(QStringLiteral("123456789")), QStringLiteral("OAuthToken(0x906E)"));
    // Emptiness is decided first: although an expiry is passed here, neither a checksum nor a date
    // appears in the result.
    EXPECT_EQ(maskedText(QString(), QDateTime::currentDateTimeUtc()), QStringLiteral("OAuthToken(empty)"));
    // Single-digit parts and 6 milliseconds make the padding visible: 3:4:5 and 6 ms must come out
    // as 03:04:05,006, with a comma before the three-digit milliseconds.
    const QDateTime expiry(QDate(2024, 1, 2), QTime(3, 4, 5, 6), Qt::UTC);
    EXPECT_EQ(maskedText(QStringLiteral("123456789"), expiry),
              QStringLiteral("OAuthToken(0x906E, expires: 2024-01-02 03:04:05,006)"));
}

// Masking has to follow the JSON structure and not the text layout. The second case shows it:
// blanks and line ends of the input are gone from the expected result, while the fields that hold
// no token keep their values.
TEST(OAuthLogText, ReplyBodiesAreMaskedWhateverTheirLayout)
{
    const QString masked = maskedText(QStringLiteral("SECRET-123"));
    struct Case
    {
        // Streamed into the failure message, because the loop uses EXPECT_EQ and carries on:
        // several cases can fail in one run and must be told apart.
        const char* name;
        QByteArray body;
        QString expected;
    };
    // The checksum is taken over the decoded value: for the escaped quote it covers SEC"RET-123
    // without the backslash. A body that is not JSON offers no fields to mask by, so the expected
    // result is empty and even its harmless expires_in part is dropped.
    const Case cases[] = {
        {"compact", R"({"access_token":"SECRET-123","expires_in":300,"token_type":"Bearer"})",
         QStringLiteral(R"({"access_token":"%1","expires_in":300,"token_type":"Bearer"})").arg(masked)},
        {"blanks and line ends", "{\n  \"refresh_token\" :  \"SECRET-123\" ,\n  \"scope\": \"export\"\n}\n",
         QStringLiteral(R"({"refresh_token":"%1","scope":"export"})").arg(masked)},
        {"nested and in arrays", R"({"data":{"token":"SECRET-123"},"list":[{"id_token":"SECRET-123"}]})",
         QStringLiteral(R"({"data":{"token":"%1"},"list":[{"id_token":"%1"}]})").arg(masked)},
        {"escaped quote inside the token", R"({"access_token":"SEC\"RET-123"})",
         QStringLiteral(R"({"access_token":"%1"})").arg(maskedText(QStringLiteral("SEC\"RET-123")))},
        {"not JSON", "access_token=SECRET-123&expires_in=300", QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OAuthLogText::maskedReplyBody(c.body), c.expected) << c.name;

    // A known secret that the server repeats in its own words.
    EXPECT_EQ(OAuthLogText::maskedReplyBody(
                  R"({"error":"invalid_grant","error_description":"token SECRET-123 was revoked"})",
                  {QStringLiteral("SECRET-123")}),
              QStringLiteral(R"({"error":"invalid_grant","error_description":"token %1 was revoked"})")
                  .arg(masked));
}

TEST(OAuthLogText, RedirectParametersAndUrlsAreMasked)
{
    // A QVariantMap is walked in key order, so the expected text reads code, error, state although
    // state is inserted before error.
    QVariantMap data;
    data.insert(QStringLiteral("code"), QStringLiteral("CODE-4711"));
    data.insert(QStringLiteral("state"), QStringLiteral("STATE-0815"));
    // The error code must stay readable in the log, unlike the code and state beside it, which
    // could be used to complete a grant.
    data.insert(QStringLiteral("error"), QStringLiteral("access_denied"));
    const QString text = OAuthLogText::maskedCallbackData(data);
    EXPECT_EQ(text,
              QStringLiteral("(code=%1)(error=access_denied)(state=%2)")
                  .arg(maskedText(QStringLiteral("CODE-4711")), maskedText(QStringLiteral("STATE-0815"))));

    // Looks for the raw values and not for a complete expected URL, so the test does not depend on
    // how the masked text is encoded in the query. The client identifier has to survive for the
    // log line to be useful.
    const QString url = OAuthLogText::maskedUrl(QUrl(
        QStringLiteral("https://auth.example.test/authorize?client_id=c1&state=STATE-0815&code=CODE-4711")));
    EXPECT_FALSE(url.contains(QStringLiteral("STATE-0815")));
    EXPECT_FALSE(url.contains(QStringLiteral("CODE-4711")));
    EXPECT_TRUE(url.contains(QStringLiteral("client_id=c1")));
}

TEST_F(OAuthClientTest, RefreshGetsNewTokensAndLogsThemMasked)
{
    // The server refuses refresh tokens it does not know, so the seed must be registered before
    // the client sends it. The 300 seconds are the basis of the lifetime check further down.
    ASSERT_TRUE(m_server.command(
        {{"refreshTokens", QJsonArray{QStringLiteral("seed-refresh-1")}}, {"expiresIn", 300}}));
    OAuth oauth;
    configureForRefresh(oauth, m_server, QStringLiteral("seed-refresh-1"));
    // The spies are attached before the refresh is started, because a spy records only what is
    // emitted after its construction.
    QSignalSpy granted(&oauth, &OAuth::granted);
    QSignalSpy errors(&oauth, &OAuth::errorOccured);
    QSignalSpy statuses(&oauth, &OAuth::statusChanged);

    const QDateTime before = QDateTime::currentDateTimeUtc();
    // The slot is looked up by its name at run time and runs once waitFor turns the event loop.
    // Renaming the slot would still compile here; the test would then fail by waiting in vain for
    // the grant.
    QMetaObject::invokeMethod(&oauth, "onRefreshAccessToken", Qt::QueuedConnection);
    ASSERT_TRUE(waitFor(granted)) << m_log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(errors.count(), 0);
    EXPECT_TRUE(oauth.isGranted());

    const QList<QJsonObject> tokenEvents = eventsOf(m_server.events(), QStringLiteral("token"));
    ASSERT_EQ(tokenEvents.size(), 1);
    EXPECT_EQ(tokenEvents[0].value(QStringLiteral("grantType")).toString(), QStringLiteral("refresh_token"));
    // Compares what the server saw, not what the client believes it sent.
    EXPECT_EQ(tokenEvents[0].value(QStringLiteral("refreshToken")).toString(),
              QStringLiteral("seed-refresh-1"));
    const QJsonObject response = tokenEvents[0].value(QStringLiteral("response")).toObject();
    // The server records the reply it gave, so these two lines show that the client took over both
    // new values and dropped the seed refresh token.
    EXPECT_EQ(oauth.codeFlow()->token(), response.value(QStringLiteral("access_token")).toString());
    EXPECT_EQ(oauth.codeFlow()->refreshToken(), response.value(QStringLiteral("refresh_token")).toString());
    // The expiry is the arrival of the reply plus 300 s. Measured from before the request, that is
    // slightly more than 300000 ms, so the upper bound of 301000 leaves a second for the round
    // trip and the lower bound of 290000 leaves room for rounding.
    const qint64 lifetime = before.msecsTo(oauth.codeFlow()->expirationAt());
    EXPECT_GT(lifetime, 290 * 1000);
    EXPECT_LE(lifetime, 301 * 1000);

    // Checks just the first and the last status, so the flow may pass through others in between.
    // The size is asserted first because first() and last() need a non-empty list.
    ASSERT_GE(statuses.count(), 2);
    EXPECT_EQ(statuses.first().at(0).value<QAbstractOAuth::Status>(),
              QAbstractOAuth::Status::RefreshingToken);
    EXPECT_EQ(statuses.last().at(0).value<QAbstractOAuth::Status>(), QAbstractOAuth::Status::Granted);

    // The reply is logged with both tokens in their masked form and the other fields as sent.
    const QStringList replies = m_log.linesWith(QStringLiteral("received network reply HTTP 200; "));
    ASSERT_EQ(replies.size(), 1);
    // Built without an expiry, because inside the JSON body the token's value is replaced by the
    // plain checksum form.
    const QString masked = maskedText(response.value(QStringLiteral("access_token")).toString());
    EXPECT_TRUE(replies[0].contains(QStringLiteral("\"access_token\":\"%1\"").arg(masked)))
        << replies[0].toStdString();
    EXPECT_TRUE(replies[0].contains(QStringLiteral("\"expires_in\":300")));
    EXPECT_TRUE(replies[0].contains(QStringLiteral("\"token_type\":\"Bearer\"")));
    EXPECT_EQ(m_log
                  .linesWith(QStringLiteral("refreshing accesstoken with refreshtoken ") +
                             maskedText(QStringLiteral("seed-refresh-1")))
                  .size(),
              1);
    expectFreeOfSecrets(m_log.lines(), tokensOf(m_server.events()), "service log");
}

TEST_F(OAuthClientTest, RefusedRefreshResetsTheStatusSoTheNextRefreshGoesOut)
{
    // The queued error is used for one request, after which the server answers normally again. Its
    // description repeats the refresh token on purpose, so that the signal and the log both have
    // something to mask.
    ASSERT_TRUE(m_server.command(
        {{"refreshTokens", QJsonArray{QStringLiteral("seed-refresh-1")}},
         {"tokenErrors",
          QJsonArray{QJsonObject{
              {"status", 400},
              {"body", QJsonObject{{"error", "invalid_grant"},
                                   {"error_description", "refresh token seed-refresh-1 is revoked"}}}}}}}));
    OAuth oauth;
    configureForRefresh(oauth, m_server, QStringLiteral("seed-refresh-1"));
    QSignalSpy granted(&oauth, &OAuth::granted);
    QSignalSpy errors(&oauth, &OAuth::errorOccured);

    QMetaObject::invokeMethod(&oauth, "onRefreshAccessToken", Qt::QueuedConnection);
    ASSERT_TRUE(waitFor(errors));
    EXPECT_EQ(errors.first().at(0).toString(), QStringLiteral("invalid_grant"));
    // The server's words, with the token it repeated masked.
    EXPECT_EQ(
        errors.first().at(1).toString(),
        QStringLiteral("refresh token %1 is revoked").arg(maskedText(QStringLiteral("seed-refresh-1"))));
    // The error body names no page of its own, and the third argument then carries the address of
    // the token endpoint.
    EXPECT_EQ(errors.first().at(2).toUrl(), QUrl(tokenUrl(m_server)));
    EXPECT_EQ(oauth.codeFlow()->status(), QAbstractOAuth::Status::NotAuthenticated);
    EXPECT_FALSE(oauth.isGranted());

    // Qt's flow alone would still be in RefreshingToken and send nothing now.
    QMetaObject::invokeMethod(&oauth, "onRefreshAccessToken", Qt::QueuedConnection);
    ASSERT_TRUE(waitFor(granted)) << m_log.lines().join(QLatin1Char('\n')).toStdString();
    // The spy still holds the first refusal, so a count of 1 means that the second refresh added
    // no error.
    EXPECT_EQ(errors.count(), 1);
    const QList<QJsonObject> tokenEvents = eventsOf(m_server.events(), QStringLiteral("token"));
    // Two events prove that the second call really sent a request. It presented the same seed,
    // which the refused request had not used up on the server.
    ASSERT_EQ(tokenEvents.size(), 2);
    EXPECT_EQ(tokenEvents[0].value(QStringLiteral("status")).toInt(), 400);
    EXPECT_EQ(tokenEvents[1].value(QStringLiteral("status")).toInt(), 200);
    EXPECT_EQ(m_log.linesWith(QStringLiteral("Error: invalid_grant; Description: refresh token OAuthToken("))
                  .size(),
              1);
    expectFreeOfSecrets(m_log.lines(), tokensOf(m_server.events()), "service log");
}

TEST_F(OAuthClientTest, ErrorRepliesWithoutUsableJsonReportUnknown)
{
    // The body is a bare word and not a JSON object with an error field, so the client has no
    // error code to pass on and must supply its own.
    ASSERT_TRUE(
        m_server.command({{"refreshTokens", QJsonArray{QStringLiteral("seed-refresh-1")}},
                          {"tokenErrors", QJsonArray{QJsonObject{{"status", 500}, {"body", "oops"}}}}}));
    OAuth oauth;
    configureForRefresh(oauth, m_server, QStringLiteral("seed-refresh-1"));
    QSignalSpy errors(&oauth, &OAuth::errorOccured);
    QMetaObject::invokeMethod(&oauth, "onRefreshAccessToken", Qt::QueuedConnection);
    ASSERT_TRUE(waitFor(errors));
    EXPECT_EQ(errors.first().at(0).toString(), QStringLiteral("unknown"));
    // A null and an empty QString compare equal, so this accepts either as the missing
    // description.
    EXPECT_EQ(errors.first().at(1).toString(), QString());
    EXPECT_EQ(oauth.codeFlow()->status(), QAbstractOAuth::Status::NotAuthenticated);
    const QStringList replies = m_log.linesWith(QStringLiteral("received network reply HTTP 500; error: "));
    ASSERT_EQ(replies.size(), 1);
    // Both blanks belong to the pattern: nothing of the unusable body stands between the semicolon
    // and the word.
    EXPECT_TRUE(replies[0].contains(QStringLiteral(";  from ")));
}

TEST_F(OAuthClientTest, RequestsThatCannotGoOutSafelyFailAtOnce)
{
    struct Case
    {
        const char* name;
        QString tokenUrl;
        QString refreshToken;
        QString error;
    };
    // Each case spoils one thing only. The first has a refresh token but a plain http address on a
    // foreign host; the second has the good address of the test server but no token to send.
    const Case cases[] = {
        {"plain http to another host", QStringLiteral("http://auth.example.test/token"), QStringLiteral("r1"),
         QStringLiteral("insecure_token_url")},
        {"no refresh token", tokenUrl(m_server), QString(), QStringLiteral("invalid_request")},
    };
    for (const Case& c : cases)
    {
        OAuth oauth;
        configureForRefresh(oauth, m_server, c.refreshToken);
        oauth.codeFlow()->setAccessTokenUrl(QUrl(c.tokenUrl));
        QSignalSpy errors(&oauth, &OAuth::errorOccured);
        // Called directly and not through the event loop, so the count on the next line holds only
        // if the error is emitted before the call returns.
        oauth.onRefreshAccessToken();
        ASSERT_EQ(errors.count(), 1) << c.name;
        EXPECT_EQ(errors.first().at(0).toString(), c.error) << c.name;
        EXPECT_EQ(oauth.codeFlow()->status(), QAbstractOAuth::Status::NotAuthenticated) << c.name;
    }
    // Checked after both cases: failing at once must also mean that no token request reached the
    // server.
    EXPECT_TRUE(eventsOf(m_server.events(), QStringLiteral("token")).isEmpty());
}

TEST_F(OAuthClientTest, TokenEndpointCertificateIsChecked)
{
    ASSERT_TRUE(
        m_server.command({{"refreshTokens", QJsonArray{QStringLiteral("r1"), QStringLiteral("r2")}}}));
    {
        // The test authority is not among the system's.
        OAuth oauth;
        configureForRefresh(oauth, m_server, QStringLiteral("r1"));
        // Replaces the peer's authority file that configureForRefresh has just set, which leaves
        // the system's authorities to judge the certificate.
        oauth.setTlsOptions(QString(), false);
        QSignalSpy errors(&oauth, &OAuth::errorOccured);
        QMetaObject::invokeMethod(&oauth, "onRefreshAccessToken", Qt::QueuedConnection);
        ASSERT_TRUE(waitFor(errors));
        EXPECT_EQ(errors.first().at(0).toString(), QStringLiteral("unknown"));
        // 6 is the value of QNetworkReply::SslHandshakeFailedError. The blank after it keeps the
        // pattern from matching a longer number that starts with 6.
        EXPECT_EQ(m_log.linesWith(QStringLiteral("; error: 6 ")).size(), 1)
            << "SSL handshake failure expected";
    }
    // Has to stand between the two blocks, because the refresh in the second one does reach the
    // token endpoint and adds an event.
    EXPECT_TRUE(eventsOf(m_server.events(), QStringLiteral("token")).isEmpty());
    {
        // The opt-out of the web-service connection applies here too, with a warning.
        OAuth oauth;
        configureForRefresh(oauth, m_server, QStringLiteral("r2"));
        // Still no authority file, so the grant below can succeed only because the check is
        // switched off. The warning must appear once in the log for this refresh.
        oauth.setTlsOptions(QString(), true);
        QSignalSpy granted(&oauth, &OAuth::granted);
        QMetaObject::invokeMethod(&oauth, "onRefreshAccessToken", Qt::QueuedConnection);
        ASSERT_TRUE(waitFor(granted));
        EXPECT_EQ(m_log.linesWith(QStringLiteral("TLS server verification is switched off")).size(), 1);
    }
}

TEST(OAuthTimeout, SilentServerEndsInTimeoutAndTheRequestIsCancelled)
{
    NodePeer silent;
    QString error;
    ASSERT_TRUE(silent.start(QStringLiteral("silent-server.mjs"), &error)) << error.toStdString();
    FerrowTest::LogCapture log;

    OAuth oauth;
    configureForRefresh(oauth, silent, QStringLiteral("r1"));
    // The silent peer announces a base address under "url", so the token path is appended here and
    // replaces the address set by the helper.
    oauth.codeFlow()->setAccessTokenUrl(
        QUrl(silent.ready().value(QStringLiteral("url")).toString() + QStringLiteral("/token")));
    // Far below the 60 s bound of waitFor, so the client's own time-out ends each attempt. The two
    // attempts together take about 8 s.
    oauth.setTimeout(4000);
    QSignalSpy errors(&oauth, &OAuth::errorOccured);
    QSignalSpy granted(&oauth, &OAuth::granted);

    // The second round shows that a timed-out request leaves the flow ready to send again. The spy
    // is not cleared between rounds, so round two waits for count 2 and reads the last entry.
    for (int attempt = 1; attempt <= 2; ++attempt)
    {
        QMetaObject::invokeMethod(&oauth, "onRefreshAccessToken", Qt::QueuedConnection);
        ASSERT_TRUE(waitFor(errors, attempt));
        EXPECT_EQ(errors.last().at(0).toString(), QStringLiteral("timeout"));
        EXPECT_EQ(errors.last().at(1).toString(), QStringLiteral("OAuth-server did not respond in time."));
        EXPECT_EQ(oauth.codeFlow()->status(), QAbstractOAuth::Status::NotAuthenticated);
        // The request reached the server and was given up, so nothing waits behind it.
        ASSERT_TRUE(silent.waitForEvents(
            [&](const QList<QJsonObject>& events)
            {
                return eventsOf(events, QStringLiteral("request")).size() >= attempt &&
                       eventsOf(events, QStringLiteral("closed")).size() >= attempt;
            }))
            << "attempt " << attempt;
    }
    // Giving up a request must not produce an error of its own: two attempts, two errors.
    EXPECT_EQ(errors.count(), 2);
    EXPECT_EQ(granted.count(), 0);
    EXPECT_EQ(
        log.linesWith(QStringLiteral("Error: timeout; Description: OAuth-server did not respond in time."))
            .size(),
        2);
}

TEST_F(OAuthClientTest, HeadlessFirstGrantThroughTheLoopbackListener)
{
    // Created before the client so that messages Qt prints while the client is set up are searched
    // for secrets too.
    QtMessageCapture qtMessages;
    OAuth oauth(authorizeUrl(m_server), tokenUrl(m_server), kClientId, kClientSecret,
                QStringLiteral("export"));
    oauth.setTlsOptions(m_server.caFile(), false);
    ASSERT_FALSE(oauth.replyHandler()->isListening()) << "no port may be open before a grant";

    // The browser: follows the authorization page's redirect to the loopback listener.
    QNetworkAccessManager browser;
    // A copy of the default settings with the test authority as the sole one trusted. The defaults
    // of the process stay as they are.
    QSslConfiguration trustTestCa = QSslConfiguration::defaultConfiguration();
    trustTestCa.setCaCertificates(QSslCertificate::fromPath(m_server.caFile()));
    QUrl redirect;
    QStringList listenersDuringGrant;
    int callbackStatus = 0;
    oauth.setBrowserOpener(
        [&](const QUrl& url)
        {
            // Taken inside the opener because the listener exists only while the grant runs; after
            // the test's wait there would be nothing left to look at.
            listenersDuringGrant = listeningAddresses(oauth.replyHandler()->port());
            QNetworkRequest page(url);
            page.setSslConfiguration(trustTestCa);
            // Without this Qt may follow the redirect itself, and the test could not read the
            // address the server sent the browser to.
            page.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                              QNetworkRequest::ManualRedirectPolicy);
            QNetworkReply* pageReply = browser.get(page);
            QObject::connect(
                pageReply, &QNetworkReply::finished, &browser,
                [&, pageReply]
                {
                    // pageReply is captured by value because it is a local of the opener, which
                    // has returned by the time the reply finishes. The variables captured by
                    // reference live in the test body and outlast both requests.
                    pageReply->deleteLater();
                    redirect = pageReply->header(QNetworkRequest::LocationHeader).toUrl();
                    QNetworkReply* callback = browser.get(QNetworkRequest(redirect));
                    QObject::connect(
                        callback, &QNetworkReply::finished, &browser,
                        [&, callback]
                        {
                            callback->deleteLater();
                            callbackStatus =
                                callback->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                        });
                });
            return true;
        });
    QSignalSpy granted(&oauth, &OAuth::granted);
    QSignalSpy errors(&oauth, &OAuth::errorOccured);

    QMetaObject::invokeMethod(&oauth, "onGrant", Qt::QueuedConnection);
    // Waits for either outcome, so a failed grant ends the wait at once and is reported with its
    // error text on the next line. That text is evaluated only on failure, so first() is not
    // called on an empty list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return granted.count() + errors.count() > 0; }, kWaitMs));
    ASSERT_EQ(errors.count(), 0) << errors.first().at(0).toString().toStdString() << ": "
                                 << errors.first().at(1).toString().toStdString();
    ASSERT_EQ(granted.count(), 1);
    // The listener's answer to the browser and the granted signal come in no fixed order, so the
    // page status needs a wait of its own. It starts at 0, which no HTTP answer has.
    EXPECT_TRUE(QTest::qWaitFor([&] { return callbackStatus != 0; }, kWaitMs));
    EXPECT_EQ(callbackStatus, 200);

    // The redirect came to "localhost" on the listener, which listened on the loopback address only.
    EXPECT_EQ(redirect.host(), QStringLiteral("localhost"));
    // Comparing the complete list also excludes further addresses on the same port, such as the
    // wildcard address.
    EXPECT_EQ(listenersDuringGrant, QStringList{QStringLiteral("127.0.0.1")});
    EXPECT_FALSE(oauth.replyHandler()->isListening()) << "the listener closes when the grant ends";
    // Looks at the port itself and not at what the handler reports. The port number is taken from
    // the redirect, which still names it after the listener has closed.
    EXPECT_TRUE(listeningAddresses(redirect.port()).isEmpty());

    const QList<QJsonObject> tokenEvents = eventsOf(m_server.events(), QStringLiteral("token"));
    ASSERT_EQ(tokenEvents.size(), 1);
    EXPECT_EQ(tokenEvents[0].value(QStringLiteral("grantType")).toString(),
              QStringLiteral("authorization_code"));
    EXPECT_EQ(tokenEvents[0].value(QStringLiteral("status")).toInt(), 200);
    const QJsonObject response = tokenEvents[0].value(QStringLiteral("response")).toObject();
    EXPECT_EQ(oauth.codeFlow()->token(), response.value(QStringLiteral("access_token")).toString());
    EXPECT_EQ(oauth.codeFlow()->refreshToken(), response.value(QStringLiteral("refresh_token")).toString());
    EXPECT_TRUE(oauth.codeFlow()->expirationAt().isValid());

    // Neither the code, nor the state, nor any token, nor the secret reached a log.
    QStringList secrets = tokensOf(m_server.events());
    const QUrlQuery query(redirect);
    // The code and state exist only in the redirect, so tokensOf cannot supply them.
    // expectFreeOfSecrets skips values shorter than 8 characters.
    secrets << query.queryItemValue(QStringLiteral("code")) << query.queryItemValue(QStringLiteral("state"))
            << kClientSecret;
    // Shows that the callback was logged at all; otherwise the search for secrets could succeed
    // merely because nothing was written.
    EXPECT_EQ(m_log.linesWith(QStringLiteral("Authorization callback received (code=OAuthToken(")).size(), 1);
    expectFreeOfSecrets(m_log.lines(), secrets, "service log");
    expectFreeOfSecrets(qtMessages.lines(), secrets, "Qt message");
}

TEST_F(OAuthClientTest, GrantWithoutBrowserFailsAndClosesTheListener)
{
    // No browser opener is set, and the secret and scope are empty. Both must stay empty in the
    // flow, since a client may be registered without them.
    OAuth oauth(authorizeUrl(m_server), tokenUrl(m_server), kClientId, QString(), QString());
    EXPECT_TRUE(oauth.codeFlow()->clientIdentifierSharedKey().isEmpty());
    EXPECT_TRUE(oauth.codeFlow()->scope().isEmpty());
    QSignalSpy errors(&oauth, &OAuth::errorOccured);
    // A direct call: the error has to be there when it returns, and the listener must not be left
    // open behind it.
    oauth.onGrant();
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.first().at(0).toString(), QStringLiteral("browser_unavailable"));
    EXPECT_FALSE(oauth.replyHandler()->isListening());

    // Without an authorization address there is no page to open, so the grant ends with a
    // different error from the one for a missing browser.
    OAuth noLoginPage(QString(), tokenUrl(m_server), kClientId, QString(), QString());
    QSignalSpy refused(&noLoginPage, &OAuth::errorOccured);
    noLoginPage.onGrant();
    ASSERT_EQ(refused.count(), 1);
    EXPECT_EQ(refused.first().at(0).toString(), QStringLiteral("invalid_request"));
    EXPECT_FALSE(noLoginPage.replyHandler()->isListening());
}
