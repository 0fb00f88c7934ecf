/*
 * Runs a throw-away Azurite for tests. start() makes a certificate authority, a server certificate
 * and an account key, launches the service with them and reads the chosen port from its output.
 * The endpoint, the connection string and the tool calls depend on that key and port, so they are
 * of use only after start() has succeeded. Certificates and keys lie in a temporary folder that
 * goes with the object. Reading back is done by a Node program that gets the same key and
 * authority, which gives tests a view independent of the client they check.
 */
#pragma once

#include "PeerProcess.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

namespace ZorTest
{

// Azurite's blob service (npm azurite of tests/peers) on a free loopback port over HTTPS with a
// certificate made for this run, in memory, with one account whose key is made for this run.
// @azure/storage-blob (tests/peers/azurite/blob-tool.js) reads back what arrived.
class AzuritePeer
{
public:
    // QTemporaryDir replaces the XXXXXX with a unique part, so runs side by side do not share a
    // folder.
    AzuritePeer() : m_dir(QDir::tempPath() + QStringLiteral("/zor-azurite-XXXXXX")) {}
    ~AzuritePeer() { stopProcess(m_process); }
    AzuritePeer(const AzuritePeer&) = delete;
    AzuritePeer& operator=(const AzuritePeer&) = delete;

    // ZOR_SOURCE_DIR has to be a string literal set by the build, because it is joined to the text
    // at compile time.
    static QString peersFolder() { return QStringLiteral(ZOR_SOURCE_DIR "/tests/peers"); }

