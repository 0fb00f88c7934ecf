/*
 * Runs the replay client against a scripted server process over real TLS sockets, and checks its
 * static and URL-building functions without a network. In the socket tests the client calls back
 * into a harness, which stores export results and login outcomes in lists; these callbacks run
 * only while a wait pumps the Qt event loop. What the server saw comes back separately as event
 * lines, so a test can compare both ends. The peer has to be started before the client, because
 * port, certificates and keys come from its ready line. Memory use is measured in a child process
 * running this same test binary.
 */
#include "ReplayServer/ReplayClient.h"

#include "ReplayPeer.h"
#include "TestSupport.h"

#include "../../../../Framework/Core/tests/common/CapturedLog.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSslCertificate>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

using namespace Zor::Vyr;
using namespace ReplayTest;

namespace
{

// A client in the test's thread with its results collected.
struct Harness
{
    // The callback writes into `results`, so that list has to be constructed before the client;
    // the member order below ensures it.
    explicit Harness(const ReplayClientOptions& options)
        : client(std::make_unique<ReplayClient>(options, [this](const RSExportResult& r) { results << r; }))
    {
        // Connected before init(), so that no login outcome can be missed. The lambda has no
        // context object: the connection ends when the client, its sender, is destroyed.
        QObject::connect(client.get(), &ReplayClient::loginResult, [this](bool ok) { logins << ok; });
        client->init();
    }
    // Keeps every argument but the id fixed, so that the tests differ only in the conversation and
    // the server's script. The outcome is collected in `results`; wait for it with awaitResults().
    void exportConversation(const QString& id)
    {
        client->exportCurrent(id, {}, QString(), ModelExportFormat::Wave, ModelWaveCompression::PCM16, false,
                              true);
    }
    // `n` is the total since the harness was made, not the number of further results: after a
    // second export, pass 2. More than `n` results also satisfy it, so a test that forbids extra
    // ones has to check the size itself.
    bool awaitResults(qsizetype n)
    {
        return waitUntil([&] { return results.size() >= n; });
    }

    // The client is declared last and so destroyed first, while the lists its callbacks write to
    // still exist.
    QList<RSExportResult> results;
    QList<bool> logins;
    std::unique_ptr<ReplayClient> client;
};

} // namespace

