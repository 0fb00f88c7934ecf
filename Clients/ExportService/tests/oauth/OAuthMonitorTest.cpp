// The OAuth token monitor with the service's job configuration (Config.xml and its enciphered
// ".oauth" side file) against the test authorization server: tokens refreshed ahead of expiry,
// stored in the settings and the side file together, one refresh at a time, retried after a
// refusal or a time-out, written to the side file later when it was locked, never undone by a
// reload, and never written to the log.

#include "OAuthFixture.h"

#include "config/JobConfiguration.h"
#include "oauth/OAuthMonitor.h"

#include <Zor/Vyr/ConfigFileLock.h>
#include <Zor/Vyr/OAuth.h>
#include <Zor/Vyr/OwnerThread.h>
#include <Zor/Vyr/SideFileCipher.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>

using namespace Zor::Vyr;
using namespace OAuthTest;

namespace
{

// Turns &, <, > and double quotes into entities, so that a=1&b=2 becomes a=1&amp;b=2. The
// templates below put their attributes in double quotes, and a raw quote or ampersand in a path or
// address would make the XML unreadable.
QString xmlAttribute(const QString& text)
{
    return text.toHtmlEscaped();
}

// Settings in memory, counting how often the monitor asks whether OAuth is on.
class MemorySettings : public OAuthMonitorSettings
{
public:
    explicit MemorySettings(QMap<QString, QVariant> values) : m_values(std::move(values)) {}
    QVariant getSetting(const QString& name, const QVariant& defaultValue) const override
    {
        // Counts this one key alone, which lets the test tell from outside that the monitor has
        // looked at its switch.
        if (name == QLatin1String("Connection/OAuthUseOAuth"))
            ++useOAuthReads;
        return m_values.value(name, defaultValue);
    }
    bool hasSetting(const QString& name) const override { return m_values.contains(name); }
    void setSetting(const QString& name, const QVariant& value) override { m_values.insert(name, value); }
    // There is no file behind these settings, so the answer is that the tokens were not persisted.
    bool writeTokens() override { return false; }
    // The getters and setters above do not take this lock themselves; it is there for a caller
    // that wants to hold several accesses together.
    QRecursiveMutex& mutex() override { return m_mutex; }

