/*
 * Connects the program to systemd from two sides. Inside a running service, the thread reports its
 * life cycle over the notify socket: run() announces the start, reportReady() completes it,
 * reportStopping() and stop() report the end. From the command line, the static functions install,
 * remove, start, stop and query the unit by way of systemctl, and log the outcome. These share
 * serviceNames() and openService() for their checks and controlService() for waiting until a state
 * change is finished. Windows-style SERVICE_ constants are the common language, with stateOf()
 * translating systemd's words into them.
 */
#include <Zor/Vyr/ServiceControl.h>

#include <Zor/Vyr/Application.h>
#include <Zor/Vyr/CrashHandler.h>
#include <Zor/Vyr/LogMessage.h>

#include "FrameworkLog.h"
#include "SdNotify.h"
#include "Systemctl.h"
#include "SystemdUnit.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

namespace Zor::Vyr
{

// Points to the object constructed last and becomes null when that object is destroyed.
std::atomic<ServiceControl*> ServiceControl::m_instance{nullptr};

namespace
{

// The group of the data folder, shared with the desktop users of the configuration programs: a
// service installed for an account runs in it.
constexpr QLatin1String g_ServiceGroup("zor");

// Both times are in milliseconds: one second between two state queries and two minutes for a whole
// start or stop. They are atomic because setControlTiming() may change them while another thread
// waits.
std::atomic<int> g_pollInterval{1000};
std::atomic<int> g_controlTimeout{120000};

// The registered service name, its unit name and the program; false (logged) without a name.
struct ServiceNames
{
    QString service;
    QString unit;
};

bool serviceNames(ServiceNames& out, const char* failurePrefix)
{
    Application* application = Application::instance();
    out.service = application ? application->serviceName() : QString();
    // A missing Application and an empty service name end in the same message. After a true result
    // callers may rely on Application::instance() not being null.
    if (out.service.isEmpty())
    {
        frameworkLog(Zor::LOG_INFO, Zor::LOG_TYPE_ERROR) << failurePrefix << "no service name is registered";
        return false;
    }
    out.unit = SystemdUnit::unitName(out.service);
    return true;
}

// Opens the service: true when the service manager knows the unit. Logs as the Windows
// service manager look-up did.
bool openService(const ServiceNames& names, Systemctl::UnitState& state)
{
    frameworkLog(Zor::LOG_INFO, Zor::LOG_TYPE_INFO) << "Looking up service control manager";
    state = Systemctl::show(names.unit);
    QString error;
    // The load state means something only after a successful query, so both kinds of query failure
    // are sorted out before "not-found" is tested.
    if (state.query == Systemctl::UnitState::Query::Unreachable)
    {
        frameworkLog(Zor::LOG_INFO, Zor::LOG_TYPE_ERROR) << "Could not contact service control manager.";
        error = state.error;
    }
    else if (state.query == Systemctl::UnitState::Query::Failed)
        error = state.error;
    else if (state.loadState == QLatin1String("not-found"))
        error = QStringLiteral("the unit %1 is not installed").arg(names.unit);
    else
        return true;
    frameworkLog(Zor::LOG_INFO, Zor::LOG_TYPE_ERROR) << "Could not find service. error = " << error;
    return false;
}

QString describe(const Systemctl::UnitState& state)
{
    // Yields text such as "active/running", or the error text if the query failed and there are no
    // states to show.
    if (state.query != Systemctl::UnitState::Query::Ok)
        return state.error;
    return state.activeState + QLatin1Char('/') + state.subState;
}

// Runs "systemctl start|stop UNIT" and then asks for the state while it is the pending one,
// within the control time limit. Returns the final state; Out_Error says what went wrong.
uint32_t controlService(const QString& unit, const QString& verb, uint32_t pendingState, QString& Out_Error)
{
    // One deadline covers both the systemctl command and the polling after it, so a slow command
    // leaves less time for the wait. The calling thread is blocked meanwhile.
    const QDeadlineTimer deadline(g_controlTimeout.load());
    // With a root folder set, no start or stop command is sent and just the state is read.
    if (Systemctl::root().isEmpty())
    {
        // The lower limit of 1 keeps an expired deadline from passing zero as the time limit. The
        // cast cannot overflow, as the deadline was made from an int.
        const qint64 remaining = qMax<qint64>(1, deadline.remainingTime());
        const Systemctl::Result result = Systemctl::run({verb, unit}, static_cast<int>(remaining));
        // A failed command does not end the function: the unit may still reach the wanted state,
        // and that state decides. The error is kept for the case that it does not.
        if (!result.ok())
            Out_Error = result.errorText();
    }
    uint32_t state = ServiceControl::SERVICE_UNKNOWN;
    for (;;)
    {
        const Systemctl::UnitState unitState = Systemctl::show(unit);
        if (unitState.query != Systemctl::UnitState::Query::Ok)
        {
            if (Out_Error.isEmpty())
                Out_Error = unitState.error;
            // Gives back the last state that was seen, or SERVICE_UNKNOWN if the first query
            // already failed.
            return state;
        }
        state = ServiceControl::stateOf(unitState.activeState);
        // Whatever differs from the pending state ends the wait, also an unwanted one. For a
        // start, "activating" keeps the loop going, "active" returns SERVICE_RUNNING and "failed"
        // returns SERVICE_STOPPED. Out_Error is filled in each of these cases, so callers must
        // compare the state and not test the text.
        if (state != pendingState)
        {
            if (Out_Error.isEmpty())
                Out_Error = describe(unitState);
            return state;
        }
        if (deadline.hasExpired())
        {
            // This replaces an earlier command error, because the state the unit is stuck in now
            // tells more.
            Out_Error =
                QStringLiteral("still %1 after %2 ms").arg(describe(unitState)).arg(g_controlTimeout.load());
            return state;
        }
        // The last sleep is cut to the time left: with an interval of 1000 and 300 ms remaining it
        // sleeps 300 ms. At least 1 ms avoids a busy loop.
        QThread::msleep(static_cast<unsigned long>(
            qMin<qint64>(g_pollInterval.load(), qMax<qint64>(1, deadline.remainingTime()))));
    }
}

// Starts or stops the installed unit and waits until it reaches the wanted state.
bool changeServiceState(const QString& verb, uint32_t pendingState, uint32_t wantedState,
                        const char* doneWord)
{
    ServiceNames names;
    if (!serviceNames(names, "Could not find service. error = "))
        return false;
    Systemctl::UnitState state;
    if (!openService(names, state))
        return false;
    QString error;
    // Success depends on the final state alone, so starting a unit that already runs succeeds too.
    if (controlService(names.unit, verb, pendingState, error) != wantedState)
    {
        frameworkLog(Zor::LOG_INFO, Zor::LOG_TYPE_ERROR)
            << "The service could not be " << doneWord << ". error = " << error;
        return false;
    }
    frameworkLog(Zor::LOG_INFO, Zor::LOG_TYPE_INFO) << "The service is " << doneWord << ".";
    return true;
}

} // namespace

ServiceControl::ServiceControl() : QThread(nullptr)
{
    m_instance.store(this);
}

ServiceControl::~ServiceControl()
{
    // An object on which stop() was already called does not report the stopped state a second
    // time.
    if (!m_stopped.load())
        stop();
    ServiceControl* self = this;
    // Clears the pointer only if it still refers to this object; a newer instance stays
    // registered.
    m_instance.compare_exchange_strong(self, nullptr);
}

void ServiceControl::run()
{
    prepareThreadForCrashHandler();
    // systemd starts a Type=notify service with NOTIFY_SOCKET set; without it the program was
    // not started by the service manager.
    if (!SdNotify::available())
    {
        frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
            << "Couldn't start as service: " << SdNotify::problem()
            << "; systemd sets it when it starts the unit, and without -service the program runs in "
               "the console";
        // The application is told to quit with code 1, and run() returns without an event loop.
        // waitForStart() notices this through isFinished().
        if (Application* application = Application::instance())
            application->quitWithExitCode(1);
        return;
    }
    // Must come before exec(), which blocks until the loop ends; waitForStart() would otherwise
    // run into its time limit.
    doServiceStart();
    exec();
}

bool ServiceControl::waitForStart(int In_nTimeout)
{
    // Checks every 100 ms and gives up early once the thread has finished. A time limit of -1
    // waits without end. True means that the thread has announced the start, not that
    // reportReady() was called.
    const QDeadlineTimer deadline(In_nTimeout);
    while (!m_running.load() && !isFinished() && !deadline.hasExpired())
        QThread::msleep(100);
    return m_running.load();
}

void ServiceControl::stop()
{
    // The flag is set first, so that the destructor sees the stop as done. A failed notification
    // is logged in SetStatus() and changes nothing here.
    m_stopped.store(true);
    SetStatus(SERVICE_STOPPED, 0, 0);
}

void ServiceControl::doServiceStart()
{
    // Sends a status text only. For a Type=notify unit systemd keeps the state at "activating"
    // until READY=1 arrives, which reportReady() sends once the program can work.
    SetStatus(SERVICE_START_PENDING, 0, 0);
    m_stopped.store(false);
    m_running.store(true);
}

void ServiceControl::reportReady()
{
    SetStatus(SERVICE_RUNNING, 0, 0);
}

void ServiceControl::reportStopping()
{
    // The exchange lets one caller through, so STOPPING=1 goes out once even if several threads
    // report the stop. Before a start, or after an earlier report, nothing is sent.
    if (m_running.exchange(false))
        SetStatus(SERVICE_STOP_PENDING, 0, 0);
}

void ServiceControl::doServiceStop()
{
    // The stop is reported before quit(), so that systemd knows about it while the application is
    // still shutting down.
    reportStopping();
    if (Application* application = Application::instance())
        application->quit();
}

bool ServiceControl::SetStatus(uint32_t In_nState, uint32_t In_nExitCode, uint32_t In_nWaitHint)
{
    // The message follows the sd_notify format of one NAME=value per line. READY=1 and STOPPING=1
    // change the unit's state in systemd, while STATUS= is free text for display. In_nWaitHint has
    // no influence on it.
    QByteArray message;
    switch (In_nState)
    {
    case SERVICE_START_PENDING:
        message = "STATUS=Starting";
        break;
    case SERVICE_RUNNING:
        message = "READY=1\nSTATUS=Running";
        break;
    case SERVICE_STOP_PENDING:
        message = "STOPPING=1\nSTATUS=Stopping";
        break;
    case SERVICE_STOPPED:
        // Exit code 3 gives "STATUS=Stopped" and a second line "EXIT_STATUS=3"; code 0 leaves that
        // line out.
        message = In_nExitCode == 0 ? QByteArray("STATUS=Stopped")
                                    : "STATUS=Stopped\nEXIT_STATUS=" + QByteArray::number(In_nExitCode);
        break;
    default:
        message = "STATUS=" + stateName(In_nState).toLatin1();
        break;
    }
    if (SdNotify::notify(message))
        return true;
    // errno is copied at once, because building and writing the log record can overwrite it.
    const int error = errno;
    frameworkLog(Zor::LOG_INFO, Zor::LOG_TYPE_ERROR)
        << "SetServiceStatus failed state = " << In_nState << ", error= " << error;
    return false;
}

QString ServiceControl::stateName(uint32_t In_nState)
{
    switch (In_nState)
    {
    case SERVICE_STOPPED:
        return QStringLiteral("SERVICE_STOPPED");
    case SERVICE_START_PENDING:
        return QStringLiteral("SERVICE_START_PENDING");
    case SERVICE_STOP_PENDING:
        return QStringLiteral("SERVICE_STOP_PENDING");
    case SERVICE_RUNNING:
        return QStringLiteral("SERVICE_RUNNING");
    case SERVICE_CONTINUE_PENDING:
        return QStringLiteral("SERVICE_CONTINUE_PENDING");
    case SERVICE_PAUSE_PENDING:
        return QStringLiteral("SERVICE_PAUSE_PENDING");
    case SERVICE_PAUSED:
        return QStringLiteral("SERVICE_PAUSED");
    default:
        // The number is shown as eight hex digits: 255 becomes "UNKNOWN (0x000000FF)".
        return QString::asprintf("UNKNOWN (0x%08X)", In_nState);
    }
}

uint32_t ServiceControl::stateOf(const QString& In_ActiveState)
{
    // A unit that reloads or refreshes is still doing its work, so it counts as running and a wait
    // for the start ends there.
    if (In_ActiveState == QLatin1String("active") || In_ActiveState == QLatin1String("reloading") ||
        In_ActiveState == QLatin1String("refreshing"))
        return SERVICE_RUNNING;
    if (In_ActiveState == QLatin1String("activating"))
        return SERVICE_START_PENDING;
    if (In_ActiveState == QLatin1String("deactivating"))
        return SERVICE_STOP_PENDING;
    // A failed unit has no running process and counts as stopped; statusWords() keeps the two
    // apart.
    if (In_ActiveState == QLatin1String("inactive") || In_ActiveState == QLatin1String("failed"))
        return SERVICE_STOPPED;
    return SERVICE_UNKNOWN;
}

bool ServiceControl::isAutomaticService(const QString& In_ServiceName)
{
    // The installation's services that start with the machine and restart after a failure.
    static const QStringList automatic = {QStringLiteral("Zor Ferrow")};
    // The comparison is exact, including case and the blank in the name.
    return automatic.contains(In_ServiceName);
}

void ServiceControl::setControlTiming(int In_nPollInterval, int In_nTimeout)
{
    // Values below 1 are raised to 1. A wait in progress takes the new poll interval at its next
    // sleep, but keeps the deadline it began with.
    g_pollInterval.store(qMax(1, In_nPollInterval));
    g_controlTimeout.store(qMax(1, In_nTimeout));
}

bool ServiceControl::installService(const QString& account, const QString& password, bool interactive)
{
    ServiceNames names;
    if (!serviceNames(names, "Could not install service. error = "))
        return false;
    // Not null here, since serviceNames() has returned true.
    Application* application = Application::instance();

    if (interactive)
        frameworkLog(Zor::LOG_INFO, Zor::LOG_TYPE_WARNING)
            << "Services cannot interact with a desktop here; the service is installed as a normal service.";
    if (!password.isEmpty())
        frameworkLog(Zor::LOG_INFO, Zor::LOG_TYPE_WARNING)
            << "The password is not used: the service runs as the account without one.";

    QString error;
    // Failure ends the installation before a folder or unit file is created.
    if (!Application::createMachineIdIfMissing(&error))
    {
        frameworkLog(Zor::LOG_INFO, Zor::LOG_TYPE_ERROR) << "Could not install service. error = " << error;
        return false;
    }

    frameworkLog(Zor::LOG_INFO, Zor::LOG_TYPE_INFO) << "Looking up service control manager";
    const QString unitDirectory = Systemctl::unitDirectory();
    // mkpath() also succeeds for a folder that already exists, so write access needs a test of its
    // own.
    if (!QDir().mkpath(unitDirectory) || !QFileInfo(unitDirectory).isWritable())
    {
        frameworkLog(Zor::LOG_INFO, Zor::LOG_TYPE_ERROR) << "Could not contact service control manager.";
        frameworkLog(Zor::LOG_INFO, Zor::LOG_TYPE_ERROR)
            << "Could not install service. error = the folder " << unitDirectory << " is not writable";
        return false;
    }
    const QString unitPath = unitDirectory + QLatin1Char('/') + names.unit;
    // An existing unit file is left as it is and counts as success. A new account or description
    // takes effect only after uninstallService().
    if (QFileInfo::exists(unitPath))
    {
        frameworkLog(Zor::LOG_INFO, Zor::LOG_TYPE_WARNING) << "The service was already installed.";
        return true;
    }

    const bool automatic = isAutomaticService(names.service);
    QString moduleName = application->moduleName();
    // Four characters are the length of "Zor.": a module "Zor.Ferrow" gets the state and runtime
    // directory "zor/ferrow".
    if (moduleName.startsWith(QLatin1String("Zor.")))
        moduleName = moduleName.mid(4);
    SystemdUnit unit;
    unit.description =
        application->serviceDescription().isEmpty() ? names.service : application->serviceDescription();
    unit.program = application->moduleFileName();
    unit.arguments = {QStringLiteral("-service")};
    unit.user = account;
    // The shared group is set only together with an account; without one the unit receives neither
    // from here.
    if (!account.isEmpty())
        unit.group = g_ServiceGroup;
    // Blanks and empty entries are dropped: "a.service; b.service;;" gives two dependencies.
    for (const QString& dependency :
         application->serviceDependencies().split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!dependency.trimmed().isEmpty())
            unit.dependencies << dependency.trimmed();
    unit.restartOnFailure = automatic;
    unit.stateDirectory = QStringLiteral("zor/") + moduleName.toLower();
    unit.runtimeDirectory = unit.stateDirectory;
    const QByteArray text = unit.text(&error);
    // An empty text means that the unit could not be built; error then goes to the log and no file
    // is written.
    if (text.isEmpty())
    {
        frameworkLog(Zor::LOG_INFO, Zor::LOG_TYPE_ERROR) << "Could not install service. error = " << error;
        return false;
    }

    // QSaveFile writes to a temporary file and puts it in place at commit(), so systemd does not
    // find a half-written unit. The permissions are set before that step, and an earlier failure
    // leaves no file under the final name.
    QSaveFile file(unitPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                             QFileDevice::ReadOther) ||
        !file.commit())
    {
        frameworkLog(Zor::LOG_INFO, Zor::LOG_TYPE_ERROR)
            << "Could not install service. error = " << file.errorString();
        return false;
    }

