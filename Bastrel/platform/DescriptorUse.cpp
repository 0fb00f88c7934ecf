/*
 * Puts off closing a descriptor while calls on it are in flight, so that its number cannot be
 * reused underneath them. Constructing an object counts a use in a shared map, and release closes
 * at once when no use is counted, otherwise it only marks the entry. The destructor that drops the
 * last use then does the close. One recursive mutex guards the map and these closes.
 */
#include "DescriptorUse.h"

#include <unistd.h>

#include <cerrno>

#include <unordered_map>

namespace Zor
{

namespace
{
struct Entry
{
    int uses = 0;
    bool released = false;
    int companion = -1;
};

// Descriptors with calls in flight (and those released while they were); guarded by lock().
std::unordered_map<int, Entry>& entries()
{
    static auto* map = new std::unordered_map<int, Entry>();
    return *map;
}
} // namespace

std::recursive_mutex& DescriptorUse::lock()
{
    // Never destroyed: sockets closed by static destructors still take it.
    static auto* mutex = new std::recursive_mutex();
    return *mutex;
}

DescriptorUse::DescriptorUse(const std::atomic<int>& In_Handle)
{
    // Reading the handle and counting the use happen under one lock, so release cannot close the
    // number between the two steps.
    std::lock_guard<std::recursive_mutex> guard(lock());
    m_nFd = In_Handle.load(std::memory_order_acquire);
    if (m_nFd >= 0)
        ++entries()[m_nFd].uses;
}

DescriptorUse::~DescriptorUse()
{
    if (m_nFd < 0)
        return;
    int closeFd = -1;
    int closeCompanion = -1;
    {
        std::lock_guard<std::recursive_mutex> guard(lock());
        auto it = entries().find(m_nFd);
        if (it == entries().end())
            return;
        if (--it->second.uses == 0)
        {
            if (it->second.released)
            {
                closeFd = m_nFd;
                closeCompanion = it->second.companion;
            }
            entries().erase(it);
        }
        // Closed under the lock: the number must not come back before the entry is gone.
        if (closeFd >= 0)
        {
            const int saved = errno;
            ::close(closeFd);
            if (closeCompanion >= 0)
                ::close(closeCompanion);
            errno = saved;
        }
    }
}

int DescriptorUse::release(int In_nFd, int In_nCompanion)
{
    if (In_nFd < 0)
        return 0;
    std::lock_guard<std::recursive_mutex> guard(lock());
    auto it = entries().find(In_nFd);
    if (it != entries().end() && it->second.uses > 0)
    {
        // The last user closes both descriptors later, so 0 here means accepted, and an error from
        // that close is not reported.
        it->second.released = true;
        it->second.companion = In_nCompanion;
        return 0;
    }
    const int result = ::close(In_nFd);
    if (In_nCompanion >= 0)
    {
        const int saved = errno;
        ::close(In_nCompanion);
        errno = saved;
    }
    return result;
}

int DescriptorUse::uses(int In_nFd)
{
    std::lock_guard<std::recursive_mutex> guard(lock());
    auto it = entries().find(In_nFd);
    return it == entries().end() ? 0 : it->second.uses;
}

} // namespace Zor