// Follows one export from end to end: login, the three messages as the server received them, the
// masked log, and finally the download of the file behind the returned URL.
TEST(ReplayClientPeer, HappyPathWithClientCertificate)
{
    START_PEER(peer, loadScenario({"ok"}, {{"requireClientCert", true}}));
    // Capturing starts before the client exists, so the login message is among the lines searched
    // below.
    ZorTest::CapturedLog log;
    ReplayClientOptions options = peer.options();
    options.password = QStringLiteral("S3cret-Pw");
    Harness h(options);
    ASSERT_TRUE(waitUntil([&] { return !h.logins.isEmpty(); }));
    EXPECT_EQ(h.logins, QList<bool>{true});
    h.exportConversation(QStringLiteral("conv-1"));
    ASSERT_TRUE(h.awaitResults(1));
    const RSExportResult& result = h.results.first();
    EXPECT_TRUE(result.succeeded);
    // isNull() is stricter than isEmpty(): an empty string that was set explicitly would fail
    // here.
    EXPECT_TRUE(result.error.isNull());
    EXPECT_EQ(result.uri.scheme(), "https");
    EXPECT_EQ(result.uri.host(), "localhost");
    EXPECT_EQ(result.uri.port(), peer.port());
    EXPECT_EQ(result.uri.path(), "/download/");
    const QUrlQuery query(result.uri);
    EXPECT_EQ(query.queryItemValue("file"), "conv-1.zip");
    EXPECT_EQ(query.queryItemValue("deleteOnSuccess"), "true");

    // An assertion rather than an expectation, because first() on an empty list is undefined
    // behaviour.
    ASSERT_EQ(peer.events("connection").size(), 1);
    EXPECT_TRUE(peer.events("connection").first().value("clientCert").toBool());
    const QList<QJsonObject> messages = peer.events("message");
    // The code below indexes entries 0 to 2, so the test has to stop here if fewer messages
    // arrived.
    ASSERT_EQ(messages.size(), 3);
    // The order on the wire: the version message comes first, then the login, and the load only
    // after both. Numbering starts at 0, so the load carries id 2 in both id fields.
    const char* kinds[] = {"VersionControlCommand", "LoginCommand", "LoadConversationCommand"};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE(messages[i].value("binary").toBool());
        EXPECT_EQ(messages[i].value("marker").toInt(), 100);
        EXPECT_EQ(messages[i].value("id").toInt(), i);
        EXPECT_EQ(messages[i].value("id2").toInt(), i);
        EXPECT_EQ(
            messages[i].value("json").toObject().value("header").toObject().value("messageType").toString(),
            kinds[i]);
    }
    const QJsonObject login = messages[1].value("json").toObject().value("message").toObject();
    EXPECT_EQ(login.value("licenseId").toString(), "LIC-123456");
    EXPECT_EQ(login.value("primaryUser").toString(), "Nominal");
    EXPECT_EQ(login.value("communicationURL").toString(),
              QStringLiteral("wss://localhost:%1/ws").arg(peer.port()));
    // The key has to be present with a JSON null. For an absent key value() gives Undefined, for
    // which isNull() is false.
    EXPECT_TRUE(login.value("language").isNull());
    const QJsonObject load = messages[2].value("json").toObject().value("message").toObject();
    EXPECT_EQ(load.value("conversationIds").toArray(), QJsonArray{"conv-1"});
    EXPECT_EQ(load.value("audioFormat").toString(), "pcm");
    EXPECT_EQ(load.value("recordingReplayType").toInt(), 1);
    EXPECT_EQ(load.value("conversationType").toInt(), 1);
    // 36 characters is the length of a UUID written without braces: 32 hex digits and 4 hyphens.
    EXPECT_EQ(load.value("replaySessionId").toString().size(), 36);
    // Here the keys themselves have to be absent; a null value would not pass, unlike `language`
    // above.
    EXPECT_FALSE(load.contains("recordingWhitelist"));
    EXPECT_FALSE(load.contains("fragment"));
    // The server gets the real password, so the masking checked below concerns the log alone.
    EXPECT_EQ(login.value("primaryUserPassword").toString(), "S3cret-Pw");

    // The log shows the messages, but neither the password nor the licence id.
    bool sawLogin = false;
    // Without `sawLogin` the loop would also pass if the login had not been logged at all.
    for (const std::string& line : log.lines())
    {
        EXPECT_EQ(line.find("S3cret-Pw"), std::string::npos) << line;
        EXPECT_EQ(line.find("LIC-123456"), std::string::npos) << line;
        sawLogin = sawLogin || line.find(R"("primaryUserPassword":"******")") != std::string::npos;
    }
    EXPECT_TRUE(sawLogin);

    // The URL serves the file from the same server, verified against the same CA.
    QNetworkAccessManager manager;
    QNetworkRequest request(result.uri);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    // Replaces the default authorities, so the server's certificate is checked against the peer's
    // CA and no other.
    ssl.setCaCertificates(QSslCertificate::fromPath(peer.path("ca")));
    request.setSslConfiguration(ssl);
    // The manager is the reply's parent. Declared after it, the reply is deleted first and leaves
    // the parent's child list, so it is not deleted twice.
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
    EXPECT_TRUE(reply->readAll().startsWith("replay-file:"));
}