    // Works in order, as each step uses the files of the one before, and gives up at the first
    // that fails. error is written without a check, so it must not be null.
    bool start(QString* error)
    {
        if (!m_dir.isValid())
        {
            *error = QStringLiteral("no temporary folder");
            return false;
        }
        const QString azurite = peersFolder() + QStringLiteral("/node_modules/azurite/dist/src/blob/main.js");
        if (!QFile::exists(azurite))
        {
            *error =
                QStringLiteral("Azurite is not installed: run scripts/bootstrap.sh (npm ci in tests/peers)");
            return false;
        }
        if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
        {
            *error = QStringLiteral("node or openssl is missing (scripts/bootstrap.sh)");
            return false;
        }
        // A certificate authority and a server certificate for 127.0.0.1 signed by it.
        const QString d = m_dir.path();
        QString step;
        // The first command makes the self-signed authority, which its extensions allow to sign
        // others. The second runs only if the first succeeded and makes the server's key and a
        // signing request, not yet a certificate. -nodes leaves the keys without a passphrase, so
        // nothing stops to ask for one.
        if (!runProgram(QStringLiteral("openssl"),
                        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                         QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                         d + QStringLiteral("/ca.key"), QStringLiteral("-out"), caFile(),
                         QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                         QStringLiteral("/CN=Zor test CA"), QStringLiteral("-addext"),
                         QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                         QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
                        nullptr, &step) ||
            !runProgram(QStringLiteral("openssl"),
                        {QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                         QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                         d + QStringLiteral("/server.key"), QStringLiteral("-out"),
                         d + QStringLiteral("/server.csr"), QStringLiteral("-subj"),
                         QStringLiteral("/CN=127.0.0.1")},
                        nullptr, &step))
        {
            *error = step;
            return false;
        }
        // Clients connect to the bare address, so it has to stand in subjectAltName as an IP
        // entry; a DNS entry would not match it.
        QFile ext(d + QStringLiteral("/server.ext"));
        if (!ext.open(QIODevice::WriteOnly) ||
            ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                      "extendedKeyUsage=serverAuth\n") < 0)
        {
            *error = QStringLiteral("cannot write the certificate extensions");
            return false;
        }
        // Puts the buffered text on disk before openssl reads the file.
        ext.close();
        // The authority signs the request. It is new and has no serial number file yet, so
        // -CAcreateserial makes one.
        if (!runProgram(QStringLiteral("openssl"),
                        {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                         d + QStringLiteral("/server.csr"), QStringLiteral("-CA"), caFile(),
                         QStringLiteral("-CAkey"), d + QStringLiteral("/ca.key"),
                         QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                         d + QStringLiteral("/server.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                         QStringLiteral("-extfile"), d + QStringLiteral("/server.ext")},
                        nullptr, &step))
        {
            *error = step;
            return false;
        }

        // 64 random bytes become 88 Base64 characters. bounded(256) gives 0 to 255, so each byte
        // value can occur.
        QByteArray key(64, Qt::Uninitialized);
        for (char& c : key)
            c = char(QRandomGenerator::global()->bounded(256));
        m_key = QString::fromLatin1(key.toBase64());
        QStringList env = QProcess::systemEnvironment();
        // Azurite takes its accounts from this variable as name:key. It has to be set before the
        // process starts.
        env.append(QStringLiteral("AZURITE_ACCOUNTS=") + account() + QLatin1Char(':') + m_key);
        m_process.setEnvironment(env);
        m_process.setWorkingDirectory(d);
        // One stream for output and errors, so the message of a failed start can show both.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // Port 0 lets the system choose a free port, so several runs do not collide.
        m_process.start(QStringLiteral("node"),
                        {azurite, QStringLiteral("--blobHost"), QStringLiteral("127.0.0.1"),
                         QStringLiteral("--blobPort"), QStringLiteral("0"),
                         QStringLiteral("--disableTelemetry"), QStringLiteral("--inMemoryPersistence"),
                         QStringLiteral("--cert"), d + QStringLiteral("/server.pem"), QStringLiteral("--key"),
                         d + QStringLiteral("/server.key"), QStringLiteral("--silent"),
                         // @azure/storage-blob, the independent reader, speaks a newer service
                         // version than this Azurite knows; the requests it sends exist in both.
                         QStringLiteral("--skipApiVersionCheck")});
        if (!m_process.waitForStarted(30000))
        {
            *error = QStringLiteral("Azurite did not start: ") + m_process.errorString();
            return false;
        }
        QByteArray seen;
        // A started process does not yet accept requests; this line of its output says that it
        // listens. The wait ends after 120 seconds.
        const QString url =
            awaitLine(m_process, "Azurite Blob service successfully listens on ", 120000, &seen);
        if (url.isEmpty())
        {
            *error = QStringLiteral("Azurite did not start: ") +
                     QString::fromLocal8Bit(seen + m_process.readAll());
            return false;
        }
        m_port = quint16(url.section(QLatin1Char(':'), -1).toUInt());
        return m_port != 0;
    }

    // Stops the service (an outage); what it held is gone.
    void stop() { stopProcess(m_process); }

    QString account() const { return QStringLiteral("zortestacct"); }
    QString key() const { return m_key; }
    quint16 port() const { return m_port; }
    // PEM file of the authority that signed Azurite's certificate.
    QString caFile() const { return m_dir.path() + QStringLiteral("/ca.pem"); }
    QString blobEndpoint() const
    {
        return QStringLiteral("https://127.0.0.1:%1/%2").arg(m_port).arg(account());
    }
    // Another key than the peer's gives a string that still parses but whose requests are refused.
    QString connectionString(const QString& key = QString()) const
    {
        return QStringLiteral("DefaultEndpointsProtocol=https;AccountName=%1;AccountKey=%2;BlobEndpoint=%3")
            .arg(account(), key.isEmpty() ? m_key : key, blobEndpoint());
    }
    QString folder() const { return m_dir.path(); }

    // Runs tests/peers/azurite/blob-tool.js with the arguments; its JSON answer.
    bool tool(const QStringList& arguments, QJsonObject* answer, QString* error, int timeoutMs = 300000) const
    {
        QByteArray out;
        // The key is passed in the environment, not among the arguments. NODE_EXTRA_CA_CERTS makes
        // Node accept the authority of this run.
        if (!runProgram(QStringLiteral("node"),
                        QStringList{peersFolder() + QStringLiteral("/azurite/blob-tool.js")} + arguments,
                        &out, error, timeoutMs, QByteArray(),
                        {QStringLiteral("AZURE_ACCOUNT_KEY=") + m_key,
                         QStringLiteral("NODE_EXTRA_CA_CERTS=") + caFile()}))
            return false;
        const QJsonDocument document = QJsonDocument::fromJson(out.trimmed());
        // Output that is not a JSON object is an error that quotes it; answer then stays as it
        // was.
        if (!document.isObject())
        {
            *error = QStringLiteral("blob-tool.js answered: ") + QString::fromUtf8(out);
            return false;
        }
        *answer = document.object();
        return true;
    }
    // What @azure/storage-blob finds of the blob: exists, size, md5 (hex of the content),
    // contentMD5 (hex of the blob's stored MD5).
    bool blobInfo(const QString& container, const QString& blob, QJsonObject* answer, QString* error) const
    {
        return tool({QStringLiteral("info"), blobEndpoint(), account(), container, blob}, answer, error);
    }
    // Tests read exists and publicAccess from the answer; a private container has a JSON null for
    // the second.
    bool containerInfo(const QString& container, QJsonObject* answer, QString* error) const
    {
        return tool({QStringLiteral("container"), blobEndpoint(), account(), container}, answer, error);
    }

private:
    // Declared before m_process and so destroyed after it: the folder is the working directory of
    // the service.
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_key;
    // 0 until start() has read the port.
    quint16 m_port = 0;
};

} // namespace ZorTest
