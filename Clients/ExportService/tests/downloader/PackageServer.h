#pragma once

// The package server of tests/peers/download (python3) on a free loopback port, with a
// certificate authority made for this run.

#include "SystemPython.h"

#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace FerrowTest
{

class PackageServer
{
public:
    ~PackageServer() { stop(); }

    // Starts it; false with `error` set when it did not report its port in time.
    bool start(QString& error)
    {
        if (!m_dir.isValid())
        {
            error = QStringLiteral("no temporary folder");
            return false;
        }
        m_process.setProgram(QString::fromStdString(ZorTest::systemPython()));
        m_process.setArguments({QStringLiteral(ZOR_SOURCE_DIR "/tests/peers/download/server.py"),
                                QStringLiteral("--tls-dir"), m_dir.filePath(QStringLiteral("tls"))});
        m_process.setStandardErrorFile(m_dir.filePath(QStringLiteral("server.log")));
        m_process.start();
        if (!m_process.waitForStarted(30000))
        {
            error = QStringLiteral("python3 did not start: ") + m_process.errorString();
            return false;
        }
        // Making the certificates takes a moment on a loaded machine.
        QByteArray line;
        while (!line.endsWith('\n'))
        {
            if (!m_process.waitForReadyRead(60000))
            {
                error = QStringLiteral("the package server reported no port: ") + log();
                return false;
            }
            line += m_process.readLine();
        }
        if (!line.startsWith("PORT "))
        {
            error = QStringLiteral("unexpected output of the package server: ") + QString::fromUtf8(line);
            return false;
        }
        m_port = line.mid(5).trimmed().toInt();
        return m_port > 0;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
        {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    int port() const { return m_port; }
    QString caFile() const { return m_dir.filePath(QStringLiteral("tls/ca.pem")); }
    // "https://HOST:PORT" + path.
    QString url(const QString& path, const QString& host = QStringLiteral("127.0.0.1")) const
    {
        return QStringLiteral("https://%1:%2%3").arg(host).arg(m_port).arg(path);
    }
    // The request lines it received, with their Client-Type header.
    QString log() const
    {
        QFile file(m_dir.filePath(QStringLiteral("server.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

// Bytes of a package of the server: byte i is i mod 256.
inline QByteArray packageBytes(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i & 0xFF);
    return bytes;
}

} // namespace FerrowTest
