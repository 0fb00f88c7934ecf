#include <Zor/Vyr/OAuthReplyHandler.h>

#include <QHostAddress>
#include <QNetworkReply>

namespace Zor::Vyr
{

MyQOAuthHttpServerReplyHandler::MyQOAuthHttpServerReplyHandler(quint16 port, QObject* parent)
    : QOAuthHttpServerReplyHandler(QHostAddress::LocalHost, port, parent), m_port(port)
{
    // The base listens as soon as it exists; a grant opens the port again when it needs it.
    close();
}

MyQOAuthHttpServerReplyHandler::~MyQOAuthHttpServerReplyHandler() = default;

QString MyQOAuthHttpServerReplyHandler::callback() const
{
    return QStringLiteral("http://localhost:%1").arg(port());
}

bool MyQOAuthHttpServerReplyHandler::listenOnLoopback()
{
    if (isListening())
        return true;
    return listen(QHostAddress::LocalHost, m_port);
}

void MyQOAuthHttpServerReplyHandler::networkReplyFinished(QNetworkReply* reply)
{
    emit replyReceived(reply);
    QOAuthHttpServerReplyHandler::networkReplyFinished(reply);
}

} // namespace Zor::Vyr
