#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Zor::Platform
{

// One wait over many descriptors (epoll, level-triggered). Each round the caller names the
// descriptors it wants and for what (beginRound, then want); wait brings the kernel's interest
// list in line with that round (only the changes cost a call) and waits. Any descriptor value
// from 0 up works. A descriptor that is closed while it is wanted must be forgotten first, or
// kept open until the round that no longer wants it: the kernel drops a closed descriptor on
// its own, and a new one under the same number would otherwise be taken as already registered.
class ReadinessWait
{
public:
    // Interest and readiness bits.
    static constexpr uint32_t Readable = 1;
    static constexpr uint32_t Writable = 2;
    static constexpr uint32_t Error = 4;
    static constexpr uint32_t HangUp = 8;

    // Makes the epoll instance; valid() tells whether that worked.
    ReadinessWait();
    // Closes the epoll instance.
    ~ReadinessWait();
    ReadinessWait(const ReadinessWait&) = delete;
    ReadinessWait& operator=(const ReadinessWait&) = delete;

    // True when the epoll instance exists.
    bool valid() const { return m_nEpoll >= 0; }
    // The errno of a failed creation, 0 otherwise.
    int creationError() const { return m_nError; }

    // Starts a new round: nothing is wanted.
    void beginRound();
    // Wants the descriptor for Readable and/or Writable in this round (errors and hang-ups are
    // always reported); false for a negative descriptor.
    bool want(int In_nFd, uint32_t In_nEvents);
    // Takes the descriptor out of the kernel's interest list now.
    void forget(int In_nFd);
    // Waits at most In_nMilliseconds (negative: without limit) until a wanted descriptor is
    // ready: the number of ready descriptors, 0 on time-out, -1 on failure (errno set). A
    // descriptor the kernel refuses to watch counts as ready with Error.
    int wait(int In_nMilliseconds);
    // The readiness bits the last wait found for the descriptor (0 when none).
    uint32_t ready(int In_nFd) const;

private:
    struct Slot
    {
        uint64_t wantRound = 0;
        uint64_t readyRound = 0;
        uint32_t want = 0;
        uint32_t registered = 0;
        uint32_t ready = 0;
        int32_t registeredAt = -1;
    };

    Slot& slot(int In_nFd);
    void unregisterAt(size_t In_nIndex);

    int m_nEpoll;
    int m_nError;
    uint64_t m_nRound = 1;
    uint64_t m_nWaitRound = 1;
    std::vector<Slot> m_Slots;
    std::vector<int> m_Wanted;
    std::vector<int> m_Registered;
    std::vector<int> m_Refused;
    std::vector<uint8_t> m_Events;
};

} // namespace Zor::Platform
