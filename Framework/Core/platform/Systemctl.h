#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>

namespace Zor::Vyr
{

// Runs systemctl (through QProcess with an argument list, never a shell) for the service
// control operations, and answers the unit's state.
//
// Environment:
//   ZOR_SYSTEMD_ROOT  an offline root folder: units go to ROOT/etc/systemd/system, systemctl
//                     runs with --root=ROOT, and since nothing runs under an offline root the
//                     unit's state is read from its file (loaded and inactive, or not-found).
//   ZOR_SYSTEMCTL     (builds with ZOR_TESTING only) the program run in place of systemctl.
class Systemctl
{
public:
    // What one run of the program gave.
    struct Result
    {
        bool started = false;   // the program could be started
        bool timedOut = false;  // killed at the time limit
        bool cancelled = false; // killed because the caller cancelled the run
        int exitCode = -1;      // its exit code when it ended normally
        QByteArray output;      // its standard output
        QByteArray errorOutput; // its standard error
        // True when it ran to the end with exit code 0.
        bool ok() const { return started && !timedOut && exitCode == 0; }
        // A one-line description of a failure for log lines.
        QString errorText() const;
        // True when systemctl says it cannot reach the service manager.
        bool managerUnreachable() const;
    };

    // A unit's state as `systemctl show -p LoadState,ActiveState,SubState` gives it.
    struct UnitState
    {
        // How the query went.
        enum class Query
        {
            Ok,          // the three values below are filled
            Unreachable, // the service manager cannot be reached (not booted with systemd, no bus)
            Failed       // systemctl failed otherwise
        };
        Query query = Query::Failed;
        QString loadState;
        QString activeState;
        QString subState;
        QString error;
    };

    // Time limit of one systemctl run, in milliseconds.
    static constexpr int s_nRunTimeout = 60000;

    // The program to run: ZOR_SYSTEMCTL in testing builds when set, else systemctl from PATH.
    static QString program();
    // The offline root (ZOR_SYSTEMD_ROOT), empty when none.
    static QString root();
    // The folder that receives unit files.
    static QString unitDirectory();
    // Runs the program with --root=ROOT (when set) and the arguments, within the time limit.
    // When In_pCancel becomes true (set by another thread) the program is killed at once.
    static Result run(const QStringList& In_Arguments, int In_nTimeout = s_nRunTimeout,
                      const std::atomic_bool* In_pCancel = nullptr);
    // The state of the unit, the query limited to In_nTimeout ms and cancelled as run is.
    static UnitState show(const QString& In_Unit, int In_nTimeout = s_nRunTimeout,
                          const std::atomic_bool* In_pCancel = nullptr);
};

} // namespace Zor::Vyr