// Four different failures and then a success, all on one connection: an answer that cannot be used
// fails its own export without costing the login.
TEST(ReplayClientPeer, FailedResultsAndMalformedFrames)
{
    // The code is 0 and the number stands in `additionalMessage`; the expected text shows 30406 as
    // the error code. The empty `errorId` is replaced by a placeholder.
    QJsonObject error{{"errorCode", 0}, {"additionalMessage", "30406"}, {"errorId", ""}, {"retry", false}};
    START_PEER(peer, loadScenario({"error", "nofile", "malformed", "nohead", "ok"}, {{"error", error}}));
    Harness h(peer.options());
    // Each result is awaited before the next export starts, so export i meets step i of the
    // script: c0 gets "error" and c4 gets "ok".
    for (int i = 0; i < 5; ++i)
    {
        h.exportConversation(QStringLiteral("c%1").arg(i));
        ASSERT_TRUE(h.awaitResults(i + 1)) << i;
    }
    EXPECT_FALSE(h.results[0].succeeded);
    EXPECT_FALSE(h.results[0].retry);
    EXPECT_EQ(h.results[0].error,
              "Load conversation failed with Error code '30406': Error Id 'UNKNWON_ERROR_ID': "
              "ErrorMessage 'Error: 30406; Message: Invalid request; analyze replay server log "
              "for further information'");
    EXPECT_EQ(h.results[1].error, "Load conversation failed due to missing download url");
    EXPECT_TRUE(h.results[1].uri.isEmpty());
    EXPECT_EQ(h.results[2].error, "Failed to parse message");
    EXPECT_EQ(h.results[3].error, "Failed to parse message");
    EXPECT_TRUE(h.results[4].succeeded);
    // A reconnect after one of the failures would show up here as a second connection.
    EXPECT_EQ(peer.events("connection").size(), 1);
}

// The server drops the connection instead of answering the first load. That export fails as
// retryable, and the next one succeeds without the test asking for a reconnect.
TEST(ReplayClientPeer, DropMidExportFailsThenRecoversWithContinuedNumbering)
{
    START_PEER(peer, loadScenario({"drop", "ok"}));
    Harness h(peer.options());
    h.exportConversation(QStringLiteral("c1"));
    ASSERT_TRUE(h.awaitResults(1));
    EXPECT_FALSE(h.results[0].succeeded);
    EXPECT_TRUE(h.results[0].retry);
    EXPECT_EQ(h.results[0].error, "Loading conversation failed");
    h.exportConversation(QStringLiteral("c2"));
    ASSERT_TRUE(h.awaitResults(2));
    EXPECT_TRUE(h.results[1].succeeded);
    EXPECT_EQ(QUrlQuery(h.results[1].uri).queryItemValue("file"), "c2.zip");

    const QList<QJsonObject> messages = peer.events("message");
    // Three messages for each connection (version, login, load), so entry 3 is the first one after
    // the reconnect.
    ASSERT_EQ(messages.size(), 6);
    // After the reconnect the numbering goes on (a logout sent into the lost connection takes
    // a number too); it never restarts.
    EXPECT_EQ(messages[3].value("connection").toInt(), 2);
    EXPECT_EQ(messages[3].value("json").toObject().value("header").toObject().value("messageType").toString(),
              "VersionControlCommand");
    // Strictly greater rather than greater by one, which leaves room for the number the logout
    // takes.
    for (qsizetype i = 1; i < messages.size(); ++i)
        EXPECT_GT(messages[i].value("id").toInt(), messages[i - 1].value("id").toInt()) << i;
}

// The server drops the first three logged-in connections although the budget allows a single
// reconnect. The client gets through only if each successful login restores that budget.
TEST(ReplayClientPeer, ReconnectsAfterLoginRefillTheBudget)
{
    START_PEER(peer, loadScenario({"ok"}, {{"dropAfterLogin", 3}}));
    ReplayClientOptions options = peer.options();
    options.reconnectAttempts = 1;
    Harness h(options);
    // One first login and three after the drops make four. The export starts only then, so none of
    // the drops can hit it.
    ASSERT_TRUE(waitUntil([&] { return h.logins.size() >= 4; }));
    h.exportConversation(QStringLiteral("c1"));
    ASSERT_TRUE(h.awaitResults(1));
    EXPECT_TRUE(h.results[0].succeeded);
    // Three dropped connections and the one that carried the export.
    EXPECT_EQ(peer.events("connection").size(), 4);
    const QList<QJsonObject> messages = peer.events("message");
    EXPECT_EQ(messages.first().value("id").toInt(), 0);
    for (qsizetype i = 1; i < messages.size(); ++i)
        EXPECT_GT(messages[i].value("id").toInt(), messages[i - 1].value("id").toInt()) << i;
}