    // Mutable because the counting happens in the const getSetting, and atomic so that it may be
    // read while another thread polls.
    mutable std::atomic<int> useOAuthReads{0};

private:
    QMap<QString, QVariant> m_values;
    QRecursiveMutex m_mutex;
};

class OAuthMonitorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QString error;
        ASSERT_TRUE(m_server.start(QStringLiteral("server.mjs"), &error)) << error.toStdString();
        // The providers must be in place before writeConfiguration, which ends by reading the
        // files through them.
        m_config.setConfigurationFileProvider([this] { return configPath(); });
        // reloadedSettings gives its second reader the same provider, so that both open the side
        // file under the same key settings.
        m_config.setSideFileKeyFileProvider([] { return QString(); });
        m_config.setWorkingDirectory(m_dir.path());
        // Generous enough for ordinary runs. The test with a locked side file lowers it to 300 ms,
        // because there the lock is meant not to be obtained.
        m_config.setLockTimeout(10000);
    }
    // The severity belongs to the whole process, so a value left behind by one test would carry
    // over to the next, whose checks search for detailed log lines.
    void TearDown() override { Zor::LogModule::SetGlobalInfoSeverity(Zor::LOG_TRACE); }

    QString configPath() const { return m_dir.filePath(QStringLiteral("Config.xml")); }
    QString tokenUrl() const { return m_server.ready().value(QStringLiteral("tokenUrl")).toString(); }

    // Config.xml with OAuth on, polled every second, and the ".oauth" side file with the tokens.
    void writeConfiguration(const QString& tokenEndpoint, const QString& refreshToken,
                            const QString& expirationAt, const QString& caFile = QString())
    {
        // A failed ASSERT in this helper leaves only the helper: the failure is recorded, but the
        // calling test carries on with its next line.
        QFile config(configPath());
        ASSERT_TRUE(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        config.write(
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configuration>\n"
                           "\t<ExportOptions DateTimeFormat=\"yyyy-MM-dd HH:mm:ss\"/>\n"
                           "\t<Connection OAuthUseOAuth=\"true\" OAuthPollInterval=\"1\" TlsCaFile=\"%1\"/>\n"
                           "\t<Jobs/>\n</Configuration>\n")
                .arg(xmlAttribute(caFile.isEmpty() ? m_server.caFile() : caFile))
                .toUtf8());
        // Closing writes out the buffered text before readConfiguration opens the same file below.
        config.close();
        // The values go in through one arg call, which replaces the placeholders in a single pass,
        // so a percent sequence in an address is not taken for another placeholder. A null
        // expirationAt leaves the attribute out, while "0" writes it with that value; the expiry
        // test needs both forms.
        const QString oauth =
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configuration>\n"
                           "\t<OAuth OAuthClientSecret=\"%1\" OAuthAccessToken=\"seed-access-1\" "
                           "OAuthRefreshToken=\"%2\" OAuthAccessTokenUrl=\"%3\" "
                           "OAuthAuthorizationUrl=\"https://localhost:1/authorize\" OAuthClientId=\"%4\" "
                           "OAuthScope=\"export\" %5/>\n</Configuration>\n")
                .arg(kClientSecret, refreshToken, xmlAttribute(tokenEndpoint), kClientId,
                     expirationAt.isNull() ? QString()
                                           : QStringLiteral("OAuthExpirationAt=\"%1\"").arg(expirationAt));
        ASSERT_TRUE(encryptToFile(configPath() + QStringLiteral(".oauth"), oauth.toUtf8()));
        // Loads both files into m_config, which gives the monitor its starting tokens. Both must
        // be complete on disk by now.
        ASSERT_TRUE(m_config.readConfiguration());
    }

    // What a reload of the files gives: a second reader of the same files.
    SettingMap reloadedSettings()
    {
        // A separate object knows nothing of the tokens m_config holds in memory, so what it
        // returns can only have come from the disk.
        JobConfiguration reader;
        reader.setConfigurationFileProvider([this] { return configPath(); });
        reader.setSideFileKeyFileProvider([] { return QString(); });
        reader.setWorkingDirectory(m_dir.path());
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and so does not
        // compile in a function that returns one.
        EXPECT_TRUE(reader.readConfiguration());
        return reader.globalSettings();
    }

    // An unknown name gives an empty string, which toLongLong turns into 0, so a missing expiry
    // fails the range checks instead of passing unnoticed.
    QString global(const char* name) const
    {
        return m_config.globalSettings().value(QLatin1String(name)).toString();
    }

    // The monitor owns the adapter, and what it stores arrives in m_config, where global() reads
    // it back. Monitors made here must therefore be gone before the fixture is.
    std::unique_ptr<OAuthMonitor> makeMonitor()
    {
        auto monitor =
            std::make_unique<OAuthMonitor>(std::make_unique<JobConfigurationOAuthSettings>(m_config));
        return monitor;
    }

    QTemporaryDir m_dir;
    NodePeer m_server;
    FerrowTest::LogCapture m_log;
    JobConfiguration m_config;
};

} // namespace

TEST(OAuthMonitorOff, ChecksCreateNothingWhileOAuthIsOff)
{
    FerrowTest::LogCapture log;
    // The raw pointer is kept to read the counter; ownership passes to the monitor two statements
    // later, so it may be used only while the monitor lives. The expiry of "0" would call for a
    // refresh, which leaves the switch as the one thing that prevents it.
    auto* settings =
        new MemorySettings({{QStringLiteral("Connection/OAuthUseOAuth"), QStringLiteral("False")},
                            {QStringLiteral("Connection/OAuthPollInterval"), QStringLiteral("1")},
                            {QStringLiteral("Connection/OAuthExpirationAt"), QStringLiteral("0")}});
    OAuthMonitor monitor{std::unique_ptr<OAuthMonitorSettings>(settings)};
    QSignalSpy refreshes(&monitor, &OAuthMonitor::refreshRequested);
    monitor.startMonitoring();
    // Three reads of the switch show that the monitor is at work. Without this wait the zero
    // counts below would hold simply because nothing had happened yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings->useOAuthReads >= 3; }, kWaitMs));
    EXPECT_EQ(monitor.oauth(), nullptr);
    EXPECT_EQ(refreshes.count(), 0);
    EXPECT_TRUE(log.linesWith(QStringLiteral("Check access token")).isEmpty());
    EXPECT_EQ(log.linesWith(QStringLiteral("Start monitoring")).size(), 1);
}