    if (Systemctl::root().isEmpty())
    {
        // Without a running service manager the unit is read at the next boot.
        const Systemctl::Result reload = Systemctl::run({QStringLiteral("daemon-reload")});
        // An unreachable manager is accepted silently; other failures bring a warning, and the
        // installation goes on.
        if (!reload.ok() && !reload.managerUnreachable())
            frameworkLog(Zor::LOG_INFO, Zor::LOG_TYPE_WARNING)
                << "Could not reload the service manager; error = " << reload.errorText();
    }
    if (automatic)
    {
        frameworkLog(Zor::LOG_INFO, Zor::LOG_TYPE_INFO) << "Setting service failure actions";
        // Enabling makes the unit start with the machine; the restart after a failure was already
        // written into the unit text.
        const Systemctl::Result enable = Systemctl::run({QStringLiteral("enable"), names.unit});
        if (!enable.ok())
        {
            frameworkLog(Zor::LOG_INFO, Zor::LOG_TYPE_ERROR)
                << "Could not enable the service; error = " << enable.errorText();
            return false;
        }
    }
    frameworkLog(Zor::LOG_INFO, Zor::LOG_TYPE_INFO) << "The service is installed.";
    return true;
}

bool ServiceControl::uninstallService()
{
    ServiceNames names;
    if (!serviceNames(names, "Could not find service. error = "))
        return false;
    Systemctl::UnitState state;
    if (!openService(names, state))
        return false;
    QString error;
    // The unit is stopped first, as removing its file would not end a running process. Stopping
    // one that is already inactive gives SERVICE_STOPPED as well.
    const uint32_t result = controlService(names.unit, QStringLiteral("stop"), SERVICE_STOP_PENDING, error);
    if (result != SERVICE_STOPPED)
    {
        frameworkLog(Zor::LOG_INFO, Zor::LOG_TYPE_ERROR)
            << "The service could not be stopped. error = " << error;
        frameworkLog(Zor::LOG_INFO, Zor::LOG_TYPE_ERROR)
            << "The service could not be deleted. error = " << error;
        return false;
    }
    frameworkLog(Zor::LOG_INFO, Zor::LOG_TYPE_INFO) << "The service is stopped.";

    // Disabling comes before the file is removed, because systemctl reads from the unit file which
    // links it has to delete.
    const Systemctl::Result disable = Systemctl::run({QStringLiteral("disable"), names.unit});
    if (!disable.ok())
    {
        frameworkLog(Zor::LOG_INFO, Zor::LOG_TYPE_ERROR)
            << "The service could not be deleted. error = " << disable.errorText();
        return false;
    }
    const QString unitPath = Systemctl::unitDirectory() + QLatin1Char('/') + names.unit;
    QFile unitFile(unitPath);
    // A file that is already gone is no error; only a failed removal is.
    if (unitFile.exists() && !unitFile.remove())
    {
        frameworkLog(Zor::LOG_INFO, Zor::LOG_TYPE_ERROR)
            << "The service could not be deleted. error = " << unitFile.errorString();
        return false;
    }
    // The reload makes systemd forget the removed unit. Its result is not checked, as the file is
    // gone either way.
    if (Systemctl::root().isEmpty())
        Systemctl::run({QStringLiteral("daemon-reload")});
    frameworkLog(Zor::LOG_INFO, Zor::LOG_TYPE_INFO) << "The service is deleted.";
    return true;
}

