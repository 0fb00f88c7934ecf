#pragma once

#include <Zor/Vyr/ShareConnector.h>

#include <QObject>
#include <QString>

class QProcess;

namespace Zor::Vyr
{

// The live test of a share (log in, write a file and remove it again) in a child process of its
// own. The SMB library's calls cannot be interrupted and hold a process-wide lock: run beside the
// window, a test that was given up would still hold the lock and the program's end. In a child,
// Cancel ends the process, and with it the login and its connection, at once; nothing of it
// stays in this program, and a child whose program has ended is ended by the system.
//
// The child is this very program started with s_pChildArgument; the login (with its password)
// reaches it through a pipe, never its command line.
class ShareTestProcess : public QObject
{
    Q_OBJECT

public:
    // The word on the command line that makes the program a share test's child.
    static const char* const s_pChildArgument;

    explicit ShareTestProcess(QObject* parent = nullptr);
    // Ends a test still running.
    ~ShareTestProcess() override;

    // Starts the test of the login, with the file `probePath` (on the share) written and removed;
    // false when a test runs already. A process that cannot start reports `finished` at once,
    // possibly before this returns.
    bool start(const ShareLogin& login, const QString& probePath);
    // Ends the test in work: its process is ended, and `finished` does not come.
    void cancel();
    // True from start until `finished` or cancel.
    bool isRunning() const { return m_process != nullptr; }

    // True when the command line asks for a share test's child (its only word after the program).
    static bool isChildRequest(int argc, char** argv);
    // The child: reads the request from standard input, runs the test, writes the result to
    // standard output and ends the process (no destructor of the program runs).
    [[noreturn]] static void runChild();

signals:
    // The test has ended: passed, or the reason why not (the system's text, never the password).
    void finished(bool passed, const QString& reason);

private:
    void onFinished();

    QProcess* m_process = nullptr;
};

} // namespace Zor::Vyr
