/*
 * Starts a scripted server as a Node child process and turns its standard output into data the
 * tests can query. The scenario goes to the server as a JSON file in a temporary directory; the
 * first output line with a port becomes the ready line, and other lines are kept as events. Client
 * options and file paths are read from the ready line, so they are of use only after a successful
 * start. Reading depends on the Qt event loop, which the wait helper keeps running.
 */
#pragma once

// The scripted replay server of tests/peers/replay-server, started by the test on a free port.

#include "ReplayServer/ReplayClient.h"

#include "WaitLimit.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace ReplayTest
{

using Zor::Vyr::ReplayClientOptions;

// Processes this thread's events until the condition holds or the time is up. A condition that is
// already true returns at once, without handling any events.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = ZorTest::s_nWaitLimitMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done())
    {
        // Checked after the condition, so events handled in the last round still count.
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// The scripted replay server of tests/peers/replay-server; its event lines are collected.
class ReplayPeer
{
public:
    // Closing standard input asks the server to exit, as it was started with the matching option.
    // It is killed only if it has not ended after 10 seconds.
    ~ReplayPeer()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
        {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool start(const QJsonObject& scenario, QString* error)
    {
        const QString source = QStringLiteral(ZOR_SOURCE_DIR "/tests/peers");
        // Looks for one required package first, so that a missing setup gives a clear message
        // instead of a Node error.
        if (!QFile::exists(source + QStringLiteral("/node_modules/ws/package.json")))
        {
            *error = QStringLiteral("the npm packages of tests/peers are missing: run scripts/bootstrap.sh");
            return false;
        }
        QFile file(m_dir.filePath(QStringLiteral("scenario.json")));
        file.open(QIODevice::WriteOnly);
        file.write(QJsonDocument(scenario).toJson());
        // Closing writes out the buffer, so the server finds the complete scenario when it starts.
        file.close();
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { readLines(); });
        m_process.start(QStringLiteral("node"),
                        {source + QStringLiteral("/replay-server/server.js"), QStringLiteral("--tls-dir"),
                         m_dir.filePath(QStringLiteral("tls")), QStringLiteral("--scenario"), file.fileName(),
                         QStringLiteral("--exit-on-stdin-close")});
        // The wait ends on the ready line, on an early exit or on timeout; the second check
        // separates the first from the other two.
        if (!waitUntil([this] { return !m_ready.isEmpty() || m_process.state() == QProcess::NotRunning; }) ||
            m_ready.isEmpty())
        {
            *error = QStringLiteral("the replay server did not start: ") +
                     QString::fromLocal8Bit(m_process.readAllStandardError());
            return false;
        }
        // The key is kept as the service keeps it: not for everyone to read.
        QFile::setPermissions(path("clientKey"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
        // The paths come from the ready line, so the permissions can be set only after the wait
        // above.
        QFile::setPermissions(path("otherKey"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return true;
    }

    QString path(const char* name) const { return m_ready.value(QLatin1String(name)).toString(); }
    int port() const { return m_ready.value(QLatin1String("port")).toInt(); }

    // Gives the events in order of arrival, as copies, and an empty list for a kind not seen so
    // far.
    QList<QJsonObject> events(const QString& kind) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject& event : m_events)
            if (event.value(QLatin1String("event")).toString() == kind)
                found << event;
        return found;
    }

    ReplayClientOptions options() const { return optionsFor(m_ready); }
    // The peer's ready line, for a child process.
    QByteArray readyLine() const { return QJsonDocument(m_ready).toJson(QJsonDocument::Compact); }

    // Options for the peer of that ready line.
    static ReplayClientOptions optionsFor(const QJsonObject& ready)
    {
        ReplayClientOptions o;
        o.host = QStringLiteral("localhost");
        o.port = ready.value(QLatin1String("port")).toInt();
        o.licenseId = QStringLiteral("LIC-123456");
        o.caFile = ready.value(QLatin1String("ca")).toString();
        o.keyFile = ready.value(QLatin1String("clientKey")).toString();
        o.certificateFile = ready.value(QLatin1String("clientCert")).toString();
        o.reconnectAttempts = 2;
        o.reconnectTotal = 2;
        // A quarter of the tests' wait limit, so that the client's own timeouts strike before
        // waitUntil() gives up.
        o.maxWaitMs = ZorTest::s_nWaitLimitMs / 4;
        o.exportTimeoutMs = ZorTest::s_nWaitLimitMs / 4;
        return o;
    }

private:
    void readLines()
    {
        // Takes complete lines only; a partial one stays buffered until more output arrives.
        while (m_process.canReadLine())
        {
            const QJsonObject line = QJsonDocument::fromJson(m_process.readLine()).object();
            // Once the ready line is set, a later line with a port counts as an event. A line that
            // is not a JSON object becomes an empty event, which has no kind.
            if (m_ready.isEmpty() && line.contains(QLatin1String("port")))
                m_ready = line;
            else
                m_events << line;
        }
    }

    // Declared before the process and so removed after it: the server's files last as long as the
    // server.
    QTemporaryDir m_dir;
    QProcess m_process;
    QJsonObject m_ready;
    QList<QJsonObject> m_events;
};

// Declares the peer in the test's own scope, while the braces keep the error text local. The
// assertion returns from the enclosing function, so the macro fits only where the return type is
// void, as in a test body.
#define START_PEER(peer, scenario)                                                                           \
    ReplayPeer peer;                                                                                         \
    {                                                                                                        \
        QString startError_;                                                                                 \
        ASSERT_TRUE(peer.start(scenario, &startError_)) << startError_.toStdString();                        \
    }

// `steps` holds the server's reactions to successive load requests. For example, {"ok"} with
// `requireClientCert` gives {"load":["ok"],"requireClientCert":true}.
inline QJsonObject loadScenario(const QStringList& steps, QJsonObject extra = {})
{
    extra.insert(QStringLiteral("load"), QJsonArray::fromStringList(steps));
    return extra;
}

} // namespace ReplayTest