TEST_F(OAuthMonitorTest, ExpiredTokenIsRefreshedStoredAndWritten)
{
    QtMessageCapture qtMessages;
    // Without an expiry the token counts as expired since 1970.
    for (const QString& expiration : {QStringLiteral("0"), QString()})
    {
        SCOPED_TRACE(expiration.isNull() ? "no expiry" : "expired");
        // Both rounds share one fixture. Clearing the log lets the exact line counts below apply
        // to the current round alone.
        m_log.clear();
        // Each round has a seed of its own, ending in a or b, so the server's record tells which
        // round a refresh belongs to.
        const QString seed =
            QStringLiteral("seed-refresh-") + (expiration.isNull() ? QLatin1Char('b') : QLatin1Char('a'));
        ASSERT_TRUE(m_server.command({{"refreshTokens", QJsonArray{seed}}, {"expiresIn", 300}}));
        writeConfiguration(tokenUrl(), seed, expiration);
        // The server keeps its events across the rounds, so the checks count from this baseline:
        // the first round starts at 0, the second at 1.
        const qsizetype eventsBefore = eventsOf(m_server.events(), QStringLiteral("token")).size();

        // Made inside the loop and destroyed at the end of the round, so the first round's monitor
        // no longer polls when the second rewrites the files.
        auto monitor = makeMonitor();
        QSignalSpy stored(monitor.get(), &OAuthMonitor::tokensStored);
        QSignalSpy requested(monitor.get(), &OAuthMonitor::refreshRequested);
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        monitor->startMonitoring();
        ASSERT_TRUE(QTest::qWaitFor([&] { return stored.count() >= 1; }, kWaitMs))
            << m_log.lines().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(stored.first().at(0).toBool()) << "the side file holds the new tokens";

        const QList<QJsonObject> tokenEvents = eventsOf(m_server.events(), QStringLiteral("token"));
        ASSERT_EQ(tokenEvents.size(), eventsBefore + 1);
        EXPECT_EQ(tokenEvents.last().value(QStringLiteral("refreshToken")).toString(), seed);
        const QJsonObject response = tokenEvents.last().value(QStringLiteral("response")).toObject();
        const QString accessToken = response.value(QStringLiteral("access_token")).toString();
        const QString refreshToken = response.value(QStringLiteral("refresh_token")).toString();

        // In the settings the workers read, and in the side file a reload reads.
        EXPECT_EQ(global("Connection/OAuthAccessToken"), accessToken);
        EXPECT_EQ(global("Connection/OAuthRefreshToken"), refreshToken);
        // The expiry is stored as milliseconds since 1970. With 300 s granted it cannot lie beyond
        // now plus 300000, since now is later than the reply, and the lower bound of 299000 allows
        // a second of rounding.
        const qint64 expiresAt = global("Connection/OAuthExpirationAt").toLongLong();
        EXPECT_GE(expiresAt, before + 299 * 1000);
        EXPECT_LE(expiresAt, QDateTime::currentMSecsSinceEpoch() + 300 * 1000);
        const SettingMap reloaded = reloadedSettings();
        EXPECT_EQ(reloaded.value(QStringLiteral("Connection/OAuthAccessToken")).toString(), accessToken);
        EXPECT_EQ(reloaded.value(QStringLiteral("Connection/OAuthRefreshToken")).toString(), refreshToken);
        EXPECT_EQ(reloaded.value(QStringLiteral("Connection/OAuthExpirationAt")).toLongLong(), expiresAt);
        // Storing tokens rewrites the side file, so the secret and the token address, which the
        // refresh did not change, are checked to have survived it.
        EXPECT_EQ(reloaded.value(QStringLiteral("Connection/OAuthClientSecret")).toString(), kClientSecret);
        EXPECT_EQ(reloaded.value(QStringLiteral("Connection/OAuthAccessTokenUrl")).toString(), tokenUrl());

        // Checks during a slow refresh log it again but ask for no second one.
        EXPECT_GE(m_log.linesWith(QStringLiteral("; refreshing token")).size(), 1);
        // The log line above may appear more than once, but the signal stands for a request really
        // asked for, and that must have happened once.
        EXPECT_EQ(requested.count(), 1);
        // This log line identifies the token by the SHA-1 digest of its text in hexadecimal,
        // unlike the checksum form of maskedText, so the test has to compute it in the same way.
        const QString digest = QString::fromLatin1(
            QCryptographicHash::hash(accessToken.toUtf8(), QCryptographicHash::Sha1).toHex());
        const QString expiryText = QDateTime::fromMSecsSinceEpoch(expiresAt, Qt::UTC)
                                       .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        EXPECT_EQ(m_log
                      .linesWith(QStringLiteral(
                                     "Received new access token: 'Access token '%1' expires at (UTC) '%2'")
                                     .arg(digest, expiryText))
                      .size(),
                  1)
            << m_log.linesWith(QStringLiteral("Received new access token"))
                   .join(QLatin1Char('\n'))
                   .toStdString();

        // A fresh token is left alone: two more checks, no request.
        const qsizetype checks = m_log.linesWith(QStringLiteral("Check access token")).size();
        // Waits for two more check lines instead of a fixed time, so a slow machine cannot end the
        // wait before the checks have run. With about 300 s left, the token is well outside the 60
        // s margin.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return m_log.linesWith(QStringLiteral("Check access token")).size() >= checks + 2; },
            kWaitMs));
        EXPECT_EQ(eventsOf(m_server.events(), QStringLiteral("token")).size(), eventsBefore + 1);

        // The Qt messages are not cleared between rounds, and the server's events cover both, so
        // the second round searches them for the first round's tokens as well.
        QStringList secrets = tokensOf(m_server.events());
        secrets << kClientSecret;
        expectFreeOfSecrets(m_log.lines(), secrets, "service log");
        expectFreeOfSecrets(qtMessages.lines(), secrets, "Qt message");
    }
}

