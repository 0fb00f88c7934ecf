#include "app/FerrowMain.h"

#include "SingleInstanceLock.h"
#include "app/Ferrow.h"
#include "common/EventDispatcher.h"

#include <Zor/Vyr/Application.h>
#include <Zor/Vyr/MachineIdException.h>

#include <QDebug>
#include <QDir>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace Zor::Vyr
{

const char* const s_instanceLockFileName = "Zor.Ferrow.instance.lock";

namespace
{

// The framework's main result as the process's exit code. A bad parameter, a one-shot action and
// a pid file held by another instance end with 0; a failed start-up or a run ended by an
// exception keep their code, so that systemd restarts the service.
int exitCodeOf(int mainResult)
{
    return mainResult == -1 || mainResult == 2 ? 0 : mainResult;
}

} // namespace

int ZorMain(int argc, char* argv[])
{
    // A peer that closes its end must not end the service.
    std::signal(SIGPIPE, SIG_IGN);
    useQtEventDispatcher();

    // Kept for the whole process: the lock ends with it, also when it is killed.
    static SingleInstanceLock instanceLock;
    const QString folder = Ferrow::dataFolder();
    QDir().mkpath(folder);
    const QString lockPath = QDir(folder).absoluteFilePath(QLatin1String(s_instanceLockFileName));
    switch (instanceLock.take(lockPath))
    {
    case SingleInstanceLock::Result::Taken:
        break;
    case SingleInstanceLock::Result::Held:
        qDebug() << "Can't start more than one instance of this service";
        return 0;
    case SingleInstanceLock::Result::Failed:
        qDebug().noquote() << "Can't open the instance lock file" << lockPath << ":"
                           << QString::fromLocal8Bit(std::strerror(instanceLock.lastError()));
        return 1;
    }

    Application::registerAppVersion(QStringLiteral("Zor Ferrow"), 80, 5, 0, QStringLiteral("Zor Ferrow"),
                                    QStringLiteral("Zor Ferrow"), QString());
    Application::prepare(false);
    int result;
    try
    {
        Ferrow application(argc, argv);
        result = application.main();
    }
    catch (const MachineIdException& exception)
    {
        // An installation without a machine id: say so instead of a crash report.
        std::fprintf(stderr, "%s\n", exception.what());
        result = 1;
    }
    Application::finish();
    return exitCodeOf(result);
}

} // namespace Zor::Vyr
