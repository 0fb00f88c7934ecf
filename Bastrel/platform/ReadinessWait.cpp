/*
 * Keeps an epoll interest list in step with what the caller wants and turns the returned events
 * into readiness bits. The order is beginRound, want for each descriptor, wait, then ready. A
 * descriptor's state sits in a slot indexed by its number, stamped with the round it belongs to,
 * so neither a new round nor a new wait has to clear the slots. Registered descriptors also form a
 * dense list, and each one's slot holds its position there.
 */
#include "ReadinessWait.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>

namespace Zor::Platform
{

namespace
{
// Errors and hang-ups need no bit here, as epoll reports them unasked. A want of 1 gives EPOLLIN |
// EPOLLRDHUP; 3 adds EPOLLOUT.
uint32_t kernelEvents(uint32_t In_nWant)
{
    uint32_t events = 0;
    if (In_nWant & ReadinessWait::Readable)
        events |= EPOLLIN | EPOLLRDHUP;
    if (In_nWant & ReadinessWait::Writable)
        events |= EPOLLOUT;
    return events;
}

// A peer that shuts down its sending side sets both Readable and HangUp, because a read then
// returns at once with remaining data or the end.
uint32_t readyBits(uint32_t In_nEvents)
{
    uint32_t bits = 0;
    if (In_nEvents & (EPOLLIN | EPOLLRDHUP | EPOLLPRI))
        bits |= ReadinessWait::Readable;
    if (In_nEvents & EPOLLOUT)
        bits |= ReadinessWait::Writable;
    if (In_nEvents & EPOLLERR)
        bits |= ReadinessWait::Error;
    if (In_nEvents & (EPOLLHUP | EPOLLRDHUP))
        bits |= ReadinessWait::HangUp;
    return bits;
}

bool control(int In_nEpoll, int In_nOp, int In_nFd, uint32_t In_nWant)
{
    epoll_event event{};
    event.events = kernelEvents(In_nWant);
    event.data.fd = In_nFd;
    return epoll_ctl(In_nEpoll, In_nOp, In_nFd, &event) == 0;
}
} // namespace

ReadinessWait::ReadinessWait() : m_nEpoll(epoll_create1(EPOLL_CLOEXEC)), m_nError(m_nEpoll < 0 ? errno : 0) {}

ReadinessWait::~ReadinessWait()
{
    if (m_nEpoll >= 0)
        ::close(m_nEpoll);
}

ReadinessWait::Slot& ReadinessWait::slot(int In_nFd)
{
    // Grows with 64 spare slots: descriptor 10 on an empty table makes 74. Growing moves the
    // slots, so no Slot reference may be kept across this call.
    if (static_cast<size_t>(In_nFd) >= m_Slots.size())
        m_Slots.resize(static_cast<size_t>(In_nFd) + 64);
    return m_Slots[static_cast<size_t>(In_nFd)];
}

void ReadinessWait::beginRound()
{
    ++m_nRound;
    m_Wanted.clear();
}

bool ReadinessWait::want(int In_nFd, uint32_t In_nEvents)
{
    if (In_nFd < 0)
        return false;
    Slot& entry = slot(In_nFd);
    // The first want of a round drops the bits of an older one; repeated wants add theirs, and the
    // descriptor enters m_Wanted once.
    if (entry.wantRound != m_nRound)
    {
        entry.wantRound = m_nRound;
        entry.want = 0;
        m_Wanted.push_back(In_nFd);
    }
    entry.want |= In_nEvents & (Readable | Writable);
    return true;
}

// Fills the gap with the last entry: removing index 0 from {5, 7, 9} leaves {9, 7}, and slot 9
// then records position 0.
void ReadinessWait::unregisterAt(size_t In_nIndex)
{
    const int fd = m_Registered[In_nIndex];
    Slot& entry = m_Slots[static_cast<size_t>(fd)];
    entry.registered = 0;
    entry.registeredAt = -1;
    const int last = m_Registered.back();
    m_Registered[In_nIndex] = last;
    m_Slots[static_cast<size_t>(last)].registeredAt = static_cast<int32_t>(In_nIndex);
    m_Registered.pop_back();
    if (last == fd)
        entry.registeredAt = -1;
}

void ReadinessWait::forget(int In_nFd)
{
    if (In_nFd < 0 || static_cast<size_t>(In_nFd) >= m_Slots.size())
        return;
    Slot& entry = m_Slots[static_cast<size_t>(In_nFd)];
    if (entry.registeredAt < 0)
        return;
    // The want of the current round stays, so a wait before the next beginRound registers the
    // descriptor again.
    const int saved = errno;
    epoll_event unused{};
    // A descriptor closed meanwhile has left the list on its own (ENOENT, EBADF).
    epoll_ctl(m_nEpoll, EPOLL_CTL_DEL, In_nFd, &unused);
    errno = saved;
    unregisterAt(static_cast<size_t>(entry.registeredAt));
}

int ReadinessWait::wait(int In_nMilliseconds)
{
    if (m_nEpoll < 0)
    {
        errno = m_nError ? m_nError : EBADF;
        return -1;
    }
    const int saved = errno;
    // Descriptors no longer wanted leave the kernel's list.
    for (size_t index = 0; index < m_Registered.size();)
    {
        const int fd = m_Registered[index];
        if (m_Slots[static_cast<size_t>(fd)].wantRound == m_nRound)
        {
            ++index;
            continue;
        }
        epoll_event unused{};
        epoll_ctl(m_nEpoll, EPOLL_CTL_DEL, fd, &unused);
        // The index stays put: the former last entry now sits here and is still unchecked.
        unregisterAt(index);
    }
    m_Refused.clear();
    for (const int fd : m_Wanted)
    {
        Slot& entry = m_Slots[static_cast<size_t>(fd)];
        if (entry.registeredAt >= 0)
        {
            if (entry.registered == entry.want)
                continue;
            // ENOENT means the kernel dropped the descriptor when it was closed and the number is
            // in use again, so it is added anew.
            if (control(m_nEpoll, EPOLL_CTL_MOD, fd, entry.want) ||
                (errno == ENOENT && control(m_nEpoll, EPOLL_CTL_ADD, fd, entry.want)))
            {
                entry.registered = entry.want;
                continue;
            }
            m_Refused.push_back(fd);
            continue;
        }
        if (control(m_nEpoll, EPOLL_CTL_ADD, fd, entry.want) ||
            (errno == EEXIST && control(m_nEpoll, EPOLL_CTL_MOD, fd, entry.want)))
        {
            entry.registered = entry.want;
            entry.registeredAt = static_cast<int32_t>(m_Registered.size());
            m_Registered.push_back(fd);
            continue;
        }
        m_Refused.push_back(fd);
    }
    errno = saved;
    ++m_nWaitRound;
    // One more than registered, as epoll_wait rejects a capacity of 0.
    const size_t capacity = m_Registered.size() + 1;
    if (m_Events.size() < capacity * sizeof(epoll_event))
        m_Events.resize(capacity * sizeof(epoll_event));
    auto* events = reinterpret_cast<epoll_event*>(m_Events.data());
    int count;
    // A refused descriptor already counts as ready, so the call then only polls. After a signal
    // only an unlimited wait restarts; a limited one ends like a time-out, since restarting would
    // grant the full time again.
    do
        count = epoll_wait(m_nEpoll, events, static_cast<int>(capacity),
                           m_Refused.empty() ? In_nMilliseconds : 0);
    while (count < 0 && errno == EINTR && In_nMilliseconds < 0);
    if (count < 0)
        return errno == EINTR ? 0 : -1;
    int ready = 0;
    for (int index = 0; index < count; ++index)
    {
        const int fd = events[index].data.fd;
        if (fd < 0 || static_cast<size_t>(fd) >= m_Slots.size())
            continue;
        Slot& entry = m_Slots[static_cast<size_t>(fd)];
        entry.ready = readyBits(events[index].events);
        entry.readyRound = m_nWaitRound;
        ++ready;
    }
    for (const int fd : m_Refused)
    {
        Slot& entry = m_Slots[static_cast<size_t>(fd)];
        entry.ready = Error | HangUp;
        entry.readyRound = m_nWaitRound;
        ++ready;
    }
    return ready;
}

uint32_t ReadinessWait::ready(int In_nFd) const
{
    if (In_nFd < 0 || static_cast<size_t>(In_nFd) >= m_Slots.size())
        return 0;
    const Slot& entry = m_Slots[static_cast<size_t>(In_nFd)];
    return entry.readyRound == m_nWaitRound ? entry.ready : 0;
}

} // namespace Zor::Platform
