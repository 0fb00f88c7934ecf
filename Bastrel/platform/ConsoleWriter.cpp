/*
 * Writes one log line, an optional prefix followed by its data, to a descriptor without letting a
 * slow reader hold the caller for long. Regular files go through a plain gathering write, while
 * everything else is polled for room and fed in small chunks against a deadline. The stalled flag
 * carries over from one line to the next, so after a timeout later lines try once without waiting
 * until one gets through completely.
 */
#include "ConsoleWriter.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <ctime>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

namespace Zor
{

namespace
{
long long monotonicMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

enum class Room
{
    Ready,
    Timeout,
    Broken
};

// Waits until the descriptor takes data, at most until the deadline.
Room waitWritable(int In_nFd, long long In_nDeadline)
{
    for (;;)
    {
        // Recomputed each round, so a poll interrupted by a signal waits only for the remainder.
        // Once the deadline has passed, poll still runs with timeout 0 and can report room, which
        // is how a stalled stream recovers.
        const long long left = In_nDeadline - monotonicMs();
        pollfd pfd = {In_nFd, POLLOUT, 0};
        const int rc = poll(&pfd, 1, left > 0 ? static_cast<int>(left) : 0);
        if (rc > 0)
            return (pfd.revents & (POLLERR | POLLNVAL | POLLHUP)) ? Room::Broken : Room::Ready;
        if (rc == 0)
            return Room::Timeout;
        if (errno != EINTR)
            return Room::Broken;
    }
}

// Blocks SIGPIPE on this thread while a pipe is written, and swallows one raised by the write.
class SigPipeGuard
{
public:
    SigPipeGuard()
    {
        sigemptyset(&m_Set);
        sigaddset(&m_Set, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        m_bWasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &m_Set, &m_Old);
    }
    ~SigPipeGuard()
    {
        // A SIGPIPE that was already pending before the write belongs to someone else and stays
        // pending. Ours must be taken before the old mask returns, or unblocking would deliver it.
        if (m_bRaised && !m_bWasPending)
        {
            const timespec zero = {0, 0};
            while (sigtimedwait(&m_Set, nullptr, &zero) < 0 && errno == EINTR)
            {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_Old, nullptr);
    }
    void raised() { m_bRaised = true; }

private:
    sigset_t m_Set;
    sigset_t m_Old;
    bool m_bWasPending = false;
    bool m_bRaised = false;
};
} // namespace

const char* ConsoleWriter::attributeSequence(int In_nAttribute)
{
    // Each sequence begins with a reset, so attributes of earlier text do not carry over; 7 falls
    // to the default, the terminal's own colour.
    switch (In_nAttribute)
    {
    case 1:
        return "\033[0;34m";
    case 4:
        return "\033[0;31m";
    case 6:
        return "\033[0;33m";
    case 8:
        return "\033[0;90m";
    case 9:
        return "\033[0;94m";
    case 12:
        return "\033[0;91m";
    case 15:
        return "\033[0;97m";
    default:
        return "\033[0m";
    }
}

// The terminal test is made once here, whereas write examines the descriptor's type on every call.
ConsoleWriter::ConsoleWriter(int In_nFd) : m_nFd(In_nFd), m_bTerminal(isatty(In_nFd) == 1) {}

bool ConsoleWriter::write(const char* In_pPrefix, size_t In_nPrefixLength, const char* In_pData,
                          size_t In_nLength)
{
    struct stat st;
    if (fstat(m_nFd, &st) != 0)
        return false; // closed

    iovec parts[2] = {{const_cast<char*>(In_pPrefix), In_nPrefixLength},
                      {const_cast<char*>(In_pData), In_nLength}};
    int first = In_nPrefixLength ? 0 : 1;

    if (S_ISREG(st.st_mode))
    {
        // Files take data without waiting.
        while (first < 2)
        {
            const ssize_t done = writev(m_nFd, parts + first, 2 - first);
            if (done < 0)
            {
                if (errno == EINTR)
                    continue;
                return false;
            }
            size_t left = static_cast<size_t>(done);
            // Skips the parts written in full, then moves into the partial one. With a prefix of
            // 10 and data of 50 bytes, a write of 25 leaves 15 after the prefix, so the data
            // resumes at byte 15 with 35 to go.
            while (first < 2 && left >= parts[first].iov_len)
                left -= parts[first++].iov_len;
            if (first < 2)
            {
                parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + left;
                parts[first].iov_len -= left;
            }
        }
        return true;
    }

    // Pipes, sockets and terminals: wait for room, write what cannot block, give up in time.
    const bool isSocket = S_ISSOCK(st.st_mode);
    const bool isPipe = S_ISFIFO(st.st_mode);
    std::optional<SigPipeGuard> guard;
    if (isPipe)
        guard.emplace();
    const long long start = monotonicMs();
    const long long lineDeadline = start + s_nLineLimitMs;
    long long deadline = start + (m_bStalled ? 0 : s_nWaitLimitMs);
    while (first < 2)
    {
        const Room room = waitWritable(m_nFd, deadline);
        if (room != Room::Ready)
        {
            // A reader that takes nothing makes the next lines give up at once.
            m_bStalled = room == Room::Timeout;
            return false;
        }
        // A stream with room never blocks on this much.
        const size_t chunk = parts[first].iov_len < PIPE_BUF ? parts[first].iov_len : PIPE_BUF;
        ssize_t done;
        if (isSocket)
            done = send(m_nFd, parts[first].iov_base, chunk, MSG_NOSIGNAL | MSG_DONTWAIT);
        else
            done = ::write(m_nFd, parts[first].iov_base, chunk);
        if (done < 0)
        {
            // Goes back to poll with the deadline unchanged, so retries cannot stretch the wait.
            if (errno == EINTR || errno == EAGAIN)
                continue;
            if (errno == EPIPE && guard)
                guard->raised();
            return false;
        }
        parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + done;
        parts[first].iov_len -= static_cast<size_t>(done);
        if (parts[first].iov_len == 0)
            ++first;
        // Progress: the reader is alive, so the limit counts from here, up to the line's limit.
        deadline = monotonicMs() + s_nWaitLimitMs;
        // For a line started at 5000 ms, progress at 5950 would allow waiting until 6050; the
        // line's limit cuts that to 6000.
        if (deadline > lineDeadline)
            deadline = lineDeadline;
    }
    m_bStalled = false;
    return true;
}

} // namespace Zor
