#include <Zor/Vyr/Application.h>

#include <Zor/LogModule.h>
#include <Zor/LogObject.h>
#include <Zor/ObjectData.h>
#include <Zor/Vyr/CrashHandler.h>
#include <Zor/Vyr/Logging.h>
#include <Zor/Vyr/MachineIdException.h>
#include <Zor/Vyr/ServiceControl.h>
#include <Zor/Vyr/SetupConfigData.h>
#include <Zor/Vyr/SharedFiles.h>
#include <Zor/Vyr/StringConversion.h>

#include "FrameworkLog.h"
#include "MachineConfig.h"
#include "PidFile.h"
#include "ProgramFile.h"
#include "SignalPipe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSettings>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <pwd.h>
#include <unistd.h>

namespace Zor::Vyr
{

Zor::Uuid Application::s_MachineId;
Zor::Uuid Application::s_CallPoolId;

namespace
{

// How long run waits for the service control thread to report the service started.
constexpr int s_nServiceStartTimeout = 30000;
// How long run waits for the service control thread to end.
constexpr unsigned long s_nServiceStopTimeout = 10000;
// Exit code of a start-up that stops because a configured folder cannot be created.
constexpr int s_nFatalFolderExitCode = 1001;
// Exit code of a command line with a bad parameter or a failed one-shot action.
constexpr int s_nParameterErrorExitCode = 2;
// Exit code of a service start outside the service manager.
constexpr int s_nServiceStartExitCode = 1;

QMutex g_idMutex;

// The signals that end the program in order (SIGHUP stands in for the console's break).
const std::vector<int>& closingSignals()
{
    static const std::vector<int> closing = {SIGHUP, SIGTERM, SIGABRT, SIGINT};
    return closing;
}

QString accountName()
{
    const struct passwd* entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(::geteuid());
}

QString withoutZorPrefix(const QString& name)
{
    return name.startsWith(QLatin1String("Zor.")) ? name.mid(4) : name;
}

const char* closingSignalName(int signal)
{
    switch (signal)
    {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    case SIGABRT:
        return "SIGABRT";
    default:
        return nullptr;
    }
}

} // namespace

// ---- process-wide ----

void Application::prepare(bool trackObjects)
{
    // A machine without an id yet must still reach -install, which writes one; run needs it.
    try
    {
        const Zor::Uuid machineId = getMachineId();
        QMutexLocker lock(&g_idMutex);
        if (s_CallPoolId.isNull())
            s_CallPoolId = machineId;
    }
    catch (const MachineIdException&)
    {
    }
    Zor::ObjectData::storeGlobalUseCount(trackObjects);
}

void Application::finish()
{
    Zor::LogModule::LogFilePrepareStop();
    Zor::LogModule::Stop(static_cast<int>(0xF0000000u));
    Zor::LogObject::cleanUp();
    Zor::ObjectData::restoreGlobalUseCount();
    Zor::LogModule::Stop(-1);
    Zor::LogObject::cleanUp();
    removeCrashHandler();
}

Zor::Uuid Application::getMachineId()
{
    QMutexLocker lock(&g_idMutex);
    if (s_MachineId.isNull())
    {
        const Zor::Uuid id(toZorString(MachineConfig::value(QStringLiteral("Common/machineId")).trimmed()));
        // A file that is there but cannot be read reads as empty: name it and the reason.
        const QString unreadable = MachineConfig::readProblem();
        if (id.isNull() && !unreadable.isEmpty())
            throw MachineIdException(
                QStringLiteral("Failed to read MachineID: %1: %2. The account %3 must be able to read it "
                               "(for example: group zor and mode 0640).")
                    .arg(MachineConfig::filePath(), unreadable, accountName())
                    .toLocal8Bit());
        if (id.isNull())
            throw MachineIdException(
                QStringLiteral("Failed to read MachineID from registry: no valid UUID in key \"machineId\" "
                               "of group [Common] in %1. \"%2 -install\" writes one, or add the line "
                               "\"machineId=\" followed by a new UUID (uuidgen) under [Common].")
                    .arg(MachineConfig::filePath(), QCoreApplication::applicationName())
                    .toLocal8Bit());
        s_MachineId = id;
    }
    return s_MachineId;
}

Zor::Uuid Application::getCallPoolId()
{
    if (s_CallPoolId.isNull())
    {
        const Zor::Uuid machineId = getMachineId();
        QMutexLocker lock(&g_idMutex);
        if (s_CallPoolId.isNull())
            s_CallPoolId = machineId;
    }
    QMutexLocker lock(&g_idMutex);
    return s_CallPoolId;
}

void Application::setSimulatedMachineId(const Zor::Uuid& id)
{
    QMutexLocker lock(&g_idMutex);
    s_MachineId = id;
    s_CallPoolId = id;
}

bool Application::createMachineIdIfMissing(QString* error)
{
    const QString current = MachineConfig::value(QStringLiteral("Common/machineId"));
    if (!current.isNull())
    {
        if (!Zor::Uuid(toZorString(current.trimmed())).isNull())
            return true;
        // A value that is there but no identifier is left for the administrator to mend.
        if (error)
            *error = QStringLiteral("%1 holds an invalid machine id").arg(MachineConfig::filePath());
        return false;
    }
    const QString path = MachineConfig::filePath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
    {
        if (error)
            *error = QStringLiteral("the folder of %1 cannot be created").arg(path);
        return false;
    }
    QSettings file(path, QSettings::IniFormat);
    file.setValue(QStringLiteral("Common/machineId"), fromZorString(Zor::Uuid::createUuid().toString()));
    file.sync();
    if (file.status() != QSettings::NoError)
    {
        if (error)
            *error = QStringLiteral("%1 cannot be written").arg(path);
        return false;
    }
    frameworkLog(Zor::LOG_INFO, Zor::LOG_TYPE_INFO) << "Created a machine id in " << path;
    return true;
}

// ---- running ----

int Application::main()
{
    // Qt's own message handler comes back on every way out, exceptions included.
    struct MessageHandlerGuard
    {
        ~MessageHandlerGuard() { Logging::Uninstall(); }
    } messageHandlerGuard;
    // A command line with a word no option takes (a mistyped option, "/?", a word after a
    // complete option) or a value that cannot work must neither start the program as if it had
    // not been given nor let a command run: it is named before anything else, and nothing is done.
    const QString commandLineProblem = commandLineError();
    if (!commandLineProblem.isEmpty())
    {
        std::fprintf(stderr, "%s\n", commandLineProblem.toLocal8Bit().constData());
        std::fflush(stderr);
        return s_nParameterErrorExitCode;
    }
    m_fatalFolder.clear();
    m_pidFileName = m_moduleName + QLatin1String(".pid");
    setSettingsFileName(m_moduleName + QLatin1String(".ini"));
    setupConfig();
    m_commandExitCode = -1;
    // A run that only answers a question (help, version) or talks to the service manager creates
    // nothing: no folder, no settings file, and no warning about the installation's files.
    const bool query = isQuery() || isServiceCommand();

    QString logFileBase;
    if (!m_loggingPath.isEmpty())
        logFileBase = QDir(m_loggingPath).absoluteFilePath(m_moduleName);
    else if (!setupConfig()->logDirPath().isEmpty())
    {
        m_loggingPath = QDir(setupConfig()->logDirPath()).absoluteFilePath(withoutZorPrefix(m_moduleName));
        if (!query && !createConfiguredPath(m_loggingPath))
            m_fatalFolder = m_loggingPath;
        logFileBase = QDir(m_loggingPath).absoluteFilePath(m_moduleName);
    }
    else
        logFileBase = m_moduleName;

    if (!QCoreApplication::arguments().contains(QLatin1String("-service")))
        ProgramFile::setConsoleTitle(serviceName() + QLatin1String(" Console"));

    Zor::LogModule::Start(Zor::LogModule::SINK_CONSOLE | Zor::LogModule::SINK_DEBUGGER |
                              Zor::LogModule::SINK_FILE,
                          QFile::encodeName(logFileBase).constData(), serviceName().toUtf8().constData(),
                          serviceDescription().toUtf8().constData());
    Zor::LogModule::LogFileUserdata(QStringLiteral("%1 %2 with pid %3")
                                        .arg(serviceName(), moduleVersionString(), m_pidText)
                                        .toUtf8()
                                        .constData());
    // The log file is written only once the pid file is ours.
    Zor::LogModule::Enable(Zor::LogModule::SINK_FILE, false);
    // A run that will only print the help (asked for, or after a word no parameter takes) keeps
    // the console for the help alone.
    if (endsInHelp())
        Zor::LogModule::Enable(Zor::LogModule::SINK_CONSOLE, false);
    Zor::LogModule::SetGlobalInfoSeverity(Zor::LOG_INFO);
    Zor::LogModule::SetInfoSeverity(Zor::LogModule::SINK_CONSOLE | Zor::LogModule::SINK_DEBUGGER |
                                        Zor::LogModule::SINK_FILE,
                                    Zor::LOG_INFO);

    // A configured folder that cannot be made stops the start-up (the first message may have
    // come before the logging service ran, so it is logged again).
    auto stopForFatalFolder = [this]()
    {
        frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
            << "Fatal error: Configured path " << QDir::toNativeSeparators(m_fatalFolder)
            << " does not exist and could not be created";
        return s_nFatalFolderExitCode;
    };
    if (!m_fatalFolder.isEmpty())
        return stopForFatalFolder();

    if (!query && isHistoryLogging())
    {
        const QString historyPath =
            QDir(m_loggingPath.isEmpty() ? QDir::currentPath() : m_loggingPath).absolutePath();
        Zor::LogModule::LogFileHistoryPath(toZorString(historyPath).c_str());
        Zor::LogModule::LogFileMode(1);
        Zor::LogModule::LogFileDeleteMode(0);
    }

    if (!query)
    {
        QMutexLocker lock(&s_settingsLock);
        setupConfig();
        s_setupConfig->initAfterLogCreation();
    }
    Logging::Install();
    frameworkLog(Zor::LOG_TRACE, Zor::LOG_TYPE_A) << "Set LogDirectory: " << logFileBase;

    try
    {
        if (!query)
            setWorkingDirectory(defaultWorkingDirectory());
    }
    catch (const std::exception& exception)
    {
        frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
            << "Error while setting default working directory: " << exception.what();
    }
    if (!m_fatalFolder.isEmpty())
        return stopForFatalFolder();

    Parameter::ProcessState state = assignArguments();
    if (state == Parameter::Unknown)
        state = Parameter::Continue;
    // Deciding the data folders writes their default into the settings file.
    if (!query)
        initDataPaths();

    int result;
    if (state == Parameter::Continue)
    {
        const bool serviceMode = m_coreApplication && m_coreApplication->property("pService").toBool();
        applyLogLevels(serviceMode);
        result = run(serviceMode);
    }
    else
    {
        Zor::LogModule::Enable(Zor::LogModule::SINK_CONSOLE, false);
        // A command may have asked for its own code (-status: the service's state; a failed
        // service command: 1); a bad parameter value ends with 2.
        if (state == Parameter::Done)
            result = m_commandExitCode >= 0 ? m_commandExitCode : 0;
        else
            result = m_commandExitCode > 0 ? m_commandExitCode : s_nParameterErrorExitCode;
    }
    return result;
}

void Application::applyLogLevels(bool serviceMode)
{
    const QString group = QStringLiteral("Loglevel/");
    const QVariant unset = QVariant(4294967295u);
    const bool threadIds = setting(group + QLatin1String("ThreadID"), false, true).toBool();
    const uint32_t nameSize =
        static_cast<uint32_t>(setting(group + QLatin1String("LoggerNameSize"), unset, true).toLongLong());
    const uint32_t nameDotted =
        static_cast<uint32_t>(setting(group + QLatin1String("LoggerNameDotted"), unset, true).toLongLong());
    const uint32_t nameSeparated = static_cast<uint32_t>(
        setting(group + QLatin1String("LoggerNameSeparated"), unset, true).toLongLong());

    Zor::LogModule::SetGlobalInfoSeverity(getLogLevel(QStringLiteral("Global")));
    Zor::LogModule::SetInfoSeverity(Zor::LogModule::SINK_FILE, getLogLevel(QStringLiteral("LogFile")));
    if (setting(group + QLatin1String("LogFileEnableAsyncWriting"), true).toBool())
        Zor::LogModule::LogFileEnableAsyncWriting(
            setting(group + QLatin1String("LogFileAsyncBufferSize"), 10485760).toInt(), 1024);
    Zor::LogModule::LogFileFlush(setting(group + QLatin1String("LogFileFlush"), 1).toInt() != 0);
    Zor::LogModule::setLogWarning(setting(group + QLatin1String("LogFileWarning"), 100).toInt());
    Zor::LogModule::LogFileBufferSize(setting(group + QLatin1String("LogFileBufferSize"), 4096).toInt());
    if (serviceMode)
        Zor::LogModule::SetInfoSeverity(Zor::LogModule::SINK_CONSOLE | Zor::LogModule::SINK_DEBUGGER,
                                        Zor::LOG_DISABLED);
    else
    {
        Zor::LogModule::SetInfoSeverity(Zor::LogModule::SINK_CONSOLE, getLogLevel(QStringLiteral("Console")));
        Zor::LogModule::SetInfoSeverity(Zor::LogModule::SINK_DEBUGGER,
                                        getLogLevel(QStringLiteral("DebugWindow")));
    }

    if (threadIds)
        Zor::LogModule::EnableThreadID(true, true);
    if (nameSize != 0xFFFFFFFFu)
        Zor::LogModule::SetNameMinSize(static_cast<int>(nameSize));
    if (nameDotted != 0xFFFFFFFFu)
        Zor::LogModule::SetNameDotted(nameDotted != 0);
    if (nameSeparated != 0xFFFFFFFFu)
        Zor::LogModule::SetNameSeparated(nameSeparated != 0);
}

int Application::run(bool serviceMode)
{
    m_service.store(serviceMode);
    ServiceControl* serviceControl = new ServiceControl();
    std::unique_ptr<PidFile> pidFile;

    // Everything run set up is taken down in reverse on every way out, exceptions included.
    auto finishRun = [&]()
    {
        resetSignaling();
        if (pidFile && pidFile->isHeld() && !pidFile->remove())
            frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
                << "pid file '" << m_pidFileName << "' could not be removed.";
        if (m_service.load())
            serviceControl->stop();
        // Joined also when it has ended by itself: it may still be leaving its last Qt call.
        serviceControl->quit();
        if (!serviceControl->wait(s_nServiceStopTimeout))
        {
            // Never terminate a thread: leave the object to the end of the process instead.
            frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
                << "Terminating unresponsive ServiceControl thread";
            return;
        }
        delete serviceControl;
    };

    if (serviceMode)
    {
        serviceControl->start();
        if (!serviceControl->waitForStart(s_nServiceStartTimeout))
        {
            // Not started by the service manager: nothing to run for.
            m_service.store(false);
            finishRun();
            return s_nServiceStartExitCode;
        }
    }

    setSignaling();

    if (!m_allowMultipleInstances)
    {
        const QString path = QDir(defaultPIDFileDirectory()).absoluteFilePath(m_pidFileName);
        pidFile = std::make_unique<PidFile>();
        const PidFile::Result taken = pidFile->take(path, m_pidText);
        if (taken != PidFile::Result::Taken)
        {
            if (taken == PidFile::Result::Held && pidFile->heldPid() > 0)
                frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
                    << "service already started with pid file '" << m_pidFileName << "' and pid "
                    << pidFile->heldPid() << ".";
            else
            {
                frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
                    << "service can not start with pid file '" << m_pidFileName << "'";
                const QString refused = SharedFiles::refusal(path, pidFile->lastError());
                if (refused.isEmpty())
                    frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
                        << "pid file " << path << ": "
                        << QString::fromLocal8Bit(std::strerror(pidFile->lastError()));
                else
                    frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR) << refused;
            }
            finishRun();
            // Another instance holds it: as a refused second start. A file that cannot be taken
            // is a failed start-up, which systemd tries again.
            return taken == PidFile::Result::Held ? -1 : 1;
        }
    }

    frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO) << "service start with pid " << m_pidText << ".";
    frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO) << "current working directory: " << QDir::currentPath();
    Zor::LogModule::Enable(Zor::LogModule::SINK_FILE, true);

    int result;
    try
    {
        const QByteArray machineId = fromZorString(getMachineId().toString()).toUtf8();
        const QByteArray callPoolId = fromZorString(getCallPoolId().toString()).toUtf8();
        Zor::LogModule::_LOG(Zor::LOG_TYPE_INFO, __FILE__, __LINE__, Zor::LOG_ALWAYS, "MachineId:  %s",
                             machineId.constData());
        Zor::LogModule::_LOG(Zor::LOG_TYPE_INFO, __FILE__, __LINE__, Zor::LOG_ALWAYS, "CallPoolId: %s",
                             callPoolId.constData());
        init();
        if (m_service.load())
            serviceControl->reportReady();
        result = exec();
    }
    catch (const MachineIdException& exception)
    {
        // The entry routine says it on stderr; the log, which the configuration program shows,
        // gets the same line (the console has it once).
        Zor::LogModule::Enable(Zor::LogModule::SINK_CONSOLE, false);
        frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR) << exception.what();
        finishRun();
        throw;
    }
    catch (...)
    {
        finishRun();
        throw;
    }

    Zor::LogModule::SetGlobalInfoSeverity(Zor::LOG_INFO);
    Zor::LogModule::SetInfoSeverity(Zor::LogModule::SINK_CONSOLE | Zor::LogModule::SINK_DEBUGGER |
                                        Zor::LogModule::SINK_FILE,
                                    Zor::LOG_INFO);
    frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO) << "service end with pid " << m_pidText << ".";
    finishRun();
    return result;
}