// An export that timed out must not be completed by its own late answer, nor may that answer be
// taken for the result of the export running by then.
TEST(ReplayClientPeer, NoAnswerTimesOutAndLateAnswerIsIgnored)
{
    START_PEER(peer, loadScenario({"silent", "late"}));
    ReplayClientOptions options = peer.options();
    // Replaces the peer's default of a quarter of the test wait limit, so the silent step ends
    // after 1.5 seconds. The second export has to be answered within the same time.
    options.exportTimeoutMs = 1500;
    Harness h(options);
    h.exportConversation(QStringLiteral("c1"));
    ASSERT_TRUE(h.awaitResults(1));
    EXPECT_FALSE(h.results[0].succeeded);
    EXPECT_TRUE(h.results[0].retry);
    EXPECT_EQ(h.results[0].error, "Loading conversation timed out");
    // The server answers the first request before the second: only the second counts.
    h.exportConversation(QStringLiteral("c2"));
    ASSERT_TRUE(h.awaitResults(2));
    EXPECT_TRUE(h.results[1].succeeded);
    // The file name shows which request the result belongs to: taking the late answer would give
    // c1.zip.
    EXPECT_EQ(QUrlQuery(h.results[1].uri).queryItemValue("file"), "c2.zip");
    // Handles what is already queued, so that a surplus result would be counted in the next line.
    QCoreApplication::processEvents();
    EXPECT_EQ(h.results.size(), 2);
}

// The protocol's answers are binary frames. A text frame neither completes the running export nor
// harms the next one.
TEST(ReplayClientPeer, TextFrameIsIgnored)
{
    START_PEER(peer, loadScenario({"text", "ok"}));
    ReplayClientOptions options = peer.options();
    options.exportTimeoutMs = 1500;
    Harness h(options);
    h.exportConversation(QStringLiteral("c1"));
    ASSERT_TRUE(h.awaitResults(1));
    // The answer came as text: it does not count, so the export runs out of time.
    EXPECT_EQ(h.results[0].error, "Loading conversation timed out");
    h.exportConversation(QStringLiteral("c2"));
    ASSERT_TRUE(h.awaitResults(2));
    EXPECT_TRUE(h.results[1].succeeded);
}

// A refused login counts against the reconnect budget. With the peer's default of 2 attempts there
// are 1 + 2 = 3 connections.
TEST(ReplayClientPeer, RefusedLoginSpendsTheBudget)
{
    START_PEER(peer, QJsonObject({{"login", "refuse"}}));
    Harness h(peer.options());
    // Waiting for the third close makes sure the budget is spent before the export is asked for.
    // It then has to fail without opening a fourth connection.
    ASSERT_TRUE(waitUntil([&] { return peer.events("closed").size() >= 3; }));
    h.exportConversation(QStringLiteral("c1"));
    ASSERT_TRUE(h.awaitResults(1));
    EXPECT_EQ(h.results[0].error, "Connection with RS failed");
    // Each refusal is reported as a login result, unlike a login that gets no answer.
    EXPECT_EQ(h.logins, QList<bool>({false, false, false}));
    EXPECT_EQ(peer.events("connection").size(), 3);
}

// Without an answer to the login, the client has to give up by its own timer. One attempt and one
// reconnect make two connections, and no login result is reported for either.
TEST(ReplayClientPeer, UnansweredLoginTimesOutAndSpendsTheBudget)
{
    START_PEER(peer, QJsonObject({{"login", "silent"}}));
    ReplayClientOptions options = peer.options();
    options.maxWaitMs = 1000;
    options.reconnectAttempts = 1;
    Harness h(options);
    h.exportConversation(QStringLiteral("c1"));
    ASSERT_TRUE(h.awaitResults(1));
    EXPECT_EQ(h.results[0].error, "Connection with RS failed");
    EXPECT_EQ(peer.events("connection").size(), 2);
    EXPECT_TRUE(h.logins.isEmpty());
}

