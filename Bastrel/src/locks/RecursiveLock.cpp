#include <Zor/RecursiveLock.h>

namespace Zor
{

namespace
{
// Tries this often before blocking: the library holds its locks for short stretches only.
constexpr int SpinCount = 4000;

inline void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}
} // namespace

RecursiveLock::RecursiveLock() = default;

RecursiveLock::~RecursiveLock()
{
    if (!m_bClosed.load())
        Close();
}

bool RecursiveLock::Lock()
{
    if (m_bClosed.load(std::memory_order_acquire))
        return false;
    const std::thread::id self = std::this_thread::get_id();
    if (m_Owner.load(std::memory_order_relaxed) == self)
    {
        m_Mutex.lock();
        ++m_nDepth;
        return true;
    }
    bool taken = false;
    for (int i = 0; i < SpinCount && !taken; ++i)
    {
        // Spins on a read while another thread holds the lock: trying to take it on every turn
        // would keep moving its cache line away from the holder and slow it down.
        if (m_Owner.load(std::memory_order_relaxed) == std::thread::id())
            taken = m_Mutex.try_lock();
        if (!taken)
            cpuRelax();
    }
    if (!taken)
        m_Mutex.lock();
    if (m_bClosed.load(std::memory_order_acquire))
    {
        m_Mutex.unlock();
        return false;
    }
    m_Owner.store(self, std::memory_order_relaxed);
    m_nDepth = 1;
    return true;
}

bool RecursiveLock::TryLock()
{
    if (m_bClosed.load(std::memory_order_acquire))
        return false;
    if (!m_Mutex.try_lock())
        return false;
    if (m_bClosed.load(std::memory_order_acquire))
    {
        m_Mutex.unlock();
        return false;
    }
    m_Owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    ++m_nDepth;
    return true;
}

bool RecursiveLock::Unlock()
{
    if (m_bClosed.load(std::memory_order_acquire))
        return true;
    if (m_Owner.load(std::memory_order_relaxed) != std::this_thread::get_id())
        return false;
    if (--m_nDepth == 0)
        m_Owner.store(std::thread::id(), std::memory_order_relaxed);
    m_Mutex.unlock();
    return true;
}

void RecursiveLock::Close()
{
    m_bClosed.store(true, std::memory_order_release);
    if (m_Owner.load(std::memory_order_relaxed) != std::this_thread::get_id())
        return;
    while (m_nDepth > 0)
    {
        if (--m_nDepth == 0)
            m_Owner.store(std::thread::id(), std::memory_order_relaxed);
        m_Mutex.unlock();
    }
}

bool RecursiveLock::isHeldByCurrentThread() const
{
    return m_Owner.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

} // namespace Zor
