// The partner-cloud server lookup against the lookup fake of tests/peers, reached under the
// platform's host names through a CONNECT relay, with the certificate and host name checked.

#include "ConnectPeers.h"

#include "connect/DravinGetZorServer.h"

#include <Zor/Vyr/OAuthNetworkAccessManager.h>

#include <QNetworkProxyFactory>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace Zor::Vyr;
using ConnectTest::kWaitMs;
using ConnectTest::LinePeer;

namespace
{

// Checks DravinGetZorServer, which asks the platform for a recording server's address and reports
// through one signal with success, address and error text. Requests for the platform's names go
// through a proxy factory to a relay beside the scripted server, so no real host is contacted
// while the TLS checks still see the real names. The fixture starts that server once, and before
// each test installs the factory and gives a new network manager the server's authority. A lookup
// needs no start call: constructing it is enough, and the result follows from the event loop.
const QString kHost = QStringLiteral("x.partner.example");

// Sends only the platform's hosts to the relay beside the fake.
class PlatformProxies : public QNetworkProxyFactory
{
public:
    explicit PlatformProxies(int relayPort) : m_relayPort(relayPort) {}
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override
    {
        if (query.peerHostName().endsWith(QLatin1String("partner.example")))
            return {QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"),
                                  static_cast<quint16>(m_relayPort))};
        return {QNetworkProxy(QNetworkProxy::NoProxy)};
    }

private:
    int m_relayPort;
};

class ServerLookupTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_peer = new LinePeer;
        QString error;
        // The names passed here are those under which the tests address the server. A failed start
        // is kept in s_error for SetUp() to report.
        if (!s_peer->start(QStringLiteral("partner-lookup/server.js"),
                           {QStringLiteral("--hosts"), QStringLiteral("partner.example,x.partner.example")},
                           &error))
            s_error = error;
    }
    static void TearDownTestSuite()
    {
        delete s_peer;
        s_peer = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_error.isEmpty()) << s_error.toStdString();
        // The factory is process-wide and Qt takes ownership of it, so it is neither kept nor
        // deleted here.
        QNetworkProxyFactory::setApplicationProxyFactory(
            new PlatformProxies(s_peer->ready().value(QStringLiteral("relayPort")).toInt()));
        QString error;
        // Trusts the fake's own authority; without this the lookups would fail in the handshake,
        // as TheServerIsVerified shows.
        ASSERT_TRUE(
            manager.setTlsOptions(s_peer->ready().value(QStringLiteral("ca")).toString(), false, &error))
            << error.toStdString();
    }
    // Setting null deletes the installed factory and gives later suites in this process their
    // direct connections back.
    void TearDown() override { QNetworkProxyFactory::setApplicationProxyFactory(nullptr); }

    void answer(const QString& kind)
    {
        ASSERT_TRUE(
            s_peer->command({{QStringLiteral("scenario"), QJsonObject{{QStringLiteral("answer"), kind}}}}));
    }

    // Runs one lookup; the signal's three arguments.
    QVariantList lookUp(int timeoutMs = 30000)
    {
        // The spy can be attached after construction because the signal is delivered later, from
        // the event loop.
        DravinGetZorServer lookup(kHost, QStringLiteral("tok-1"), &manager, nullptr, timeoutMs);
        QSignalSpy finished(&lookup, &DravinGetZorServer::getServerFinished);
        // No signal within the limit gives an empty list. Callers assert a size of 3 before they
        // index, so a hang is a test failure and not an access out of range.
        if (!QTest::qWaitFor([&] { return !finished.isEmpty(); }, kWaitMs))
            return {};
        return finished.first();
    }

    static LinePeer* s_peer;
    static QString s_error;
    OAuthNetworkAccessManager manager;
};

LinePeer* ServerLookupTest::s_peer = nullptr;
QString ServerLookupTest::s_error;

TEST_F(ServerLookupTest, TheAddressIsTakenOnlyAsText)
{
    const struct
    {
        const char* answer;
        // An address that is a number, or an answer that is not JSON, still counts as a successful
        // request; it only yields an empty address and no error text.
        const char* address;
    } cases[] = {{"string", "rec.partner.example"}, {"number", ""}, {"nojson", ""}};
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.answer);
        answer(QLatin1String(row.answer));
        const qsizetype before = s_peer->events(QStringLiteral("request")).size();
        const QVariantList result = lookUp();
        ASSERT_EQ(result.size(), 3);
        EXPECT_TRUE(result[0].toBool());
        EXPECT_EQ(result[1].toString(), QLatin1String(row.address));
        EXPECT_TRUE(result[2].toString().isEmpty());
        // The count taken before the lookup is the index of its request: with 2 events recorded so
        // far, the new one is at(2).
        const QJsonObject request = s_peer->events(QStringLiteral("request")).at(before);
        EXPECT_EQ(request.value(QStringLiteral("authorization")).toString(), QStringLiteral("tok-1"))
            << "the bare token, no scheme";
        EXPECT_EQ(request.value(QStringLiteral("host")).toString(), kHost);
        EXPECT_EQ(request.value(QStringLiteral("path")).toString(),
                  QStringLiteral("/spabackend/GetZorUrlDC"));
    }
}