TEST_F(OAuthMonitorTest, ShortOrMissingLifetimeIsStoredAsOneHour)
{
    struct Case
    {
        int expiresIn;
        qint64 expectedLifetimeMs;
    };
    // A lifetime of 5 s is too short to be useful and is stored as 3600000 ms, while 600 s is kept
    // as 600000 ms. The reload test below depends on 30 s being kept as sent, so the limit has to
    // stay below that.
    const Case cases[] = {{5, 3600 * 1000}, {600, 600 * 1000}};
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.expiresIn);
        // A fresh seed for each case, seed-1 and seed-2, because the server rotates a refresh
        // token out once it has been used.
        const QString seed = QStringLiteral("seed-%1").arg(++n);
        ASSERT_TRUE(m_server.command({{"refreshTokens", QJsonArray{seed}}, {"expiresIn", c.expiresIn}}));
        writeConfiguration(tokenUrl(), seed, QStringLiteral("0"));
        auto monitor = makeMonitor();
        QSignalSpy stored(monitor.get(), &OAuthMonitor::tokensStored);
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        monitor->startMonitoring();
        ASSERT_TRUE(QTest::qWaitFor([&] { return stored.count() >= 1; }, kWaitMs));
        const qint64 expiresAt = global("Connection/OAuthExpirationAt").toLongLong();
        // For the 5 s case the expiry must lie between 3599 s after the start and 3600 s from now,
        // so a lifetime stored as sent would miss the lower bound by nearly an hour.
        EXPECT_GE(expiresAt, before + c.expectedLifetimeMs - 1000);
        EXPECT_LE(expiresAt, QDateTime::currentMSecsSinceEpoch() + c.expectedLifetimeMs);
    }
}

