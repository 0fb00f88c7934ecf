/*
 * Carries signals from handler context to an ordinary thread through a pipe. install sets up the
 * pipe and the handlers, onSignal writes one byte per signal, and takePending drains them. The
 * mutex guards the descriptors and the handler list among ordinary callers; the handler cannot
 * take it and reads only g_writeFd.
 */
#include "SignalPipe.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace Zor::Vyr
{
namespace
{

struct Installed
{
    int signal;
    struct sigaction previous;
};

// Written by install/restore in the main thread only; the handler reads just the descriptor.
volatile sig_atomic_t g_writeFd = -1;
int g_readFd = -1;
std::vector<Installed> g_installedHandlers;
std::mutex g_mutex;

extern "C" void onSignal(int In_nSignal)
{
    // The interrupted code may be about to look at errno, which the write below can change.
    const int savedErrno = errno;
    const int fd = g_writeFd;
    if (fd >= 0)
    {
        const unsigned char byte = static_cast<unsigned char>(In_nSignal);
        // A full pipe drops the byte: the signals already waiting have the same effect.
        [[maybe_unused]] ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

// The caller holds g_mutex. With nothing installed this changes nothing, so install can call it
// first.
void restoreLocked()
{
    for (const Installed& entry : g_installedHandlers)
        ::sigaction(entry.signal, &entry.previous, nullptr);
    g_installedHandlers.clear();
    const int writeFd = g_writeFd;
    // Cleared before the close, so a handler that starts after this finds -1 and not a closed
    // descriptor number.
    g_writeFd = -1;
    if (writeFd >= 0)
        ::close(writeFd);
    if (g_readFd >= 0)
        ::close(g_readFd);
    g_readFd = -1;
}

} // namespace

bool SignalPipe::install(const std::vector<int>& In_Signals)
{
    std::lock_guard<std::mutex> guard(g_mutex);
    restoreLocked();
    int fds[2];
    // Both ends are non-blocking: the handler must not wait on a full pipe, and takePending needs
    // the failing read to know that the pipe is empty.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    g_readFd = fds[0];
    g_writeFd = fds[1];
    for (int sig : In_Signals)
    {
        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        Installed entry{sig, {}};
        // Only signals whose handler was really set are recorded; one that sigaction refuses, such
        // as SIGKILL, is skipped.
        if (::sigaction(sig, &action, &entry.previous) == 0)
            g_installedHandlers.push_back(entry);
    }
    return true;
}

void SignalPipe::restore()
{
    std::lock_guard<std::mutex> guard(g_mutex);
    restoreLocked();
}

int SignalPipe::readDescriptor()
{
    std::lock_guard<std::mutex> guard(g_mutex);
    return g_readFd;
}

std::vector<int> SignalPipe::takePending()
{
    std::lock_guard<std::mutex> guard(g_mutex);
    std::vector<int> result;
    if (g_readFd < 0)
        return result;
    unsigned char buffer[64];
    for (;;)
    {
        const ssize_t got = ::read(g_readFd, buffer, sizeof buffer);
        if (got > 0)
        {
            result.insert(result.end(), buffer, buffer + got);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        break;
    }
    return result;
}

void SignalPipe::ignoreBrokenPipe()
{
    struct sigaction action = {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
}

} // namespace Zor::Vyr
