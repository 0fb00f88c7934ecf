/*
 * Collects handles for one round of waiting, waits through ReadinessWait and tells which handles
 * are ready. The order is reset, the add calls, wait, then the queries with the indexes that the
 * add calls returned.
 */
#include <Zor/IOWait.h>

#include "PlatformClock.h"
#include "ReadinessWait.h"

#include <cerrno>

namespace Zor
{

using Platform::ReadinessWait;

IOWait::IOWait() : m_pWait(std::make_unique<ReadinessWait>()) {}

IOWait::~IOWait() = default;

bool IOWait::isValid() const
{
    return m_pWait->valid();
}

void IOWait::reset()
{
    m_Read = SetCount();
    m_Write = SetCount();
    m_Error = SetCount();
    m_pWait->beginRound();
}

// The limit counts additions, so a handle added twice uses two places. A refused handle gives the
// caller an invalid index, for which each query answers false.
bool IOWait::add(SetCount& In_Set, int In_nHandle)
{
    if (In_nHandle < 0 || In_Set.additions >= maxHandle())
        return false;
    ++In_Set.additions;
    ++In_Set.entries;
    if (In_nHandle > In_Set.largest)
        In_Set.largest = In_nHandle;
    return true;
}

IOWait::SignalIndexType IOWait::addRead(int In_nHandle)
{
    if (!add(m_Read, In_nHandle))
        return SignalIndexType();
    m_pWait->want(In_nHandle, ReadinessWait::Readable);
    return SignalIndexType(In_nHandle);
}

IOWait::SignalIndexType IOWait::addConnect(int In_nHandle)
{
    if (!add(m_Write, In_nHandle))
        return SignalIndexType();
    // Also counted in the error set, so that isErrorSignalled can report a failed connect.
    add(m_Error, In_nHandle);
    m_pWait->want(In_nHandle, ReadinessWait::Writable);
    return SignalIndexType(In_nHandle);
}

void IOWait::forget(int In_nHandle)
{
    m_pWait->forget(In_nHandle);
}

int IOWait::wait(long In_nMilliseconds)
{
    // With no handles this is a plain sleep; a negative time returns at once.
    if (m_Read.additions == 0 && m_Write.additions == 0 && m_Error.additions == 0)
    {
        if (In_nMilliseconds > 0)
            Platform::PlatformClock::sleep(static_cast<uint32_t>(In_nMilliseconds));
        return 0;
    }
    // A long can exceed an int: 3000000000 is cut to 2147483647, and negative values become -1.
    const int limit = In_nMilliseconds < 0
                          ? -1
                          : (In_nMilliseconds > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(In_nMilliseconds));
    return m_pWait->wait(limit);
}

// Errors and hang-ups count as readable, so the reader gets its turn and meets the failure when it
// reads.
bool IOWait::isReadSignalled(SignalIndexType In_Index) const
{
    return In_Index.isValid() && m_Read.additions > 0 &&
           (m_pWait->ready(In_Index.handle) &
            (ReadinessWait::Readable | ReadinessWait::Error | ReadinessWait::HangUp)) != 0;
}

bool IOWait::isConnectSignalled(SignalIndexType In_Index) const
{
    return In_Index.isValid() && m_Write.additions > 0 &&
           (m_pWait->ready(In_Index.handle) & ReadinessWait::Writable) != 0;
}

bool IOWait::isErrorSignalled(SignalIndexType In_Index) const
{
    return In_Index.isValid() && m_Error.additions > 0 &&
           (m_pWait->ready(In_Index.handle) & (ReadinessWait::Error | ReadinessWait::HangUp)) != 0;
}

} // namespace Zor
