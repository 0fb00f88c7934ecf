#pragma once

#include <Zor/Vyr/CoreExport.h>

#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>

namespace Zor::Vyr
{

// Connects a program to the service manager (systemd) in two roles.
//
// As a running service: a thread that checks the notification socket systemd handed over
// (NOTIFY_SOCKET) and reports the service's states through it ("STATUS=", "READY=1",
// "STOPPING=1"). A stop or shutdown arrives as SIGTERM and reaches doServiceStop.
//
// As a console tool: the operations behind -install, -installInteractive, -uninstall,
// -start, -stop and -status, which write the program's unit file and run systemctl.
class ZOR_CORE_EXPORT ServiceControl : public QThread
{
    Q_OBJECT

public:
    // Service states in the numbering the program reports and names.
    enum State : uint32_t
    {
        SERVICE_UNKNOWN = 0,
        SERVICE_STOPPED = 1,
        SERVICE_START_PENDING = 2,
        SERVICE_STOP_PENDING = 3,
        SERVICE_RUNNING = 4,
        SERVICE_CONTINUE_PENDING = 5,
        SERVICE_PAUSE_PENDING = 6,
        SERVICE_PAUSED = 7
    };

    // The one object (no parent); not yet running, stopped.
    ServiceControl();
    // Reports the service stopped unless that was done; stops being the instance.
    ~ServiceControl() override;

    // The one object; null when there is none.
    static ServiceControl* instance() { return m_instance.load(); }

    // Waits, looking every 100 ms, until the service runs or this thread has ended, at most
    // In_nTimeout ms; true when the service runs.
    bool waitForStart(int In_nTimeout);
    // True from the start report until a stop arrives.
    bool serviceRunning() const { return m_running.load(); }
    // True before the start and again once the service was reported stopped.
    bool serviceStopped() const { return m_stopped.load(); }
    // Reports the service stopped (once).
    void stop();
    // The service started: reports it starting and marks it running.
    void doServiceStart();
    // Tells the service manager the program is ready (after the program's init).
    void reportReady();
    // The program is ending: reports stopping and marks the service not running (once).
    void reportStopping();
    // A stop or shutdown request: reports stopping, marks it not running and quits the program.
    void doServiceStop();
    // Sends the state to the service manager; false (and logged) when that fails.
    static bool SetStatus(uint32_t In_nState, uint32_t In_nExitCode, uint32_t In_nWaitHint);

    // Installs the program's own service for the account (empty: root). The password is never
    // stored or used; an interactive service is installed as a normal one.
    static bool installService(const QString& account, const QString& password, bool interactive);
    // Stops the service when it runs and removes it.
    static bool uninstallService();
    // Starts the installed service and waits for it to run.
    static bool startService();
    // Stops the service and waits for it to stop.
    static bool stopService();
    // Exit codes of a status query, as systemctl and LSB init scripts give them.
    static constexpr int s_nStatusRunning = 0;
    static constexpr int s_nStatusNotRunning = 3;
    static constexpr int s_nStatusUnknown = 4;
    // Logs the service's state in plain words ("Status is 'running'"); true when the service
    // manager could tell it. Out_pExitCode (when given): s_nStatusRunning while it runs,
    // s_nStatusNotRunning while it is stopped, failed, starting or stopping, s_nStatusUnknown
    // when it is not installed or its state cannot be read.
    static bool statusService(int* Out_pExitCode = nullptr);
    // The plain word of a systemd ActiveState ("running", "stopped", ...).
    static QString statusWords(const QString& In_ActiveState);

    // The name of a state ("SERVICE_RUNNING", ..., "UNKNOWN (0x%08X)").
    static QString stateName(uint32_t In_nState);
    // The state of a systemd ActiveState value.
    static uint32_t stateOf(const QString& In_ActiveState);
    // True for the service names that start automatically and restart after a failure.
    static bool isAutomaticService(const QString& In_ServiceName);
    // Sets how often a pending state is asked again and how long a start or stop may take in
    // all (milliseconds); defaults 1000 and 120000.
    static void setControlTiming(int In_nPollInterval, int In_nTimeout);

protected:
    // Checks the notification socket and runs until asked to quit.
    void run() override;

private:
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stopped{true};
    static std::atomic<ServiceControl*> m_instance;
};

} // namespace Zor::Vyr
