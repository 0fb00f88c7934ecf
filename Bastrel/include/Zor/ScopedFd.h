#pragma once

#include <unistd.h>

namespace Zor
{

// A file descriptor closed with its scope.
class ScopedFd
{
public:
    explicit ScopedFd(int In_nFd = -1) : m_nFd(In_nFd) {}
    ~ScopedFd() { reset(); }
    ScopedFd(const ScopedFd&) = delete;
    ScopedFd& operator=(const ScopedFd&) = delete;

    // The descriptor, -1 for none.
    int get() const { return m_nFd; }
    // Closes the one held and holds this one; false when the close failed.
    bool reset(int In_nFd = -1)
    {
        const bool closed = m_nFd < 0 || ::close(m_nFd) == 0;
        m_nFd = In_nFd;
        return closed;
    }
    // Gives the descriptor up without closing it.
    int release()
    {
        const int fd = m_nFd;
        m_nFd = -1;
        return fd;
    }

private:
    int m_nFd;
};

} // namespace Zor
