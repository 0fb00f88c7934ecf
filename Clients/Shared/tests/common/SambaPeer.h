#pragma once

#include "PeerProcess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <csignal>
#include <sys/types.h>

namespace ZorTest
{

// A private Samba server on loopback (tests/peers/samba/samba-peer.sh) with one user, its
// shares "export" (read-write) and "readonly" in a temporary folder, and smbclient as an
// independent client to check what arrived.
class SambaPeer
{
public:
    SambaPeer() : m_dir(QDir::tempPath() + QStringLiteral("/zor-samba-XXXXXX")) {}
    ~SambaPeer() { stopProcess(m_process); }
    SambaPeer(const SambaPeer&) = delete;
    SambaPeer& operator=(const SambaPeer&) = delete;

    // Starts the server; false with the reason when it did not come up.
    bool start(QString* error) { return launch(error, 0); }

    // Ends the server and every process it made at once, as a crash of the machine would; the
    // folders stay.
    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        // smbd runs in a process group of its own, with a child process per client connection.
        const qint64 pid = m_process.processId();
        if (pid > 0)
            ::kill(-static_cast<pid_t>(pid), SIGKILL);
        m_process.kill();
        m_process.waitForFinished(30000);
    }
    // Starts the server again after kill: same folders, port, user and password.
    bool restart(QString* error) { return launch(error, m_port); }

private:
    bool launch(QString* error, quint16 fixedPort)
    {
        if (!m_dir.isValid())
        {
            *error = QStringLiteral("no temporary folder");
            return false;
        }
        // Samba serves the folders as the caller's own user: they must be reachable by it.
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        for (const char* tool : {"smbd", "pdbedit", "smbclient"})
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty() &&
                QStandardPaths::findExecutable(QLatin1String(tool),
                                               {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")})
                    .isEmpty())
            {
                *error = QStringLiteral("%1 is not installed (Debian samba, smbclient; scripts/bootstrap.sh)")
                             .arg(QLatin1String(tool));
                return false;
            }
        if (m_password.isEmpty())
            m_password = QStringLiteral("Pw ") +
                         QString::number(QRandomGenerator::global()->generate64(), 36) +
                         QStringLiteral("-äß");
        QStringList env = QProcess::systemEnvironment();
        env.append(QStringLiteral("PATH=") + qEnvironmentVariable("PATH") +
                   QStringLiteral(":/usr/sbin:/sbin"));
        if (fixedPort != 0)
            env.append(QStringLiteral("ZOR_SAMBA_PORT=") + QString::number(fixedPort));
        m_process.setEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("bash"),
                        {QStringLiteral(ZOR_SOURCE_DIR "/tests/peers/samba/samba-peer.sh"), root(), user()});
        if (!m_process.waitForStarted(30000))
        {
            *error = QStringLiteral("samba-peer.sh did not start: ") + m_process.errorString();
            return false;
        }
        m_process.write(m_password.toUtf8() + '\n');
        QByteArray seen;
        const QString port = awaitLine(m_process, "PORT ", 120000, &seen);
        if (port.isEmpty())
        {
            *error =
                QStringLiteral("Samba did not start: ") + QString::fromLocal8Bit(seen + m_process.readAll());
            return false;
        }
        m_port = quint16(port.toUInt());
        if (!awaitPort(QStringLiteral("127.0.0.1"), m_port, 120000, &m_process))
        {
            *error = QStringLiteral("Samba does not accept connections on port %1: ").arg(m_port) +
                     QString::fromLocal8Bit(seen + m_process.readAll());
            return false;
        }
        QFile auth(root() + QStringLiteral("/client.auth"));
        if (!auth.open(QIODevice::WriteOnly) ||
            auth.write(("username = " + user() + "\npassword = " + m_password + "\n").toUtf8()) < 0)
        {
            *error = QStringLiteral("cannot write the smbclient login");
            return false;
        }
        auth.close();
        auth.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        return true;
    }

public:
    QString root() const { return m_dir.path() + QStringLiteral("/samba"); }
    // Folder of the share "export" and of the share "readonly".
    QString exportFolder() const { return root() + QStringLiteral("/export"); }
    QString readonlyFolder() const { return root() + QStringLiteral("/readonly"); }
    QString user() const { return QStringLiteral("zortest"); }
    QString password() const { return m_password; }
    quint16 port() const { return m_port; }

    // Runs smbclient's commands on the share as the test user; its output in out.
    bool smbclient(const QString& share, const QString& commands, QByteArray* out, QString* error) const
    {
        return runProgram(QStringLiteral("smbclient"),
                          {QStringLiteral("//127.0.0.1/") + share, QStringLiteral("-p"),
                           QString::number(m_port), QStringLiteral("-A"),
                           root() + QStringLiteral("/client.auth"), QStringLiteral("-c"), commands},
                          out, error);
    }

    // Fetches a file of the share with smbclient (path with "\" or "/" below the share).
    bool fetch(const QString& share, const QString& remotePath, QByteArray* content, QString* error) const
    {
        const QString local = m_dir.path() + QStringLiteral("/fetched-") +
                              QString::number(QRandomGenerator::global()->generate64(), 36);
        QString remote = remotePath;
        remote.replace(QLatin1Char('/'), QLatin1Char('\\'));
        if (!smbclient(share, QStringLiteral("get \"%1\" \"%2\"").arg(remote, local), nullptr, error))
            return false;
        QFile file(local);
        if (!file.open(QIODevice::ReadOnly))
        {
            *error = QStringLiteral("smbclient left no file");
            return false;
        }
        *content = file.readAll();
        file.close();
        file.remove();
        return true;
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_password;
    quint16 m_port = 0;
};

} // namespace ZorTest
