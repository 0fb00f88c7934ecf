#include <Zor/IOWaitThread.h>

#include <Zor/MessengerPool.h>

#include <atomic>

namespace Zor
{

namespace
{
// Counts this creator's calls in the process, apart from the standard messengers' counter.
std::atomic<uint32_t> g_nIOWaitCount{0};
} // namespace

SyncObject* IOWaitThread::IOWaitCreate(const String& In_sName, MessengerPool* In_pPool, const Object&)
{
    const uint32_t number = ++g_nIOWaitCount;
    IOWaitThread* thread = new IOWaitThread(RelationParam(In_pPool, In_pPool, nullptr, nullptr),
                                            String::getFormatted("%s-%u", In_sName.c_str(), number), 0, 8);
    if (!thread->Begin())
    {
        // The tree's reference is the only one: this ends the object.
        thread->release();
        return nullptr;
    }
    return thread;
}

} // namespace Zor
