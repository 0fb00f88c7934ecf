/*
 * Wraps a non-blocking eventfd as a wake-up flag: each write adds one to the kernel's counter and
 * a single read returns it to zero, so several set() calls before one drain() merge into one
 * wake-up.
 */
#include "WakeupSignal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace Zor::Platform
{

WakeupSignal::WakeupSignal() : m_nFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), m_nError(m_nFd < 0 ? errno : 0)
{
}

WakeupSignal::~WakeupSignal()
{
    if (m_nFd >= 0)
        ::close(m_nFd);
}

bool WakeupSignal::set()
{
    if (m_nFd < 0)
        return false;
    const uint64_t one = 1;
    // Put back at the end, so a caller's own error code survives the call.
    const int saved = errno;
    ssize_t written;
    do
        written = ::write(m_nFd, &one, sizeof one);
    while (written < 0 && errno == EINTR);
    // EAGAIN means the counter is at its maximum: the signal is pending all the same.
    const bool pending = written == sizeof one || errno == EAGAIN;
    errno = saved;
    return pending;
}

void WakeupSignal::drain()
{
    if (m_nFd < 0)
        return;
    const int saved = errno;
    uint64_t value;
    ssize_t got;
    do
        got = ::read(m_nFd, &value, sizeof value);
    while (got < 0 && errno == EINTR);
    errno = saved;
}

} // namespace Zor::Platform
