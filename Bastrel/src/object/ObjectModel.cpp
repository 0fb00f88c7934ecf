/*
 * Keeps the process-wide use count as one share per thread, so that counting threads do not write
 * to the same memory. A thread's first count creates its share and enters it in a registry; at
 * thread end the share is added to a common total and deleted. Reading the count adds that total
 * and the live shares under the registry's mutex.
 */
#include "object/ObjectModel.h"

#include <mutex>
#include <vector>

namespace Zor::ObjectModel
{

std::atomic<int> g_nSlowPath{0};
thread_local constinit ThreadShare* t_pShare __attribute__((tls_model("initial-exec"))) = nullptr;

RecursiveLock& globalLock()
{
    // Never destroyed: handles released during unload may still need it.
    static RecursiveLock* s_pLock = new RecursiveLock();
    return *s_pLock;
}

namespace
{

struct ShareRegistry
{
    std::mutex mutex;
    std::vector<ThreadShare*> live;
    int64_t finished = 0;
};

// Never destroyed, because threads may still end and count while static objects are being
// destroyed.
ShareRegistry& registry()
{
    static ShareRegistry* s_pRegistry = new ShareRegistry();
    return *s_pRegistry;
}

// Folds the thread's share into the registry when the thread ends.
struct ShareOwner
{
    ThreadShare* share = nullptr;
    ~ShareOwner();
};

// Kept outside ShareOwner because it is read after that destructor has run; it stops a late count
// from creating a share that nobody would fold in.
thread_local bool t_bShareFinished __attribute__((tls_model("initial-exec"))) = false;
thread_local ShareOwner t_ShareOwner;

ShareOwner::~ShareOwner()
{
    if (!share)
        return;
    ShareRegistry& reg = registry();
    std::lock_guard<std::mutex> guard(reg.mutex);
    reg.finished += share->value.load(std::memory_order_relaxed);
    for (auto it = reg.live.begin(); it != reg.live.end(); ++it)
    {
        if (*it == share)
        {
            reg.live.erase(it);
            break;
        }
    }
    delete share;
    share = nullptr;
    t_pShare = nullptr;
    t_bShareFinished = true;
}

ThreadShare* newThreadShare()
{
    if (t_bShareFinished)
        return nullptr;
    auto* share = new ThreadShare();
    {
        ShareRegistry& reg = registry();
        std::lock_guard<std::mutex> guard(reg.mutex);
        reg.live.push_back(share);
    }
    t_ShareOwner.share = share;
    t_pShare = share;
    return share;
}

} // namespace

void addGlobalUseCountSlow(int32_t In_nDelta)
{
    ThreadShare* share = t_pShare;
    if (!share)
        share = newThreadShare();
    if (share)
    {
        // Single writer: a plain load and store, no locked instruction.
        share->value.store(share->value.load(std::memory_order_relaxed) + In_nDelta,
                           std::memory_order_relaxed);
        return;
    }
    // The thread's share is gone already (destructors running at thread exit).
    ShareRegistry& reg = registry();
    std::lock_guard<std::mutex> guard(reg.mutex);
    reg.finished += In_nDelta;
}

int64_t rawGlobalUseCount()
{
    // The mutex makes each share count once, either as live or in finished. A share may be
    // negative, since a thread can release uses another one took: finished 1 with shares 5 and -2
    // gives 4.
    ShareRegistry& reg = registry();
    std::lock_guard<std::mutex> guard(reg.mutex);
    int64_t sum = reg.finished;
    for (const ThreadShare* share : reg.live)
        sum += share->value.load(std::memory_order_relaxed);
    return sum;
}

} // namespace Zor::ObjectModel
