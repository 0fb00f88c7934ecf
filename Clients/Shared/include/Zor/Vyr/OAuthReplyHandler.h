#pragma once

#include <QOAuthHttpServerReplyHandler>
#include <QString>

class QNetworkReply;

namespace Zor::Vyr
{

// The reply handler of the OAuth flow: the local HTTP listener that takes the authorization
// server's redirect after the browser login, and the reader of the token endpoint's replies.
// It listens only on the loopback address and only while a grant asks it to (listen), never at
// construction, so a service that only refreshes tokens opens no port at all.
class MyQOAuthHttpServerReplyHandler : public QOAuthHttpServerReplyHandler
{
    Q_OBJECT

public:
    // A handler that will listen on the port (0: a free one that the system picks).
    explicit MyQOAuthHttpServerReplyHandler(quint16 port = 0, QObject* parent = nullptr);
    ~MyQOAuthHttpServerReplyHandler() override;

    // The redirect URL sent to the server: "http://localhost:" and the listener's port, no path.
    QString callback() const override;

    // Starts listening on 127.0.0.1 at the port given at construction; true when listening.
    bool listenOnLoopback();

    // Emits replyReceived with the reply, then lets the base handler read it.
    void networkReplyFinished(QNetworkReply* reply) override;

signals:
    // Every network reply of the flow, before the flow reads it.
    void replyReceived(QNetworkReply* reply);

private:
    quint16 m_port;
};

} // namespace Zor::Vyr
