#include "ConnectPeers.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTest>

namespace ConnectTest
{

LinePeer::LinePeer()
{
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { readLines(); });
}

LinePeer::~LinePeer()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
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

bool LinePeer::start(const QString& script, const QStringList& arguments, QString* error)
{
    const QString peers = QStringLiteral(ZOR_SOURCE_DIR "/tests/peers/");
    m_process.setStandardErrorFile(m_dir.filePath(QStringLiteral("stderr.txt")));
    m_process.start(QStringLiteral("node"), QStringList{peers + script, QStringLiteral("--tls-dir"),
                                                        m_dir.filePath(QStringLiteral("tls")),
                                                        QStringLiteral("--exit-on-stdin-close")} +
                                                arguments);
    if (!m_process.waitForStarted(30000) ||
        !QTest::qWaitFor([this] { return !m_ready.isEmpty() || m_process.state() == QProcess::NotRunning; },
                         60000) ||
        m_ready.isEmpty())
    {
        QFile errors(m_dir.filePath(QStringLiteral("stderr.txt")));
        errors.open(QIODevice::ReadOnly);
        *error = script + QStringLiteral(" did not start: ") + QString::fromUtf8(errors.readAll());
        return false;
    }
    return true;
}

void LinePeer::readLines()
{
    while (m_process.canReadLine())
    {
        const QJsonObject line = QJsonDocument::fromJson(m_process.readLine()).object();
        if (line.contains(QStringLiteral("event")))
            m_events.append(line);
        else if (line.contains(QStringLiteral("ok")))
            m_answers.append(line);
        else if (m_ready.isEmpty() && line.contains(QStringLiteral("port")))
            m_ready = line;
    }
}

bool LinePeer::command(const QJsonObject& command)
{
    const qsizetype answered = m_answers.size();
    m_process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    return QTest::qWaitFor([&] { return m_answers.size() > answered; }, 30000) &&
           m_answers.last().value(QStringLiteral("ok")).toBool();
}

QList<QJsonObject> LinePeer::events(const QString& kind) const
{
    QList<QJsonObject> result;
    for (const QJsonObject& event : m_events)
        if (kind.isEmpty() || event.value(QStringLiteral("event")).toString() == kind)
            result.append(event);
    return result;
}

bool LinePeer::waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

QString writeBundle(const QString& folder, const QStringList& files)
{
    QByteArray bytes;
    for (const QString& name : files)
    {
        QFile file(name);
        if (file.open(QIODevice::ReadOnly))
            bytes += file.readAll() + '\n';
    }
    const QString path = QDir(folder).absoluteFilePath(QStringLiteral("bundle.pem"));
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    out.write(bytes);
    return path;
}

} // namespace ConnectTest
