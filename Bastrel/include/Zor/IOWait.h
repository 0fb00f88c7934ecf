#pragma once

#include <cstdint>
#include <memory>

namespace Zor
{

namespace Platform
{
class ReadinessWait;
}

// One readiness wait over up to 1024 sockets: for reading, for connect completion and for
// errors. Each round starts with reset, adds the handles and waits; the queries then tell which
// handle is ready for what. Any descriptor from 0 up is accepted.
class IOWait
{
public:
    // Where a handle was added in the current round; -1 when nothing was added.
    struct SignalIndexType
    {
        // The socket handle, -1 when nothing was added.
        int32_t handle;
        // Nothing added.
        SignalIndexType() : handle(-1) {}
        // The handle.
        explicit SignalIndexType(int32_t In_nHandle) : handle(In_nHandle) {}
        // True when a handle was added.
        bool isValid() const { return handle != -1; }
    };

    // Makes the wait; its sets are empty.
    IOWait();
    // Frees the wait.
    ~IOWait();
    IOWait(const IOWait&) = delete;
    IOWait& operator=(const IOWait&) = delete;

    // Most additions per set and round: 1024.
    static int maxHandle() { return 1024; }

    // True when the system's wait could be made.
    bool isValid() const;
    // Empties the three sets.
    void reset();
    // Adds the handle to the read set; refused (-1) for a negative handle or a full set.
    SignalIndexType addRead(int In_nHandle);
    // Adds the handle to the write (connect completion) and error sets; refused (-1) when the
    // write set refuses it.
    SignalIndexType addConnect(int In_nHandle);
    // Takes the handle out of the system's wait at once (before its socket is closed).
    void forget(int In_nHandle);
    // Waits at most In_nMilliseconds (negative: without limit): the number of ready handles, 0
    // on time-out, -1 on failure. With nothing added it sleeps the time and answers 0 (at once
    // without a limit, as nothing could end that wait).
    int wait(long In_nMilliseconds);
    // After wait: the handle is ready for reading (data, end of stream or an error).
    bool isReadSignalled(SignalIndexType In_Index) const;
    // After wait: the connect of the handle completed.
    bool isConnectSignalled(SignalIndexType In_Index) const;
    // After wait: the handle of a connect has an error or was hung up.
    bool isErrorSignalled(SignalIndexType In_Index) const;

private:
    // The additions of one set in the current round.
    struct SetCount
    {
        uint32_t entries = 0;
        int32_t additions = 0;
        int32_t largest = -1;
    };
    bool add(SetCount& In_Set, int In_nHandle);

    SetCount m_Read;
    SetCount m_Write;
    SetCount m_Error;
    std::unique_ptr<Platform::ReadinessWait> m_pWait;
};

} // namespace Zor