TEST_F(OAuthMonitorTest, RefusedRefreshIsLoggedAndRetriedAtTheNextCheck)
{
    // One refusal is queued, and the request after it is answered normally. That makes the first
    // check fail and a later one succeed without the test stepping in.
    ASSERT_TRUE(m_server.command(
        {{"refreshTokens", QJsonArray{QStringLiteral("seed-refresh-1")}},
         {"tokenErrors",
          QJsonArray{QJsonObject{
              {"status", 400},
              {"body", QJsonObject{{"error", "invalid_grant"}, {"error_description", "try later"}}}}}}}));
    writeConfiguration(tokenUrl(), QStringLiteral("seed-refresh-1"), QStringLiteral("0"));
    auto monitor = makeMonitor();
    QSignalSpy failed(monitor.get(), &OAuthMonitor::refreshFailed);
    QSignalSpy stored(monitor.get(), &OAuthMonitor::tokensStored);
    monitor->startMonitoring();
    // Waits for the success that follows the refusal, so both outcomes are on record when the
    // counts are checked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored.count() >= 1; }, kWaitMs))
        << m_log.lines().join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.first().at(0).toString(), QStringLiteral("invalid_grant"));
    // The pattern stops at the opening quote of the uri, so the test fixes the wording of the line
    // but not the address in it.
    EXPECT_EQ(m_log.linesWith(QStringLiteral("OAuth error 'invalid_grant'; description: 'try later'; uri: '"))
                  .size(),
              1);
    const QList<QJsonObject> tokenEvents = eventsOf(m_server.events(), QStringLiteral("token"));
    // Exactly two requests: the refused one and its retry. The stored refresh token must be the
    // one from the second reply, as the first carried none.
    ASSERT_EQ(tokenEvents.size(), 2);
    EXPECT_EQ(tokenEvents[0].value(QStringLiteral("status")).toInt(), 400);
    EXPECT_EQ(tokenEvents[1].value(QStringLiteral("status")).toInt(), 200);
    EXPECT_EQ(global("Connection/OAuthRefreshToken"), tokenEvents[1]
                                                          .value(QStringLiteral("response"))
                                                          .toObject()
                                                          .value(QStringLiteral("refresh_token"))
                                                          .toString());
}

TEST_F(OAuthMonitorTest, OneRefreshAtATimeAndATimedOutOneIsTriedAgain)
{
    NodePeer silent;
    QString error;
    ASSERT_TRUE(silent.start(QStringLiteral("silent-server.mjs"), &error)) << error.toStdString();
    // The silent peer has a certificate authority of its own, so its file replaces the default one
    // of the token server. With the wrong file the request would fail in the handshake and no
    // time-out would be seen.
    writeConfiguration(silent.ready().value(QStringLiteral("url")).toString() + QStringLiteral("/token"),
                       QStringLiteral("seed-refresh-1"), QStringLiteral("0"), silent.caFile());
    auto monitor = makeMonitor();
    QSignalSpy requested(monitor.get(), &OAuthMonitor::refreshRequested);
    QSignalSpy failed(monitor.get(), &OAuthMonitor::refreshFailed);
    // The client exists from the first check on; its time-out is shortened before it sends.
    QObject::connect(monitor.get(), &OAuthMonitor::refreshRequested, monitor.get(),
                     [&] { monitor->oauth()->setTimeout(4000); });
    // What held when the time-out was reported: the next check may come in the same turn of the
    // event loop and ask again at once.
    qsizetype requestedAtFailure = -1;
    qsizetype refreshLinesAtFailure = -1;
    // Starts with a status the check does not expect, just as the two counters start at -1, so the
    // checks fail if the handler below has not run.
    QAbstractOAuth::Status statusAtFailure = QAbstractOAuth::Status::Granted;
    // Sender and receiver live in this thread, so the handler runs inside the emission, before the
    // monitor can make another check. Reading the values after the wait could already include the
    // next request.
    QObject::connect(monitor.get(), &OAuthMonitor::refreshFailed, monitor.get(),
                     [&]
                     {
                         // Keeps the values of the first time-out: later ones would overwrite them
                         // with higher counts.
                         if (requestedAtFailure >= 0)
                             return;
                         requestedAtFailure = requested.count();
                         refreshLinesAtFailure = m_log.linesWith(QStringLiteral("; refreshing token")).size();
                         statusAtFailure = monitor->lastStatus();
                     });
    monitor->startMonitoring();

    ASSERT_TRUE(QTest::qWaitFor([&] { return failed.count() >= 1; }, kWaitMs));
    EXPECT_EQ(failed.first().at(0).toString(), QStringLiteral("timeout"));
    // Checks went on while the request ran (every second), but sent nothing more.
    EXPECT_GE(refreshLinesAtFailure, 2);
    // The 4 s time-out spans several checks at one per second. At least two of them logged that a
    // refresh was due, yet one request had been asked for.
    EXPECT_EQ(requestedAtFailure, 1);
    EXPECT_EQ(statusAtFailure, QAbstractOAuth::Status::NotAuthenticated);

    // The timed-out request is given up and the next check sends a new one.
    ASSERT_TRUE(silent.waitForEvents(
        [](const QList<QJsonObject>& events)
        {
            return eventsOf(events, QStringLiteral("closed")).size() >= 1 &&
                   eventsOf(events, QStringLiteral("request")).size() >= 2;
        }));
    // The second request on the server goes with a second signal, so the retry came through the
    // monitor's normal path.
    EXPECT_GE(requested.count(), 2);
    // The stored token stays as it was.
    EXPECT_EQ(global("Connection/OAuthAccessToken"), QStringLiteral("seed-access-1"));
}