TEST_F(ServerLookupTest, ARedirectIsReportedNotFollowedAndErrorsNameTheUrl)
{
    const QString url = QStringLiteral("https://x.partner.example/spabackend/GetZorUrlDC");
    answer(QStringLiteral("redirect"));
    const qsizetype before = s_peer->events(QStringLiteral("request")).size();
    QVariantList result = lookUp();
    ASSERT_EQ(result.size(), 3);
    EXPECT_FALSE(result[0].toBool());
    EXPECT_EQ(result[2].toString(), QStringLiteral("Request of %1 was redirected").arg(url));
    // Leaves time for a followed redirect to reach the server, so the count of one request means
    // something.
    QTest::qWait(200);
    EXPECT_EQ(s_peer->events(QStringLiteral("request")).size(), before + 1) << "one request, no second";

    answer(QStringLiteral("error"));
    result = lookUp();
    ASSERT_EQ(result.size(), 3);
    EXPECT_FALSE(result[0].toBool());
    EXPECT_TRUE(result[1].toString().isEmpty());
    // Only the beginning is compared, because the reason after it comes from the network layer.
    EXPECT_TRUE(result[2].toString().startsWith(QStringLiteral("Get ZOR Server from %1 failed: ").arg(url)))
        << result[2].toString().toStdString();
}

TEST_F(ServerLookupTest, SilenceIsAbortedAtTheLimitAndDeletingMidRequestIsClean)
{
    answer(QStringLiteral("silent"));
    // A limit of 1000 ms against a server that never answers: the lookup has to end itself and
    // report a failure like any other.
    const QVariantList result = lookUp(1000);
    ASSERT_EQ(result.size(), 3);
    EXPECT_FALSE(result[0].toBool());
    EXPECT_TRUE(result[2].toString().startsWith(QStringLiteral("Get ZOR Server from")));

    const qsizetype before = s_peer->events(QStringLiteral("request")).size();
    auto lookup = std::make_unique<DravinGetZorServer>(kHost, QStringLiteral("tok-1"), &manager);
    QSignalSpy finished(lookup.get(), &DravinGetZorServer::getServerFinished);
    // Waits until the server has the request, so the deletion really falls in the middle of it.
    ASSERT_TRUE(s_peer->waitFor([&] { return s_peer->events(QStringLiteral("request")).size() > before; }));
    // The spy keeps its own list and may outlive the lookup, and so does the manager, a member of
    // the fixture. The wait that follows lets pending network events run, and none may lead to a
    // signal.
    lookup.reset();
    QTest::qWait(200);
    EXPECT_TRUE(finished.isEmpty());
}

TEST_F(ServerLookupTest, TheServerIsVerified)
{
    // Without the platform's authority the same request fails: peer verification stays on.
    answer(QStringLiteral("string"));
    // A manager without setTlsOptions(). The proxy factory is still in place, so the request takes
    // the same route and only the trust differs.
    OAuthNetworkAccessManager untrusting;
    DravinGetZorServer lookup(kHost, QStringLiteral("tok-1"), &untrusting);
    QSignalSpy finished(&lookup, &DravinGetZorServer::getServerFinished);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !finished.isEmpty(); }, kWaitMs));
    EXPECT_FALSE(finished.first()[0].toBool());
}

// Needs no server, as isPlatformHost() is a static comparison of names. The domain matches itself
// or after a dot, in any case: "evilpartner.example" ends in the domain's text but has no dot
// before it. The "portal" host is left out although it is a subdomain, and an empty domain matches
// nothing.
TEST(ServerLookupHostTest, OnlyThePlatformsDomainAndItsSubdomainsAreLookedUp)
{
    const struct
    {
        const char* server;
        const char* domain;
        bool lookup;
    } cases[] = {
        {"x.partner.example", "partner.example", true},
        {"partner.example", "partner.example", true},
        {"X.Partner.Example", "partner.example", true},
        {"evilpartner.example", "partner.example", false},
        {"partner.example.evil.example", "partner.example", false},
        {"portal.partner.example", "partner.example", false},
        {"PORTAL.partner.example", "partner.example", false},
        {"x.partner.example", "", false},
    };
    for (const auto& row : cases)
        EXPECT_EQ(DravinGetZorServer::isPlatformHost(QLatin1String(row.server), QLatin1String(row.domain)),
                  row.lookup)
            << row.server << " / " << row.domain;
}

} // namespace