int Application::exec()
{
    frameworkLog(Zor::LOG_TRACE, Zor::LOG_TYPE_A) << "Starting Qt main event loop now";
    return QCoreApplication::exec();
}

void Application::quit()
{
    m_quitting.store(true);
    QMetaObject::invokeMethod(QCoreApplication::instance(), "quit", Qt::QueuedConnection);
}

void Application::exit(int returnCode)
{
    QCoreApplication* core = QCoreApplication::instance();
    if (core && QThread::currentThread() != core->thread())
        QMetaObject::invokeMethod(
            core, [returnCode]() { QCoreApplication::exit(returnCode); }, Qt::QueuedConnection);
    else
        QCoreApplication::exit(returnCode);
}

void Application::quitWithExitCode(int exitCode)
{
    m_quitting.store(true);
    if (QCoreApplication* core = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            core, [exitCode]() { QCoreApplication::exit(exitCode); }, Qt::QueuedConnection);
}

// ---- what programs override ----

void Application::init() {}

void Application::close()
{
    stopKeyboardReader();
    {
        QMutexLocker lock(&s_settingsLock);
        writeDefaults(true);
    }
    releaseSetupConfig();
}

QString Application::defaultWorkingDirectory()
{
    const QString dataFolder = setupConfig()->dataDirPath();
    if (dataFolder.isEmpty())
        return m_modulePath;
    const QString folder = QDir(dataFolder).absoluteFilePath(withoutZorPrefix(m_moduleName));
    if (!createConfiguredPath(folder))
        m_fatalFolder = folder;
    return folder;
}