bool ServiceControl::startService()
{
    return changeServiceState(QStringLiteral("start"), SERVICE_START_PENDING, SERVICE_RUNNING, "started");
}

bool ServiceControl::stopService()
{
    // SERVICE_STOPPED also covers "failed", so a service that ends with an error while stopping
    // still counts as stopped.
    return changeServiceState(QStringLiteral("stop"), SERVICE_STOP_PENDING, SERVICE_STOPPED, "stopped");
}

QString ServiceControl::statusWords(const QString& In_ActiveState)
{
    // Finer than stateOf(): "failed" and "inactive" get different words, and "reloading" becomes
    // "running (reloading)". Unlisted states keep systemd's word in brackets.
    if (In_ActiveState == QLatin1String("active"))
        return QStringLiteral("running");
    if (In_ActiveState == QLatin1String("reloading") || In_ActiveState == QLatin1String("refreshing"))
        return QStringLiteral("running (") + In_ActiveState + QLatin1Char(')');
    if (In_ActiveState == QLatin1String("activating"))
        return QStringLiteral("starting");
    if (In_ActiveState == QLatin1String("deactivating"))
        return QStringLiteral("stopping");
    if (In_ActiveState == QLatin1String("inactive"))
        return QStringLiteral("stopped");
    if (In_ActiveState == QLatin1String("failed"))
        return QStringLiteral("stopped after a failure");
    return QStringLiteral("unknown (") + In_ActiveState + QLatin1Char(')');
}

