/*
 * Runs a Node.js script as a child process, talks to it in lines of JSON over stdin and stdout,
 * and reads the kernel's socket tables to tell where a port is listening. Output from the child
 * arrives through a Qt signal and is sorted into the ready line, events and answers. The waiting
 * methods keep the Qt event loop turning until those members change, so no extra thread or lock is
 * involved. A successful start has to come before any command.
 */
#include "OAuthPeers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QTest>
#include <QtEndian>

namespace OAuthTest
{

NodePeer::NodePeer()
{
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &NodePeer::readLines);
}

NodePeer::~NodePeer()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // The script is launched with --exit-on-stdin-close, so closing its input asks it to end by
    // itself. Each of the three stages waits up to 3 seconds, about 9 in the worst case.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(3000))
    {
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
        {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
}

bool NodePeer::start(const QString& script, QString* error, const QStringList& arguments)
{
    return startPeer(QStringLiteral("oauth-server/") + script, error, arguments);
}

bool NodePeer::startPeer(const QString& script, QString* error, const QStringList& arguments)
{
    const QString peers = QStringLiteral(ZOR_SOURCE_DIR "/tests/peers");
    if (!QFileInfo::exists(peers + QStringLiteral("/node_modules/oauth2-mock-server/package.json")))
    {
        *error = QStringLiteral("the npm packages of tests/peers are missing: run scripts/bootstrap.sh "
                                "(npm ci in tests/peers)");
        return false;
    }
    if (!m_dir.isValid())
    {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    // Must be set before the process starts. It keeps diagnostics out of the JSON on stdout and
    // lets errorText() read them at any time.
    m_process.setStandardErrorFile(m_dir.filePath(QStringLiteral("stderr.txt")));
    m_process.start(QStringLiteral("node"),
                    QStringList{peers + QLatin1Char('/') + script, QStringLiteral("--tls-dir"),
                                m_dir.filePath(QStringLiteral("tls")),
                                QStringLiteral("--exit-on-stdin-close")} +
                        arguments);
    if (!m_process.waitForStarted(30000))
    {
        *error = QStringLiteral("node did not start: ") + m_process.errorString();
        return false;
    }
    // Also stops waiting when the process exits, so a script that fails at once does not cost the
    // full minute; the second check of m_ready tells the two outcomes apart.
    if (!QTest::qWaitFor([this] { return !m_ready.isEmpty() || m_process.state() == QProcess::NotRunning; },
                         60000) ||
        m_ready.isEmpty())
    {
        *error = QStringLiteral("the peer did not start: ") + errorText();
        return false;
    }
    return true;
}

void NodePeer::readLines()
{
    // One signal may bring several lines or only part of one; an unfinished line stays buffered
    // until the next signal.
    while (m_process.canReadLine())
    {
        // Text that is not a JSON object becomes an empty object, matches no branch below and is
        // dropped.
        const QJsonObject line = QJsonDocument::fromJson(m_process.readLine()).object();
        if (line.contains(QStringLiteral("event")))
            m_events.append(line);
        else if (line.contains(QStringLiteral("ok")))
            m_answers.append(line);
        else if (m_ready.isEmpty() && line.contains(QStringLiteral("port")))
            m_ready = line;
    }
}

bool NodePeer::command(const QJsonObject& command)
{
    // Answers are matched by count, not by an identifier: with 2 stored, the wait ends when a
    // third arrives. The count is therefore taken before writing.
    const qsizetype answered = m_answers.size();
    m_process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    if (!QTest::qWaitFor([&] { return m_answers.size() > answered; }, 30000))
        return false;
    return m_answers.last().value(QStringLiteral("ok")).toBool();
}

bool NodePeer::waitForEvents(const std::function<bool(const QList<QJsonObject>&)>& predicate, int timeoutMs)
{
    // The predicate sees every event since the start, so one that arrived before this call counts
    // too.
    return QTest::qWaitFor([&] { return predicate(m_events); }, timeoutMs);
}

QString NodePeer::errorText() const
{
    QFile file(m_dir.filePath(QStringLiteral("stderr.txt")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QList<QJsonObject> eventsOf(const QList<QJsonObject>& events, const QString& kind)
{
    QList<QJsonObject> result;
    for (const QJsonObject& event : events)
        if (event.value(QStringLiteral("event")).toString() == kind)
            result.append(event);
    return result;
}

QStringList listeningAddresses(int port)
{
    // Lines: "sl local_address rem_address st ..."; addresses as hexadecimal words in the host's
    // byte order, the port in hexadecimal; state 0A is LISTEN.
    QStringList result;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"})
    {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine();
        while (!file.atEnd())
        {
            const QStringList fields =
                QString::fromLatin1(file.readLine()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (fields.size() < 4 || fields[3] != QLatin1String("0A"))
                continue;
            const QStringList local = fields[1].split(QLatin1Char(':'));
            // The port is hexadecimal: 1F90 matches 8080.
            if (local.size() != 2 || local[1].toInt(nullptr, 16) != port)
                continue;
            const QByteArray raw = QByteArray::fromHex(local[0].toLatin1());
            QHostAddress address;
            if (raw.size() == 4)
                address.setAddress(qFromLittleEndian<quint32>(raw.constData()));
            else if (raw.size() == 16)
            {
                // Four 32-bit words, each in the host's (little-endian) order.
                quint8 bytes[16];
                // Reverses the bytes within each word but keeps the word order: for ::1 the last
                // word 01000000 becomes 00 00 00 01.
                for (int word = 0; word < 4; ++word)
                    for (int i = 0; i < 4; ++i)
                        bytes[word * 4 + i] = static_cast<quint8>(raw[word * 4 + 3 - i]);
                address.setAddress(bytes);
            }
            result.append(address.toString());
        }
    }
    return result;
}

} // namespace OAuthTest
