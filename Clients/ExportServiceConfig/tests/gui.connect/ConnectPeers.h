#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

namespace ConnectTest
{

// A Node.js peer of tests/peers that prints a ready line, then event lines ({"event": ...}), and
// answers command lines ({"ok": ...}). Stopped (stdin closed, SIGTERM, SIGKILL) within seconds.
class LinePeer
{
public:
    LinePeer();
    ~LinePeer();
    LinePeer(const LinePeer&) = delete;
    LinePeer& operator=(const LinePeer&) = delete;

    // Starts tests/peers/<script> with the arguments and "--tls-dir <own folder>"; false with the
    // reason in `error` when no ready line came.
    bool start(const QString& script, const QStringList& arguments, QString* error);
    bool command(const QJsonObject& command);
    const QJsonObject& ready() const { return m_ready; }
    int port() const { return m_ready.value(QStringLiteral("port")).toInt(); }
    QList<QJsonObject> events(const QString& kind = QString()) const;
    bool waitFor(const std::function<bool()>& condition, int timeoutMs = 30000);
    QString folder() const { return m_dir.path(); }

private:
    void readLines();

    QTemporaryDir m_dir;
    QProcess m_process;
    QJsonObject m_ready;
    QList<QJsonObject> m_events;
    QList<QJsonObject> m_answers;
};

// Concatenates PEM files into one (a CA bundle) in the folder; returns its path.
QString writeBundle(const QString& folder, const QStringList& files);

} // namespace ConnectTest