TEST_F(OAuthMonitorTest, ReloadsBetweenRefreshesNeverBringBackARotatedOutToken)
{
    // Every check refreshes (a 30 s token is within the 60 s margin), the server rotates each
    // refresh token out, and the main thread reloads the configuration all the while, as the
    // service does when the configuration program saves. A reload that brought back an old refresh
    // token would make the next refresh fail.
    ASSERT_TRUE(m_server.command(
        {{"refreshTokens", QJsonArray{QStringLiteral("seed-refresh-1")}}, {"expiresIn", 30}}));
    writeConfiguration(tokenUrl(), QStringLiteral("seed-refresh-1"), QStringLiteral("0"));

    // The monitor gets a thread of its own so that refreshes and reloads really run side by side
    // and compete for the configuration.
    OwnerThread thread;
    thread.setObjectName(QStringLiteral("OAuthMonitor"));
    OAuthMonitor* monitor = makeMonitor().release();
    // Lives in the main thread, so the handlers connected with it run there, in the same event
    // loop as the waits and the reload timer, and not in the monitor's thread.
    QObject receiver;
    std::atomic<int> stored{0};
    std::atomic<int> failures{0};
    QObject::connect(monitor, &OAuthMonitor::tokensStored, &receiver,
                     [&](bool persisted)
                     {
                         EXPECT_TRUE(persisted);
                         ++stored;
                     });
    QObject::connect(monitor, &OAuthMonitor::refreshFailed, &receiver, [&] { ++failures; });
    thread.add(monitor);
    thread.start();
    // Queued so that startMonitoring runs in the monitor's thread once its event loop is up. A
    // direct call would run it in the main thread.
    QMetaObject::invokeMethod(monitor, "startMonitoring", Qt::QueuedConnection);

    QTimer reloads;
    int reloadCount = 0;
    QObject::connect(&reloads, &QTimer::timeout,
                     [&]
                     {
                         EXPECT_TRUE(m_config.readConfiguration());
                         ++reloadCount;
                     });
    // With checks a second apart, a reload every 15 ms falls many times between two refreshes and
    // is likely to meet one that is just being stored.
    reloads.start(15);
    // Ends early on a failure instead of using up the two minutes. The result is kept in a
    // variable and asserted after the thread has ended, because a failed ASSERT returns from the
    // test at once.
    const bool enough = QTest::qWaitFor([&] { return stored >= 4 || failures > 0; }, 2 * kWaitMs);
    reloads.stop();
    // Let it come to rest: later tokens last an hour, and every answered refresh is stored.
    ASSERT_TRUE(m_server.command({{"expiresIn", 3600}}));
    // At rest means that each token reply has been stored and the last one granted an hour. A
    // refresh already answered under the 30 s setting merely adds one more round, after which
    // nothing is due.
    const bool atRest = QTest::qWaitFor(
        [&]
        {
            const QList<QJsonObject> events = eventsOf(m_server.events(), QStringLiteral("token"));
            return failures > 0 || (!events.isEmpty() && stored == events.size() &&
                                    events.last()
                                            .value(QStringLiteral("response"))
                                            .toObject()
                                            .value(QStringLiteral("expires_in"))
                                            .toInt() == 3600);
        },
        2 * kWaitMs);
    thread.quit();
    // After this the monitor's thread can no longer change the settings or send requests, so the
    // checks below see a fixed state.
    ASSERT_TRUE(thread.wait(30000));
    ASSERT_TRUE(enough);
    ASSERT_TRUE(atRest);
    EXPECT_EQ(failures, 0)
        << m_log.linesWith(QStringLiteral("OAuth error")).join(QLatin1Char('\n')).toStdString();
    // A low bound for slow machines: four refreshes take about three seconds, which would allow
    // some 200 reloads at 15 ms. It makes sure that the reloads really took place.
    EXPECT_GT(reloadCount, 10);

    // Each refresh presented the refresh token the one before had handed out.
    const QList<QJsonObject> tokenEvents = eventsOf(m_server.events(), QStringLiteral("token"));
    ASSERT_GE(tokenEvents.size(), 4);
    // Follows the chain: the first request must present the seed, and each reply's refresh token
    // becomes the one expected in the next request. An old token brought back by a reload would
    // break the chain at that point.
    QString expected = QStringLiteral("seed-refresh-1");
    for (const QJsonObject& event : tokenEvents)
    {
        EXPECT_EQ(event.value(QStringLiteral("status")).toInt(), 200);
        EXPECT_EQ(event.value(QStringLiteral("refreshToken")).toString(), expected);
        expected = event.value(QStringLiteral("response"))
                       .toObject()
                       .value(QStringLiteral("refresh_token"))
                       .toString();
    }
    // One last reload after the thread has ended: the files on disk must hold the newest refresh
    // token too, or this would put an older one into the settings.
    ASSERT_TRUE(m_config.readConfiguration());
    EXPECT_EQ(global("Connection/OAuthRefreshToken"), expected);
    expectFreeOfSecrets(m_log.lines(), tokensOf(m_server.events()), "service log");
}

