#include <Zor/Semaphore.h>

#include <chrono>

namespace Zor
{

Semaphore::Semaphore() = default;

Semaphore::~Semaphore()
{
    Close();
}

bool Semaphore::Lock()
{
    std::unique_lock<std::mutex> guard(m_Mutex);
    m_Signal.wait(guard, [this] { return m_bFree || m_bClosed; });
    if (m_bClosed)
        return false;
    m_bFree = false;
    return true;
}

bool Semaphore::Lock(uint32_t In_nMilliseconds)
{
    std::unique_lock<std::mutex> guard(m_Mutex);
    // steady_clock: a change of the wall clock neither shortens nor stretches the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(In_nMilliseconds);
    if (!m_Signal.wait_until(guard, deadline, [this] { return m_bFree || m_bClosed; }))
        return false;
    if (m_bClosed)
        return false;
    m_bFree = false;
    return true;
}

bool Semaphore::TryLock()
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    if (m_bClosed || !m_bFree)
        return false;
    m_bFree = false;
    return true;
}

// Both signal under the lock: a waiter that takes the semaphore may destroy it at once, and
// must not do so while this call still touches it.
bool Semaphore::Unlock()
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    if (m_bClosed || m_bFree)
        return false;
    m_bFree = true;
    m_Signal.notify_one();
    return true;
}

void Semaphore::Close()
{
    std::lock_guard<std::mutex> guard(m_Mutex);
    if (m_bClosed)
        return;
    m_bClosed = true;
    m_Signal.notify_all();
}

} // namespace Zor