// The server demands a client certificate. The first case has a certificate but no usable key, the
// second a key and certificate that belong together but come from another authority.
TEST(ReplayClientPeer, ClientCertificateRequired)
{
    START_PEER(peer, QJsonObject({{"requireClientCert", true}}));
    struct Case
    {
        const char* name;
        QString key;
        QString certificate;
    };
    const Case cases[] = {
        {"no certificate", peer.path("clientKey") + ".missing", peer.path("clientCert")},
        {"certificate of another CA", peer.path("otherKey"), peer.path("otherCert")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // One peer serves both cases and its events add up, so each case waits for one more
        // refusal than it started with.
        const qsizetype refusedBefore = peer.events("refused").size();
        ReplayClientOptions options = peer.options();
        options.keyFile = c.key;
        options.certificateFile = c.certificate;
        // No reconnects, so each case stays at a single refused attempt.
        options.reconnectAttempts = 0;
        Harness h(options);
        ASSERT_TRUE(waitUntil([&] { return peer.events("refused").size() > refusedBefore; }));
        ASSERT_TRUE(waitUntil([&] { return !h.client->isLoggedIn() && h.client->reconnectAttempts() == 0; }));
        h.exportConversation(QStringLiteral("c1"));
        ASSERT_TRUE(h.awaitResults(1));
        EXPECT_EQ(h.results[0].error, "Connection with RS failed");
        EXPECT_TRUE(h.logins.isEmpty());
    }
    // The refusals happen before the server counts a connection, so the list stays empty over both
    // cases.
    EXPECT_TRUE(peer.events("connection").isEmpty());
}

// The reverse of the test above: here the client turns down the server, so the server sees no
// connection and no login takes place.
TEST(ReplayClientPeer, ServerOfAnotherAuthorityIsRefused)
{
    START_PEER(peer, QJsonObject());
    ReplayClientOptions options = peer.options();
    options.caFile = peer.path("otherCert"); // not the server's CA
    options.reconnectAttempts = 0;
    Harness h(options);
    ASSERT_TRUE(waitUntil([&] { return !h.client->isLoggedIn(); }));
    h.exportConversation(QStringLiteral("c1"));
    ASSERT_TRUE(h.awaitResults(1));
    EXPECT_EQ(h.results[0].error, "Connection with RS failed");
    EXPECT_TRUE(peer.events("connection").isEmpty());
    EXPECT_TRUE(h.logins.isEmpty());
}

namespace
{

// The longest captured log line that holds `text`.
size_t longestLine(const ZorTest::CapturedLog& log, const std::string& text)
{
    // Stays 0 if no line matches, so an upper limit alone does not show that anything was logged.
    size_t longest = 0;
    for (const std::string& line : log.lines())
        if (line.find(text) != std::string::npos)
            longest = std::max(longest, line.size());
    return longest;
}

// The process's peak resident size in KiB (VmHWM), or -1.
long peakResidentKiB()
{
    // This file exists on Linux; elsewhere the open fails and the result is -1.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // For a line such as "VmHWM:   20480 kB", mid(6) drops the label, trimmed() leaves "20480 kB",
    // and the part before the space gives 20480.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Marks the report among the test framework's output and the log lines, which share the child's
// output. The trailing space belongs to the marker and is skipped with it.
const char* const kChildResult = "REPLAY-CHILD-RESULT ";

// Runs ReplayClientChildMode.ExportOnce against the peer; its report, or an empty object.
QJsonObject exportInChild(const ReplayPeer& peer)
{
    // The peak is a high-water mark of the whole process and does not fall again, so each
    // measurement needs a fresh process.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The variable hands over port and certificate paths, and its presence is also what stops the
    // child test from skipping itself.
    env.insert(QStringLiteral("ZOR_TEST_REPLAY_PEER"), QString::fromUtf8(peer.readyLine()));
    child.setProcessEnvironment(env);
    // Merged, so that the failure message below also shows what the child wrote to stderr.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=ReplayClientChildMode.ExportOnce")});
    // The peer's events arrive while the child runs.
    const bool ended = waitUntil([&] { return child.state() == QProcess::NotRunning; });
    // The wait ran out: end the child here, so that its output can be read and no process is left
    // behind.
    if (!ended)
    {
        child.kill();
        child.waitForFinished(5000);
    }
    const QByteArray output = child.readAll();
    // An expectation, because the fatal assertions return without a value and this function
    // returns one. The end of the output is enough to show the failure.
    EXPECT_TRUE(ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0)
        << output.right(4000).toStdString();
    const qsizetype at = output.indexOf(kChildResult);
    // Callers notice the empty object: a missing `peakKiB` reads as 0, and `succeeded` is read
    // with the default that fails the check.
    if (at < 0)
        return {};
    // Compact JSON contains no raw line break, so the first one after the marker ends the report.
    const qsizetype end = output.indexOf('\n', at);
    return QJsonDocument::fromJson(output.mid(at + qstrlen(kChildResult), end - at - qstrlen(kChildResult)))
        .object();
}

} // namespace

// Run as a child process by ReplayClientPeer.OverlongMessagesCloseTheSocket: one
// export against the peer named in the environment; prints its result and peak resident size.
TEST(ReplayClientChildMode, ExportOnce)
{
    // In an ordinary run of the whole binary the variable is not set and the test is skipped.
    const QByteArray ready = qgetenv("ZOR_TEST_REPLAY_PEER");
    if (ready.isEmpty())
        GTEST_SKIP() << "only run as a child of ReplayClientPeer.OverlongMessagesCloseTheSocket";
    ZorTest::CapturedLog log;
    ReplayClientOptions options = ReplayPeer::optionsFor(QJsonDocument::fromJson(ready).object());
    // With no reconnects, the peak and the log lines belong to a single connection.
    options.reconnectAttempts = 0;
    Harness h(options);
    h.exportConversation(QStringLiteral("c1"));
    ASSERT_TRUE(h.awaitResults(1));
    const RSExportResult& result = h.results.first();
    // Keeps the first log line with the close code; an empty string tells the parent that the
    // client did not log such a close.
    QString closedForSize;
    for (const std::string& line : log.lines())
        if (closedForSize.isEmpty() && line.find("(1009)") != std::string::npos)
            closedForSize = QString::fromStdString(line);
    // QJsonValue has no constructor for `long` or `size_t`, so these values are converted to
    // qint64 to avoid an ambiguous call.
    const QJsonObject report{{"closedForSize", closedForSize},
                             {"succeeded", result.succeeded},
                             {"retry", result.retry},
                             {"error", result.error},
                             {"longestReceivedLine", qint64(longestLine(log, "Received message"))},
                             {"peakKiB", qint64(peakResidentKiB())}};
    std::printf("%s%s\n", kChildResult, QJsonDocument(report).toJson(QJsonDocument::Compact).constData());
    // Standard output is a pipe here and thus block-buffered; flushing gets the report out even if
    // the process later ends abnormally.
    std::fflush(stdout);
}

// A message that never ends (continuation frames without end) or one frame far over any message
// of the protocol: the client closes the socket (1009, too big) at the bound, the export can be
// tried again, and the child's memory stays near that of a plain export.
TEST(ReplayClientPeer, OverlongMessagesCloseTheSocket)
{
    // 128 MiB, deliberately more than the 96 MiB allowed above the baseline below: a client that
    // stored the whole message would exceed the limit.
    constexpr int hostileBytes = 128 * 1024 * 1024;
    qint64 baselineKiB = 0;
    {
        // The block ends the first peer before the next one starts and keeps only the baseline
        // figure.
        START_PEER(peer, loadScenario({"ok"}));
        const QJsonObject plain = exportInChild(peer);
        ASSERT_TRUE(plain.value("succeeded").toBool()) << plain.value("error").toString().toStdString();
        baselineKiB = plain.value("peakKiB").toInteger();
        // Catches both the -1 of a failed reading and the 0 of a missing field, either of which
        // would make the later comparison meaningless.
        ASSERT_GT(baselineKiB, 0);
    }
    for (const char* step : {"endless", "oversize"})
    {
        SCOPED_TRACE(step);
        START_PEER(peer, loadScenario({step}, {{"hostileBytes", hostileBytes}}));
        const QJsonObject report = exportInChild(peer);
        // The default of true makes a missing report fail here instead of looking like a failed
        // export.
        EXPECT_FALSE(report.value("succeeded").toBool(true));
        EXPECT_TRUE(report.value("retry").toBool());
        EXPECT_EQ(report.value("error").toString(), "Loading conversation failed");
        // Far below the message the peer meant to send (the room is for the sanitizers' quarantine
        // of the frames read before the close).
        EXPECT_LT(report.value("peakKiB").toInteger(), baselineKiB + 96 * 1024)
            << "plain export: " << baselineKiB << " KiB";
        EXPECT_LT(report.value("longestReceivedLine").toInteger(), 16 * 1024);
        EXPECT_FALSE(report.value("closedForSize").toString().isEmpty());
        // The peer may not see the close frame: a connection closed with data unread ends in a
        // reset, which can overtake it. That the peer was cut off, it does see.
        ASSERT_TRUE(waitUntil([&] { return !peer.events("closed").isEmpty(); }));
        // Awaited separately from the close, because first() below needs an entry. A `sent` count
        // below the planned size shows that the peer was stopped midway.
        ASSERT_TRUE(waitUntil([&] { return !peer.events("hostile").isEmpty(); }));
        EXPECT_LT(peer.events("hostile").first().value("sent").toInteger(), hostileBytes);
    }
}

// A message of the protocol well within the bound (a load result with large checksums) is taken;
// its log line is an excerpt.
TEST(ReplayClientPeer, LargeMessageWithinTheBoundIsTakenAndLoggedInPart)
{
    // The 512 KiB make the answer far longer than the 16 KiB allowed for its log line, so the line
    // can pass only if it was cut.
    START_PEER(peer, loadScenario({"ok"}, {{"checksumBytes", 512 * 1024}}));
    ZorTest::CapturedLog log;
    Harness h(peer.options());
    h.exportConversation(QStringLiteral("c1"));
    ASSERT_TRUE(h.awaitResults(1));
    EXPECT_TRUE(h.results[0].succeeded) << h.results[0].error.toStdString();
    EXPECT_EQ(QUrlQuery(h.results[0].uri).queryItemValue("file"), "c1.zip");
    const size_t longest = longestLine(log, "Received message");
    // The lower limit rules out both a missing line and an excerpt too short to be useful.
    EXPECT_GT(longest, 1000u);
    EXPECT_LT(longest, 16u * 1024);
    bool marked = false;
    // Both texts have to stand in the same line: the excerpt itself says that more bytes followed.
    for (const std::string& line : log.lines())
        marked = marked || (line.find("Received message") != std::string::npos &&
                            line.find("more bytes") != std::string::npos);
    EXPECT_TRUE(marked);
}

// The export worker makes the client in its own thread and then moves it into the client's:
// nothing of it may be timed before the move (Qt loses the timers' re-registration, and leaks it,
// when the client's thread ends before its loop ran). Once its loop runs, it connects.
TEST(ReplayClientPeer, InitStartsNothingUntilTheClientsLoopRuns)
{
    // Starting the peer runs the event loop, but the client does not exist yet at that point.
    START_PEER(peer, loadScenario({"ok"}));
    Harness h(peer.options());
    // The harness has already called init(), and no events have been processed since.
    // findChildren() searches the whole tree below the client but leaves out the client itself, so
    // it is added.
    QList<QObject*> objects = h.client->findChildren<QObject*>();
    objects << h.client.get();
    for (QObject* object : std::as_const(objects))
        EXPECT_TRUE(QAbstractEventDispatcher::instance()->registeredTimers(object).isEmpty())
            << object->metaObject()->className();
    // The wait runs the loop for the first time since init(), and the login has to follow from
    // that alone.
    EXPECT_TRUE(waitUntil([&] { return h.client->isLoggedIn(); }));
}

// These clients are not initialised and get an empty callback, as only their URL building is used.
TEST(ReplayClientUnits, DownloadUrlTakesOnlySessionAndFile)
{
    ReplayClientOptions options;
    options.host = "rs.example";
    options.port = 4040;
    ReplayClient client(options, {});
    EXPECT_EQ(client.communicationUrl().toString(), "wss://rs.example:4040/ws");
    // The last path segment becomes `file` and the folder before it `sessionId`:
    // "/exports/5d2c/rec1.zip" gives 5d2c and rec1.zip.
    EXPECT_EQ(client.downloadUrl("/exports/5d2c/rec1.zip").toString(),
              "https://rs.example:4040/download/?sessionId=5d2c&file=rec1.zip&deleteOnSuccess=true");
    // Host and port of the event are not taken.
    EXPECT_EQ(client.downloadUrl("https://evil.example:1/exports/5d2c/rec1.zip").toString(),
              "https://rs.example:4040/download/?sessionId=5d2c&file=rec1.zip&deleteOnSuccess=true");
    // A bare file name has no folder, so the `sessionId` parameter is left out rather than sent
    // empty.
    EXPECT_EQ(client.downloadUrl("rec1.zip").toString(),
              "https://rs.example:4040/download/?file=rec1.zip&deleteOnSuccess=true");
    options.deleteOnSuccess = false;
    ReplayClient keep(options, {});
    // The ampersand has to become %26, or the name "r&1.zip" would end at "r" and start another
    // parameter. With the option off, `deleteOnSuccess` is left out altogether.
    EXPECT_EQ(keep.downloadUrl("/exports/a b/r&1.zip").toString(QUrl::FullyEncoded),
              "https://rs.example:4040/download/?sessionId=a%20b&file=r%261.zip");
}

// Checks how format, compression, recordings and video id together decide what the load command
// asks for.
TEST(ReplayClientUnits, SelectRecordingsTable)
{
    using F = ModelExportFormat;
    using C = ModelWaveCompression;
    // Keeps the given order, which matters because the expected whitelists are compared in order.
    auto queue = [](std::initializer_list<RSRecordings> items)
    {
        QQueue<RSRecordings> q;
        for (const RSRecordings& item : items)
            q.enqueue(item);
        return q;
    };
    const QQueue<RSRecordings> voiceVideo = queue({{"A", 0}, {"B", 5}});
    const QQueue<RSRecordings> voice = queue({{"A", 0}});
    const QQueue<RSRecordings> chat = queue({{"A", 0}, {"T", 4}, {"X", 2}});
    struct Case
    {
        const char* name;
        F::ExportFormats format;
        C::WaveCompression compression;
        QQueue<RSRecordings> recordings;
        QString video;
        bool withAudio;
        QStringList whitelist;
        int kind;
        int replayType;
        const char* audio;
    };
    // With a video id, that id leads the whitelist and B drops out; without one, A and B follow in
    // queue order. MP4 with voice alone falls back to a plain audio request. The MP3 row passes
    // ALAW and the chat row MLAW, and neither shows in the expected audio format.
    const Case cases[] = {
        {"mp4 with video id", F::MP4, C::PCM16, voiceVideo, "V", true, {"V", "A"}, 5, 0, "mp4"},
        {"mp4 without video id", F::MP4, C::PCM16, voiceVideo, QString(), true, {"A", "B"}, 5, 0, "mp4"},
        {"mp4 voice only", F::MP4, C::PCM16, voice, QString(), false, {}, 0, 1, "pcm"},
        {"wave mulaw", F::Wave, C::MLAW, voice, QString(), true, {}, 0, 1, "mulaw"},
        {"wave alaw", F::Wave, C::ALAW, voice, QString(), true, {}, 0, 1, "alaw"},
        {"mp3", F::MP3, C::ALAW, voice, QString(), true, {}, 0, 1, "mp3"},
        {"wave chat", F::Wave, C::MLAW, chat, QString(), true, {}, 4, 4, "xml"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ReplayClient::Selection s =
            ReplayClient::selectRecordings(c.format, c.compression, c.recordings, c.video, c.withAudio);
        EXPECT_EQ(s.whitelist, c.whitelist);
        EXPECT_EQ(s.recordingKind, c.kind);
        EXPECT_EQ(s.recordingReplayType, c.replayType);
        EXPECT_EQ(s.audioFormat, c.audio);
    }
}

// First a message with no details, where placeholders fill the text and code 0 is shown as 99999;
// then one with its own code, id and message, which are taken over unchanged.
TEST(ReplayClientUnits, LoadErrorText)
{
    ReceivedMessage m;
    m.additionalMessage = "";
    EXPECT_EQ(ReplayClient::loadErrorText(m),
              "Load conversation failed with Error code '99999': Error Id "
              "'UNKNWON_ERROR_ID': ErrorMessage 'Error: 0; Message: Undefined error "
              "occurred'");
    m.errorCode = 30101;
    m.errorId = "E7";
    m.errorMessage = "busy";
    EXPECT_EQ(ReplayClient::loadErrorText(m),
              "Load conversation failed with Error code '30101': Error Id 'E7': ErrorMessage 'busy'");
}