QString Application::defaultPIDFileDirectory()
{
    return m_modulePath;
}

bool Application::isHistoryLogging()
{
    return true;
}

void Application::doClose()
{
    // The service manager hears that the service is stopping before the program closes.
    if (m_service.load())
        if (ServiceControl* serviceControl = ServiceControl::instance())
            serviceControl->reportStopping();
    close();
}

// ---- signals ----

void Application::setSignaling()
{
    SignalPipe::ignoreBrokenPipe();
    if (!SignalPipe::install(closingSignals()))
    {
        frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR) << "Signal handlers could not be installed";
        return;
    }
    m_signalNotifier = new QSocketNotifier(SignalPipe::readDescriptor(), QSocketNotifier::Read, this);
    connect(m_signalNotifier, &QSocketNotifier::activated, this, &Application::onSignalPipe);
}

void Application::resetSignaling()
{
    delete m_signalNotifier;
    m_signalNotifier = nullptr;
    SignalPipe::restore();
}

void Application::onSignalPipe()
{
    for (int signal : SignalPipe::takePending())
        handleSignal(signal);
}

void Application::handleSignal(int signal)
{
    const char* name = closingSignalName(signal);
    if (!name)
        return;
    frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO) << "Closing by signal: " << name;
    ServiceControl* serviceControl = ServiceControl::instance();
    if (m_service.load() && serviceControl)
        serviceControl->doServiceStop();
    else
        quit();
}

} // namespace Zor::Vyr
