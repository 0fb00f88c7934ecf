#pragma once

// What the tests of a wait need: a server that never answers, a count of the events a window
// processes meanwhile, and the wait's Cancel as a user presses it.

#include <QEvent>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QProgressDialog>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace ZorTest
{

// Takes connections on loopback and never says a word, not even its TLS greeting.
class SilentServer
{
public:
    SilentServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection,
                         [this]
                         {
                             while (QTcpSocket* socket = m_server.nextPendingConnection())
                                 m_held.append(socket);
                         });
    }
    ~SilentServer() { close(); }
    int port() const { return m_server.serverPort(); }
    int taken() const { return m_held.size(); }
    // The connections taken that their client has not closed (seen as the event loop runs).
    int open() const
    {
        int count = 0;
        for (const QTcpSocket* socket : m_held)
            count += socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
        return count;
    }
    // Stops listening and closes what it took: a client still waiting sees the end at once.
    void close()
    {
        m_server.close();
        for (QTcpSocket* socket : std::as_const(m_held))
        {
            socket->abort();
            delete socket;
        }
        m_held.clear();
    }

private:
    QTcpServer m_server;
    QList<QTcpSocket*> m_held;
};

// Counts the events a widget's window processes while something waits: timer ticks and paints.
class Liveliness : public QObject
{
public:
    explicit Liveliness(QWidget* painted) : m_painted(painted)
    {
        painted->installEventFilter(this);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { ++ticks; });
        m_timer.start(20);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_painted && event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
    int ticks = 0;
    int paints = 0;

private:
    QWidget* m_painted;
    QTimer m_timer;
};

// The wait's Cancel button, as a user presses it.
inline void pressCancel(QProgressDialog* wait)
{
    const QList<QPushButton*> buttons = wait->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    buttons.first()->click();
}

} // namespace ZorTest
