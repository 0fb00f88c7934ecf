#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

namespace OAuthTest
{

// A Node.js peer of tests/peers/oauth-server on a free loopback port with a certificate made for
// this run: it prints a ready line, then event lines, and answers command lines. Stopped (stdin
// closed, then SIGTERM, then SIGKILL) by the destructor within a few seconds.
class NodePeer : public QObject
{
    Q_OBJECT

public:
    NodePeer();
    ~NodePeer() override;

    // Starts the script (a file of tests/peers/oauth-server) with further arguments and waits for
    // its ready line; false with the reason in `error`.
    bool start(const QString& script, QString* error, const QStringList& arguments = {});
    // The same for a script given by its path under tests/peers.
    bool startPeer(const QString& script, QString* error, const QStringList& arguments = {});
    // Sends a command line and waits for its answer.
    bool command(const QJsonObject& command);
    // The ready line.
    const QJsonObject& ready() const { return m_ready; }
    int port() const { return m_ready.value(QStringLiteral("port")).toInt(); }
    QString caFile() const { return m_ready.value(QStringLiteral("ca")).toString(); }
    // The event lines so far.
    QList<QJsonObject> events() const { return m_events; }
    // Waits until the predicate holds for the events so far; false when it did not within the time.
    bool waitForEvents(const std::function<bool(const QList<QJsonObject>&)>& predicate,
                       int timeoutMs = 60000);
    // What the peer wrote on standard error.
    QString errorText() const;
    // The peer's own folder (its certificates are under "tls").
    QString folder() const { return m_dir.path(); }

private:
    void readLines();

    QTemporaryDir m_dir;
    QProcess m_process;
    QJsonObject m_ready;
    QList<QJsonObject> m_events;
    QList<QJsonObject> m_answers;
};

// The events of one kind ("token", "request", "closed").
QList<QJsonObject> eventsOf(const QList<QJsonObject>& events, const QString& kind);

// Sockets listening on the TCP port, as "address" texts from /proc/net/tcp and /proc/net/tcp6
// ("127.0.0.1", "0.0.0.0", "::", "::1", ...).
QStringList listeningAddresses(int port);

} // namespace OAuthTest