TEST_F(OAuthMonitorTest, TokensTheSideFileCouldNotTakeAreWrittenAtALaterCheck)
{
    ASSERT_TRUE(m_server.command({{"refreshTokens", QJsonArray{QStringLiteral("seed-refresh-1")}}}));
    // Written before the lock is taken, because this helper writes and reads the same files that
    // are then held.
    writeConfiguration(tokenUrl(), QStringLiteral("seed-refresh-1"), QStringLiteral("0"));
    // Short, so that the attempt to write the side file gives up while the lock is still held,
    // instead of waiting the 10 s set in SetUp.
    m_config.setLockTimeout(300);
    // The configuration program holds the files while the refresh is answered.
    auto gui = std::make_unique<ConfigFileLock>(configPath());
    ASSERT_TRUE(gui->lock(ConfigFileLock::Exclusive, 10000));

    auto monitor = makeMonitor();
    QSignalSpy stored(monitor.get(), &OAuthMonitor::tokensStored);
    monitor->startMonitoring();
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored.count() >= 1; }, kWaitMs));
    // The signal is sent although the file could not be written; its argument tells that the
    // tokens are in the settings only.
    EXPECT_FALSE(stored.first().at(0).toBool());
    const QList<QJsonObject> tokenEvents = eventsOf(m_server.events(), QStringLiteral("token"));
    ASSERT_EQ(tokenEvents.size(), 1);
    const QJsonObject response = tokenEvents.first().value(QStringLiteral("response")).toObject();
    const QString accessToken = response.value(QStringLiteral("access_token")).toString();
    const QString refreshToken = response.value(QStringLiteral("refresh_token")).toString();
    // Used at once all the same: the server has rotated the old refresh token out.
    EXPECT_EQ(global("Connection/OAuthAccessToken"), accessToken);

    // Destroying the lock object releases the files, and the next check can write the tokens it
    // still has pending.
    gui.reset();
    // The second signal belongs to the same tokens: first reported as not persisted, now as
    // persisted. The comparison with the reloaded files below uses the values of the single server
    // reply.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored.count() >= 2; }, kWaitMs))
        << m_log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(stored.at(1).at(0).toBool());
    const SettingMap reloaded = reloadedSettings();
    EXPECT_EQ(reloaded.value(QStringLiteral("Connection/OAuthAccessToken")).toString(), accessToken);
    EXPECT_EQ(reloaded.value(QStringLiteral("Connection/OAuthRefreshToken")).toString(), refreshToken);
    EXPECT_EQ(eventsOf(m_server.events(), QStringLiteral("token")).size(), 1) << "no second refresh";
    expectFreeOfSecrets(m_log.lines(), tokensOf(m_server.events()), "service log");
}
