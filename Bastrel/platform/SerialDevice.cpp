/*
 * Wraps the system calls for a serial port, mostly one call per method with the system's own
 * result and errno passed on. Callers reach the device through current(), which answers the object
 * given to install() or else one built-in instance. A descriptor from open() is non-blocking and
 * held exclusively until releaseExclusive().
 */
#include "SerialDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace Zor
{

namespace
{
SerialDevice& systemDevice()
{
    static SerialDevice device;
    return device;
}

std::atomic<SerialDevice*> g_pInstalled{nullptr};
} // namespace

SerialDevice::~SerialDevice() = default;

int SerialDevice::open(const char* In_pPath)
{
    // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the port from
    // becoming the controlling terminal.
    const int fd = ::open(In_pPath, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // The flock refuses every holder that asks for it, root included; TIOCEXCL then refuses
    // later opens by others (not by root). The flock comes first: the exclusive flag belongs to
    // the terminal, so a refused open must not touch it (clearing it would drop the holder's).
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        const int error = errno;
        ::close(fd);
        // A port in use is reported as EBUSY, the same errno that a terminal in exclusive mode
        // gives.
        errno = error == EWOULDBLOCK ? EBUSY : error;
        return -1;
    }
    if (::ioctl(fd, TIOCEXCL) != 0)
    {
        const int error = errno;
        ::flock(fd, LOCK_UN);
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

int SerialDevice::releaseExclusive(int In_nFd)
{
    // The flag is cleared while the lock is still held; the other way round, a new holder could
    // set its flag and lose it here. The descriptor stays open.
    const int result = ::ioctl(In_nFd, TIOCNXCL);
    ::flock(In_nFd, LOCK_UN);
    return result;
}

int SerialDevice::getAttributes(int In_nFd, termios& Out_Settings)
{
    return ::tcgetattr(In_nFd, &Out_Settings);
}

int SerialDevice::setAttributes(int In_nFd, const termios& In_Settings)
{
    return ::tcsetattr(In_nFd, TCSANOW, &In_Settings);
}

int SerialDevice::flush(int In_nFd, int In_nQueue)
{
    return ::tcflush(In_nFd, In_nQueue);
}

int SerialDevice::drain(int In_nFd)
{
    int result;
    do
        result = ::tcdrain(In_nFd);
    while (result != 0 && errno == EINTR);
    return result;
}

int SerialDevice::setModemLines(int In_nFd, int In_nLines, bool In_bOn)
{
    // Changes only the lines named in the mask; the others keep their state.
    return ::ioctl(In_nFd, In_bOn ? TIOCMBIS : TIOCMBIC, &In_nLines);
}

int SerialDevice::getModemLines(int In_nFd, int& Out_nLines)
{
    Out_nLines = 0;
    return ::ioctl(In_nFd, TIOCMGET, &Out_nLines);
}

int SerialDevice::setBreak(int In_nFd, bool In_bOn)
{
    return ::ioctl(In_nFd, In_bOn ? TIOCSBRK : TIOCCBRK);
}

int SerialDevice::bytesWaiting(int In_nFd, int& Out_nCount)
{
    Out_nCount = 0;
    return ::ioctl(In_nFd, FIONREAD, &Out_nCount);
}

int SerialDevice::wait(int In_nFd, short In_nEvents, int In_nWakeFd, int In_nMilliseconds,
                       short& Out_nRevents, bool& Out_bWoken)
{
    // Without a wake descriptor only the first entry is polled. The result counts both entries, so
    // 1 with Out_nRevents 0 means that only the wake descriptor was ready. A signal ends the wait
    // with -1 and EINTR.
    pollfd entries[2] = {{In_nFd, In_nEvents, 0}, {In_nWakeFd, POLLIN, 0}};
    const int result = ::poll(entries, In_nWakeFd >= 0 ? 2 : 1, In_nMilliseconds);
    Out_nRevents = result > 0 ? entries[0].revents : 0;
    Out_bWoken = result > 0 && In_nWakeFd >= 0 && (entries[1].revents & POLLIN) != 0;
    return result;
}

ssize_t SerialDevice::read(int In_nFd, void* Out_pBuffer, size_t In_nLength)
{
    return ::read(In_nFd, Out_pBuffer, In_nLength);
}

ssize_t SerialDevice::write(int In_nFd, const void* In_pData, size_t In_nLength)
{
    return ::write(In_nFd, In_pData, In_nLength);
}

SerialDevice& SerialDevice::current()
{
    SerialDevice* installed = g_pInstalled.load(std::memory_order_acquire);
    return installed ? *installed : systemDevice();
}

// Only the pointer is kept, so the device must outlive its use. Null brings back the built-in
// device; the answer is never null and can be installed again later.
SerialDevice* SerialDevice::install(SerialDevice* In_pDevice)
{
    SerialDevice* previous = g_pInstalled.exchange(In_pDevice, std::memory_order_acq_rel);
    return previous ? previous : &systemDevice();
}

} // namespace Zor
