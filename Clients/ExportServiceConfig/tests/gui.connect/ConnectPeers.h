#pragma once

#include "OAuthPeers.h"

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace ConnectTest
{

// The bound of a wait for a peer on loopback, which answers in milliseconds.
inline constexpr int kWaitMs = 30000;

// A Node.js peer of tests/peers that prints a ready line, then event lines ({"event": ...}), and
// answers command lines ({"ok": ...}). Stopped (stdin closed, SIGTERM, SIGKILL) within seconds.
class LinePeer : public OAuthTest::NodePeer
{
public:
    // Starts tests/peers/<script> with the arguments and "--tls-dir <own folder>"; false with the
    // reason in `error` when no ready line came.
    bool start(const QString& script, const QStringList& arguments, QString* error)
    {
        return startPeer(script, error, arguments);
    }
    // The event lines so far, of one kind or all.
    QList<QJsonObject> events(const QString& kind = QString()) const
    {
        return kind.isEmpty() ? NodePeer::events() : OAuthTest::eventsOf(NodePeer::events(), kind);
    }
    bool waitFor(const std::function<bool()>& condition, int timeoutMs = 30000)
    {
        return QTest::qWaitFor(condition, timeoutMs);
    }
};

// Concatenates PEM files into one (a CA bundle) in the folder; returns its path.
QString writeBundle(const QString& folder, const QStringList& files);

} // namespace ConnectTest
