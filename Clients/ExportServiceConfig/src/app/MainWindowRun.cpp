#include "app/MainWindowRun.h"

#include "WaitCloseRelay.h"

#include "config/GuiSettings.h"
#include "connect/BackgroundWork.h"
#include "connect/WebServiceCall.h"
#include "window/FerrowConfigGUI.h"

#include <QApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace Zor::Vyr
{

namespace
{

constexpr int s_EndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Written before the handlers are installed, read by them only.
volatile sig_atomic_t g_endingSignalFd = -1;

extern "C" void onEndingSignal(int signal)
{
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    // A full pipe drops the byte: one waiting has the same effect.
    [[maybe_unused]] const ssize_t written = ::write(g_endingSignalFd, &byte, 1);
    // The orderly end has its limit; the handler is gone already (SA_RESETHAND), so a second
    // signal ends the program at once.
    ::alarm(MainWindowRun::s_nSignalEndLimitSeconds);
    errno = savedErrno;
}

// SIGTERM, SIGINT and SIGHUP as bytes on a pipe that the GUI thread reads (the handler does
// nothing else); while it lives.
class EndingSignals
{
public:
    EndingSignals()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        m_readFd = fds[0];
        m_writeFd = fds[1];
        g_endingSignalFd = m_writeFd;
        for (int i = 0; i < int(std::size(s_EndingSignals)); ++i)
        {
            struct sigaction action = {};
            action.sa_handler = onEndingSignal;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART | SA_RESETHAND;
            m_installed[i] = ::sigaction(s_EndingSignals[i], &action, &m_previous[i]) == 0;
        }
        m_notifier = std::make_unique<QSocketNotifier>(m_readFd, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                         [this] { onSignal(); });
    }

    ~EndingSignals()
    {
        for (int i = 0; i < int(std::size(s_EndingSignals)); ++i)
            if (m_installed[i])
                ::sigaction(s_EndingSignals[i], &m_previous[i], nullptr);
        m_notifier.reset();
        g_endingSignalFd = -1;
        if (m_writeFd >= 0)
            ::close(m_writeFd);
        if (m_readFd >= 0)
            ::close(m_readFd);
    }

    EndingSignals(const EndingSignals&) = delete;
    EndingSignals& operator=(const EndingSignals&) = delete;

    // The signal that came, 0 while none did.
    int received() const { return m_received; }

private:
    void onSignal()
    {
        unsigned char byte = 0;
        while (::read(m_readFd, &byte, 1) == 1)
            if (m_received == 0)
                m_received = byte;
        if (m_received == 0)
            return;
        m_notifier->setEnabled(false);
        // Every wait ends with its work, every dialog's exec returns, and every event loop ends,
        // also one that runs before the main loop (the login's).
        cancelEveryWait(nullptr);
        rejectModalDialogs(nullptr);
        QCoreApplication::exit(128 + m_received);
    }

    int m_readFd = -1;
    int m_writeFd = -1;
    bool m_installed[std::size(s_EndingSignals)] = {};
    struct sigaction m_previous[std::size(s_EndingSignals)] = {};
    std::unique_ptr<QSocketNotifier> m_notifier;
    int m_received = 0;
};

} // namespace

int MainWindowRun::runMainWindow()
{
    const EndingSignals ending;
    // A close pressed while a wait blocks the window is not lost.
    const WaitCloseRelay closeRelay;
    auto window = std::make_unique<FerrowConfigGUI>();
    int result = 0;
    // A signal during the login: the main loop does not start (it would forget that the
    // program is to end).
    if (ending.received() == 0)
    {
        window->show();
        result = QApplication::exec();
    }
    if (ending.received() != 0)
        result = 128 + ending.received();
    window.reset();
    finishProgram(result);
    return result;
}

void MainWindowRun::finishProgram(int result)
{
    if (WorkThreads::joinAll(WorkThreads::s_nEndLimitMs))
        return;
    std::fputs("Ending without waiting for a connection test that cannot be cut short\n", stderr);
    (void)writeGuiSettingsFile();
    std::fflush(nullptr);
    ::_exit(result);
}

} // namespace Zor::Vyr
