#include "app/FerrowMain.h"

#include "SingleInstanceLock.h"
#include "app/Ferrow.h"
#include "common/EventDispatcher.h"

#include <Zor/SharedFolder.h>
#include <Zor/Vyr/Application.h>
#include <Zor/Vyr/MachineIdException.h>
#include <Zor/Vyr/SharedFiles.h>

#include <QDebug>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zor::Vyr
{

const char* const s_instanceLockFileName = "Zor.Ferrow.instance.lock";

namespace
{

// The framework's main result as the process's exit code. A pid file held by another instance
// ends with 0, like a refused second start; everything else keeps its code: a one-shot command's
// (-status 0, 3 or 4, a failed service command 1), a bad parameter's 2, and a failed start-up's
// or an exception's, so that systemd restarts the service.
int exitCodeOf(int mainResult)
{
    return mainResult == -1 ? 0 : mainResult;
}

// Makes the folder with its missing parents (the last one closed to others until the service
// sets its group access); false with errno in error.
bool makeFolder(const QString& path, int* error)
{
    const QStringList parts = QDir::cleanPath(path).split(QLatin1Char('/'));
    QString prefix;
    for (qsizetype i = 0; i < parts.size(); ++i)
    {
        prefix += (i == 0 ? QString() : QStringLiteral("/")) + parts.at(i);
        if (prefix.isEmpty())
            continue;
        const QByteArray native = QFile::encodeName(prefix);
        const mode_t mode = i + 1 == parts.size() ? 0770 : 0777;
        if (::mkdir(native.constData(), mode) == 0)
            continue;
        const int failure = errno;
        struct stat info;
        if (failure == EEXIST && ::stat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode))
            continue;
        *error = failure == EEXIST ? ENOTDIR : failure;
        return false;
    }
    return true;
}

QString accountName()
{
    const struct passwd* entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(::geteuid());
}

// What an administrator does about a data folder the service cannot use.
QString dataFolderAdvice(const QString& folder, bool exists)
{
    return QStringLiteral("%1 (for example: sudo install -d -m 2770 -o zor -g zor %2), or set "
                          "ZOR_COMMON_APPDATA to a folder that the account %3 may write (the data "
                          "folder is then its subfolder ferrow).")
        .arg(exists ? QStringLiteral("Give the service's account write access to it")
                    : QStringLiteral("Create it for the service's account"),
             folder, accountName());
}

void reportDataFolderProblem(const QString& problem, const QString& advice)
{
    std::fprintf(stderr, "%s\n", problem.toLocal8Bit().constData());
    if (!advice.isEmpty())
        std::fprintf(stderr, "%s\n", advice.toLocal8Bit().constData());
    std::fflush(stderr);
}

// Gives the data folder (the working folder) its own group's rights, 2770, where this account
// owns it; one of another owner is left to it (the start says so later if it lacks them).
void shareDataFolder()
{
    const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat info;
    if (::fstat(fd, &info) == 0)
        (void)SharedFolder::giveGroupRights(fd, info.st_gid);
    ::close(fd);
}

// Makes the data folder, enters it and takes the single-instance lock in it. Returns -1 when
// the service may run, otherwise the exit code to end with.
int takeDataFolder(const QString& folder, SingleInstanceLock& instanceLock)
{
    int error = 0;
    if (!makeFolder(folder, &error))
    {
        reportDataFolderProblem(QStringLiteral("Cannot create the data folder %1: %2.")
                                    .arg(folder, QString::fromLocal8Bit(std::strerror(error))),
                                dataFolderAdvice(folder, false));
        return 1;
    }
    if (!QDir::setCurrent(folder))
    {
        reportDataFolderProblem(QStringLiteral("Cannot enter the data folder %1.").arg(folder),
                                dataFolderAdvice(folder, true));
        return 1;
    }
    // The folder is the group's before anything is made in it: the instance lock, the pid file
    // and the log of a first start get the group's rights like every later file.
    shareDataFolder();
    const QString lockPath = QDir(folder).absoluteFilePath(QLatin1String(s_instanceLockFileName));
    switch (instanceLock.take(lockPath))
    {
    case SingleInstanceLock::Result::Taken:
        return -1;
    case SingleInstanceLock::Result::Held:
        qDebug() << "Can't start more than one instance of this service";
        return 0;
    case SingleInstanceLock::Result::Failed:
        break;
    }
    const int failure = instanceLock.lastError();
    const QString refused = SharedFiles::refusal(lockPath, failure);
    if (!refused.isEmpty())
    {
        reportDataFolderProblem(refused, QString());
        return 1;
    }
    const QString problem = QStringLiteral("Can't open the instance lock file %1 : %2")
                                .arg(lockPath, QString::fromLocal8Bit(std::strerror(failure)));
    if (failure == EACCES || failure == EROFS || failure == EPERM)
        reportDataFolderProblem(QStringLiteral("Cannot write in the data folder %1. ").arg(folder) + problem,
                                dataFolderAdvice(folder, true));
    else
        reportDataFolderProblem(problem, QString());
    return 1;
}

} // namespace

int ZorMain(int argc, char* argv[])
{
    // A peer that closes its end must not end the service.
    std::signal(SIGPIPE, SIG_IGN);
    useQtEventDispatcher();

    Application::registerAppVersion(QStringLiteral("Zor Ferrow"), 80, 5, 0, QStringLiteral("Zor Ferrow"),
                                    QStringLiteral("Zor Ferrow"), QString());
    Application::prepare(false);
    int result;
    try
    {
        // Making the object touches no file: a run that only asks (help, version) creates
        // nothing, not even the data folder.
        Ferrow application(argc, argv);
        // Kept for the whole process: the lock ends with it, also when it is killed.
        static SingleInstanceLock instanceLock;
        // A service command (-status, -stop, ...) is most needed while the service runs: it
        // talks to the service manager and leaves the data folder and its lock alone. A command
        // line that cannot run (main names the reason) does not take the folder either.
        const bool touchesNothing = application.isQuery() || application.isServiceCommand() ||
                                    !application.commandLineError().isEmpty();
        result = touchesNothing ? -1 : takeDataFolder(application.workingFolder(), instanceLock);
        if (result < 0)
            result = exitCodeOf(application.main());
    }
    catch (const MachineIdException& exception)
    {
        // An installation without a machine id: say so instead of a crash report.
        std::fprintf(stderr, "%s\n", exception.what());
        result = 1;
    }
    Application::finish();
    return result;
}

} // namespace Zor::Vyr
