#pragma once

namespace Zor::Platform
{

// A wake-up channel between threads: one side sets it, the other waits for its descriptor to
// become readable and then empties it. An eventfd, so no other process can take part in it.
class WakeupSignal
{
public:
    // Makes the channel (non-blocking, close-on-exec); valid() tells whether that worked.
    WakeupSignal();
    // Closes the channel.
    ~WakeupSignal();
    WakeupSignal(const WakeupSignal&) = delete;
    WakeupSignal& operator=(const WakeupSignal&) = delete;

    // True when the channel exists.
    bool valid() const { return m_nFd >= 0; }
    // The errno of a failed creation, 0 otherwise.
    int creationError() const { return m_nError; }
    // The descriptor to wait on for reading; -1 without a channel.
    int fd() const { return m_nFd; }
    // Makes the descriptor readable; true when the signal is pending afterwards.
    bool set();
    // Empties the channel (a pending signal is consumed).
    void drain();

private:
    int m_nFd;
    int m_nError;
};

} // namespace Zor::Platform
