#include "dialogs/ShareTestProcess.h"

#include <Zor/Vyr/WriteAll.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDataStream>
#include <QFileInfo>
#include <QIODevice>
#include <QProcess>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <sys/prctl.h>
#include <unistd.h>
#include <utility>

namespace Zor::Vyr
{

const char* const ShareTestProcess::s_pChildArgument = "--share-test-child";

namespace
{

constexpr quint32 s_nShareRequestMagic = 0x5a534854; // "ZSHT"
constexpr quint32 s_nShareResultMagic = 0x5a534852;  // "ZSHR"
constexpr quint32 s_nShareTestVersion = 1;
// A request is a few names and a password: anything longer is no request of ours.
constexpr qsizetype s_nShareRequestLimit = 1024 * 1024;

QString shareChildProgram()
{
    // The very file this process runs, even when a newer one has been installed meanwhile: the
    // child must speak this program's request.
    const QString self = QStringLiteral("/proc/self/exe");
    return QFileInfo::exists(self) ? self : QCoreApplication::applicationFilePath();
}

QByteArray shareRequest(const ShareLogin& login, const QString& probePath)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << s_nShareRequestMagic << s_nShareTestVersion << qint64(::getpid()) << login.server << login.share
        << login.user << login.password << login.port << qint32(login.timeoutMs) << probePath;
    return bytes;
}

} // namespace

ShareTestProcess::ShareTestProcess(QObject* parent) : QObject(parent) {}

ShareTestProcess::~ShareTestProcess()
{
    cancel();
}

bool ShareTestProcess::start(const ShareLogin& login, const QString& probePath)
{
    if (m_process)
        return false;
    m_process = new QProcess(this);
    m_process->setProgram(shareChildProgram());
    m_process->setArguments({QLatin1String(s_pChildArgument)});
    // The SMB library's own messages go where the program's go: its standard error is its log.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(m_process, &QProcess::finished, this, &ShareTestProcess::onFinished);
    connect(m_process, &QProcess::errorOccurred, this,
            [this](QProcess::ProcessError error)
            {
                // The other errors end in finished.
                if (error == QProcess::FailedToStart)
                    onFinished();
            });
    m_process->start();
    // A process that could not start has reported that already.
    if (m_process)
    {
        m_process->write(shareRequest(login, probePath));
        m_process->closeWriteChannel();
    }
    return true;
}

void ShareTestProcess::cancel()
{
    QProcess* process = std::exchange(m_process, nullptr);
    if (!process)
        return;
    process->disconnect(this);
    process->kill();
    // Killed, it ends at once; it is reaped here so that nothing of it is left over.
    process->waitForFinished(5000);
    delete process;
}

void ShareTestProcess::onFinished()
{
    QProcess* process = std::exchange(m_process, nullptr);
    if (!process)
        return;
    process->disconnect(this);
    // This runs in one of its signals.
    process->deleteLater();
    bool passed = false;
    QString reason;
    const QByteArray answer = process->readAllStandardOutput();
    QDataStream in(answer);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    in >> magic >> passed >> reason;
    if (in.status() != QDataStream::Ok || magic != s_nShareResultMagic)
    {
        passed = false;
        if (process->error() == QProcess::FailedToStart)
            reason = QStringLiteral("the share test could not be started: %1").arg(process->errorString());
        else if (process->exitStatus() != QProcess::NormalExit)
            reason = QStringLiteral("the share test ended abnormally");
        else
            reason = QStringLiteral("the share test ended without a result (exit code %1)")
                         .arg(process->exitCode());
    }
    emit finished(passed, reason);
}

bool ShareTestProcess::isChildRequest(int argc, char** argv)
{
    return argc == 2 && argv[1] && std::strcmp(argv[1], s_pChildArgument) == 0;
}

void ShareTestProcess::runChild()
{
    // Ends with the program that started it, whatever ends that one.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A server that closes under a write must fail the write, not end the test.
    ::signal(SIGPIPE, SIG_IGN);
    QByteArray request;
    char buffer[4096];
    for (;;)
    {
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        request.append(buffer, got);
        if (request.size() > s_nShareRequestLimit)
            ::_exit(2);
    }
    QDataStream in(request);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    quint32 version = 0;
    qint64 parent = 0;
    ShareLogin login;
    qint32 timeoutMs = 0;
    QString probePath;
    in >> magic >> version >> parent >> login.server >> login.share >> login.user >> login.password >>
        login.port >> timeoutMs >> probePath;
    if (in.status() != QDataStream::Ok || magic != s_nShareRequestMagic || version != s_nShareTestVersion)
        ::_exit(2);
    // The program went before the death signal was armed: nobody waits for the result.
    if (qint64(::getppid()) != parent)
        ::_exit(3);
    login.timeoutMs = timeoutMs;

    // Listing proves the login; only a file written and removed again proves the right to write.
    QString reason;
    auto connector = std::make_unique<ShareConnector>(login);
    const bool passed = connector->connect(&reason) &&
                        connector->writeFile(probePath, QByteArray("test"), &reason) &&
                        connector->removeFile(probePath, &reason);
    // A server that has just answered gets its session ended in order; one that failed may not
    // answer any more, and its connection goes with the process.
    if (passed)
        connector.reset();
    QByteArray result;
    QDataStream out(&result, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << s_nShareResultMagic << passed << (passed ? QString() : reason);
    ::_exit(writeAll(STDOUT_FILENO, result.constData(), size_t(result.size())) ? 0 : 1);
}

} // namespace Zor::Vyr