bool ServiceControl::statusService(int* Out_pExitCode)
{
    // Set before the checks, so each early return leaves a defined exit code. The pointer may be
    // null if the caller needs none.
    if (Out_pExitCode)
        *Out_pExitCode = s_nStatusUnknown;
    ServiceNames names;
    if (!serviceNames(names, "Could not find service. error = "))
        return false;
    Systemctl::UnitState state;
    if (!openService(names, state))
        return false;
    // Held in a variable so that the bytes outlive the constData() pointer; UTF-8 is what the "%s"
    // of LogMessage expects.
    const QByteArray words = statusWords(state.activeState).toUtf8();
    LogMessage(LogMessage::threadLogger(), Zor::String(), Zor::LOG_INFO, Zor::LOG_TYPE_INFO, "Status is '%s'",
               words.constData());
    frameworkLog(Zor::LOG_INFO, Zor::LOG_TYPE_INFO) << "Service manager state: " << describe(state);
    if (Out_pExitCode)
    {
        // The three-way result maps "active" to s_nStatusRunning and an unlisted state to
        // s_nStatusUnknown. Pending states such as "activating" count as not running, just like
        // stopped ones.
        const uint32_t known = stateOf(state.activeState);
        *Out_pExitCode = known == SERVICE_RUNNING   ? s_nStatusRunning
                         : known == SERVICE_UNKNOWN ? s_nStatusUnknown
                                                    : s_nStatusNotRunning;
    }
    // True means that the state could be read, not that the service runs; the exit code tells
    // that.
    return true;
}

} // namespace Zor::Vyr
