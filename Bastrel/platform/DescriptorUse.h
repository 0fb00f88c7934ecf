#pragma once

#include <atomic>
#include <mutex>

namespace Zor
{

// Keeps a descriptor open while calls use it. On Linux closing a descriptor does not wake a
// thread blocked on it, and its number can be handed to the next socket or file at once, which
// that thread's next call would then read or write. So a close from another thread first wakes
// the users (shutdown, a wake-up event) and the descriptor itself is closed only when the last
// call that took a use of it has returned.
class DescriptorUse
{
public:
    // Takes a use of the descriptor held in In_Handle (read under the lock); none when it is -1.
    explicit DescriptorUse(const std::atomic<int>& In_Handle);
    // Gives the use back; closes the descriptor when it was released meanwhile and this was the last use.
    ~DescriptorUse();
    DescriptorUse(const DescriptorUse&) = delete;
    DescriptorUse& operator=(const DescriptorUse&) = delete;

    // The descriptor; -1 when none was held.
    int fd() const { return m_nFd; }
    // True when a descriptor was held.
    explicit operator bool() const { return m_nFd >= 0; }

    // The library-wide lock under which every handle field changes (the socket lock).
    static std::recursive_mutex& lock();
    // Closes the descriptor and its companion (-1: none) now, or when the last use of it ends.
    // Answers close's result (0 when the close waits for a use to end); errno is set on -1.
    static int release(int In_nFd, int In_nCompanion = -1);
    // Number of calls that use the descriptor now.
    static int uses(int In_nFd);

private:
    int m_nFd;
};

} // namespace Zor
