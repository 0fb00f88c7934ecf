/*
 * Counts the uses of shared data, deletes an object when its last use goes, and can log or check
 * the counts. use() and release() run lock-free unless a trace flag is set; then they take the
 * global object lock and go through private_use() and private_release(). A negative count marks
 * static data, which is not counted. Calls of storeGlobalUseCount() and restoreGlobalUseCount()
 * form pairs around code that should give back each use it takes.
 */
#include <Zor/ObjectData.h>

#include <Zor/LockGuard.h>
#include <Zor/LogModule.h>
#include <Zor/String.h>
#include <Zor/StringData.h>

#include "object/ObjectModel.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Zor
{

using ObjectModel::addGlobalUseCount;
using ObjectModel::g_nSlowPath;
using ObjectModel::globalLock;

namespace
{

const char* const UnspecifiedName = "<unspecified>";

// State of the use-count check; changed under the global object lock.
std::atomic<int32_t> g_nCheckLevel{0};
int32_t g_nSavedUseCount = 0;
// The global use count is the raw sum minus this offset (a check starts it at 0).
int64_t g_nUseCountOffset = 0;
// Objects built during a tracked check and not yet deleted or passed to useStatic(); null
// otherwise. It holds plain addresses and so counts no uses.
std::set<const ObjectData*>* g_pTrackingSet = nullptr;
std::atomic<bool> g_bLogDataText{false};

// The caller holds the global object lock, under which the offset changes. A raw sum of 15 with an
// offset of 12 gives 3.
int32_t currentGlobalUseCount()
{
    return static_cast<int32_t>(ObjectModel::rawGlobalUseCount() - g_nUseCountOffset);
}

uintptr_t addressOf(const ObjectData* In_pData)
{
    return reinterpret_cast<uintptr_t>(In_pData);
}

// String data may hold passwords or keys: unless asked, logs show its length only.
bool maskText(const ObjectData& In_Data)
{
    return !g_bLogDataText.load(std::memory_order_relaxed) && In_Data.getType() == String::s_TypeClass;
}

// An object's name as a log line shows it. Builds no value object, so tracing never recurses.
class LogName
{
public:
    // The text is borrowed from the object's own name or from m_Masked, so it is valid only while
    // the object and this LogName both live.
    explicit LogName(const ObjectData& In_Data)
    {
        const char* name = In_Data.GetName();
        m_bHasName = name && strcmp(name, UnspecifiedName) != 0;
        m_pText = m_bHasName ? name : "";
        if (m_bHasName && maskText(In_Data))
        {
            snprintf(m_Masked, sizeof m_Masked, "<%u bytes>", static_cast<const StringData&>(In_Data).size());
            m_pText = m_Masked;
        }
    }
    bool hasName() const { return m_bHasName; }
    const char* text() const { return m_pText; }

private:
    bool m_bHasName;
    const char* m_pText;
    // The longest mask, "<4294967295 bytes>", takes 18 characters and the closing zero.
    char m_Masked[32];
};

String debugTextForLog(const ObjectData& In_Data)
{
    if (maskText(In_Data))
        return String::getFormatted("<%u bytes>", static_cast<const StringData&>(In_Data).size());
    String text;
    In_Data.toDebugString(text);
    return text;
}

// "<step> 0x.. of type '..': n" or its "with name" form; the caller holds the global object lock.
void traceCountChange(const char* In_pStep, const ObjectData& In_Data, int32_t In_nCount)
{
    LogName name(In_Data);
    if (name.hasName())
        LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_ALWAYS,
                        "UseCount in %s 0x%" PRIXPTR " of type '%s' with name '%s' : %d", In_pStep,
                        addressOf(&In_Data), In_Data.GetClassNameA(), name.text(), In_nCount);
    else
        LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_ALWAYS,
                        "UseCount in %s 0x%" PRIXPTR " of type '%s': %d", In_pStep, addressOf(&In_Data),
                        In_Data.GetClassNameA(), In_nCount);
}

void traceGlobal(const char* In_pFormat)
{
    LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_ALWAYS, In_pFormat, currentGlobalUseCount());
}

void logReleaseTooOften(const ObjectData* In_pData)
{
    LogModule::_LOG(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_ALWAYS, "release too often called on 0x%" PRIXPTR,
                    addressOf(In_pData));
}

// The flag is tested without the lock, so deletion stays lock-free while nothing is tracked. The
// pointer is tested under it, as a restore may come in between.
void untrack(const ObjectData* In_pData)
{
    if (!(g_nSlowPath.load() & ObjectModel::Tracking))
        return;
    LockGuard guard(globalLock());
    if (g_pTrackingSet)
        g_pTrackingSet->erase(In_pData);
}

} // namespace

// ---- construction and destruction ----

ObjectData::ObjectData(int32_t In_nUseCount)
{
    construct(In_nUseCount);
}

// The count is not copied: the new object starts with one use, whatever the source has. A copy of
// static data is thus an ordinary counted object.
ObjectData::ObjectData(const ObjectData&)
{
    construct(1);
}

// Adds a positive first count to the global sum; 0 or a negative one adds nothing. An object that
// starts uncounted still joins the tracking set, if there is one.
void ObjectData::construct(int32_t In_nUseCount)
{
    m_nUseCount.store(In_nUseCount, std::memory_order_relaxed);
    m_nCheckLevel = g_nCheckLevel.load(std::memory_order_relaxed);
    const bool counted = In_nUseCount > 0;
    const int slow = g_nSlowPath.load();
    if (slow == 0)
    {
        if (counted)
            addGlobalUseCount(In_nUseCount);
        return;
    }
    LockGuard guard(globalLock());
    if (g_pTrackingSet)
        g_pTrackingSet->insert(this);
    if (!counted)
        return;
    addGlobalUseCount(In_nUseCount);
    // Only the address is logged: the derived part is not built yet, so its type and name are not
    // available.
    if (slow & ObjectModel::TraceObjects)
        LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_ALWAYS,
                        "UseCount in ObjectData() of 0x%" PRIXPTR, addressOf(this));
    if (slow & ObjectModel::TraceGlobal)
        traceGlobal("Global UseCount in use() %d");
}

ObjectData::~ObjectData()
{
    const int slow = g_nSlowPath.load();
    if (slow == 0)
        return;
    LockGuard guard(globalLock());
    if ((slow & ObjectModel::TraceObjects) && m_nCheckLevel != g_nCheckLevel.load(std::memory_order_relaxed))
        LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_ALWAYS,
                        "delete of 0x%" PRIXPTR " not in store level", addressOf(this));
    if (g_pTrackingSet)
        g_pTrackingSet->erase(this);
}

// ---- counting ----

bool ObjectData::private_use(ObjectData* In_pData)
{
    // The caller holds the global object lock. The trace shows the new count: from 2, it logs 3.
    try
    {
        const int32_t count = In_pData->m_nUseCount.fetch_add(1, std::memory_order_relaxed) + 1;
        addGlobalUseCount(1);
        const int slow = g_nSlowPath.load(std::memory_order_relaxed);
        if (slow & ObjectModel::TraceObjects)
            traceCountChange("use()", *In_pData, count);
        if (slow & ObjectModel::TraceGlobal)
            traceGlobal("Global UseCount in use() %d");
        return true;
    }
    catch (...)
    {
        LogModule::_LOG(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_ALWAYS,
                        "use() of ObjectData 0x%" PRIXPTR " caused an error. last system error = %d",
                        addressOf(In_pData), errno);
        return false;
    }
}

bool ObjectData::private_release(ObjectData* In_pData)
{
    try
    {
        // When another thread changes the count first, the exchange loads the new value into count
        // and both tests run again. After success count still holds the old value: from 3, the
        // object gets 2 and the result is false. Only the step from 1 to 0 returns true, so just
        // one caller deletes.
        int32_t count = In_pData->m_nUseCount.load(std::memory_order_relaxed);
        do
        {
            if (count == 0)
            {
                logReleaseTooOften(In_pData);
                return false;
            }
            if (count < 0)
                return false;
        } while (!In_pData->m_nUseCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel,
                                                              std::memory_order_relaxed));
        addGlobalUseCount(-1);
        const int slow = g_nSlowPath.load(std::memory_order_relaxed);
        if (slow & ObjectModel::TraceObjects)
            traceCountChange("release()", *In_pData, count - 1);
        if (slow & ObjectModel::TraceGlobal)
            traceGlobal("Global UseCount in release() %d");
        return count == 1;
    }
    catch (...)
    {
        LogModule::_LOG(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_ALWAYS,
                        "release() of ObjectData 0x%" PRIXPTR " caused an error. last system error = %d",
                        addressOf(In_pData), errno);
        return false;
    }
}

void ObjectData::private_delete(ObjectData* In_pData)
{
    if (!In_pData)
        return;
    // Leave the tracking set before any destructor runs, so a report that holds the lock
    // never reads an object that is half destroyed.
    untrack(In_pData);
    delete In_pData;
}

bool ObjectData::use()
{
    if (m_nUseCount.load(std::memory_order_relaxed) < 0)
        return false;
    // Tracking alone does not lead to the lock here: the set changes when objects are built,
    // deleted or made static, not when they are counted.
    if (g_nSlowPath.load(std::memory_order_relaxed) & (ObjectModel::TraceGlobal | ObjectModel::TraceObjects))
    {
        LockGuard guard(globalLock());
        return private_use(this);
    }
    m_nUseCount.fetch_add(1, std::memory_order_relaxed);
    addGlobalUseCount(1);
    return true;
}

// False means the data is static. True does not tell whether the object still exists, so the
// caller must not touch it again without another use.
bool ObjectData::release()
{
    // Acquire: when this is the last use, what other holders wrote before their release is seen.
    int32_t count = m_nUseCount.load(std::memory_order_acquire);
    if (count < 0)
        return false;
    // The delete waits until the lock block below is left, so this call runs no destructor while
    // it holds the lock itself.
    bool reachedZero;
    if (g_nSlowPath.load(std::memory_order_relaxed) & (ObjectModel::TraceGlobal | ObjectModel::TraceObjects))
    {
        LockGuard guard(globalLock());
        reachedZero = private_release(this);
    }
    else if (count == 1)
    {
        // The only holder: no other thread can count a use now, so no locked instruction is needed.
        m_nUseCount.store(0, std::memory_order_relaxed);
        addGlobalUseCount(-1);
        reachedZero = true;
    }
    else
    {
        // Lock-free form of private_release: a count of 0 is reported and left alone.
        do
        {
            if (count == 0)
            {
                logReleaseTooOften(this);
                return true;
            }
            if (count < 0)
                return false;
        } while (!m_nUseCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel,
                                                    std::memory_order_relaxed));
        addGlobalUseCount(-1);
        // count is the value before this step. If 2 was read and another thread releases first,
        // the exchange fails and loads 1, the next turn stores 0, and this thread does the delete.
        reachedZero = count == 1;
    }
    if (reachedZero)
        private_delete(this);
    return true;
}

void ObjectData::secure_assign(ObjectData*& In_pTarget, ObjectData* const& In_pSource)
{
    // In_pSource is a reference and may lie inside the object released below, so its value is
    // copied first.
    ObjectData* source = In_pSource;
    if (source == In_pTarget)
        return;
    // The new use comes before the old release, because the old object may hold the source's only
    // use, as when a list handle moves to its next node.
    if (source)
        source->use();
    ObjectData* old = In_pTarget;
    In_pTarget = source;
    if (old)
        old->release();
}

void ObjectData::secure_release(ObjectData*& In_pTarget)
{
    // The target is cleared first, so code that runs during the release finds null here and not a
    // dying object.
    ObjectData* old = In_pTarget;
    In_pTarget = nullptr;
    if (old)
        old->release();
}

// Each object keeps its number of holders, so no count changes. Types are not checked: each handle
// must be able to hold the other's data.
void ObjectData::exchangeData(Object& In_First, Object& In_Second)
{
    std::swap(In_First.m_pData, In_Second.m_pData);
}

bool ObjectData::useStatic()
{
    // A negative count means static already, and it is kept, so a type's default data does not
    // change its mark.
    if (m_nUseCount.load() < 0)
        return true;
    LockGuard guard(globalLock());
    // Takes all uses out at once: with 2 holders the sum falls by 2. Their later releases find
    // static data and take nothing off a second time.
    const int32_t count = m_nUseCount.exchange(RequestedStaticUseCount);
    if (count > 0)
        addGlobalUseCount(-count);
    if (g_pTrackingSet)
        g_pTrackingSet->erase(this);
    const int slow = g_nSlowPath.load();
    if (slow & ObjectModel::TraceObjects)
    {
        LogName name(*this);
        if (name.hasName())
            LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_ALWAYS,
                            "useStatic() of type '%s' with name '%s'", GetClassNameA(), name.text());
        else
            LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_ALWAYS, "useStatic() of type '%s'",
                            GetClassNameA());
    }
    if (slow & ObjectModel::TraceGlobal)
        traceGlobal("Global UseCount in useStatic(): %d");
    return true;
}

bool ObjectData::releaseStatic()
{
    // Only data marked by useStatic() passes. Its holders are no longer counted and the delete
    // happens at once, so the caller must know that no handle still points to it.
    if (m_nUseCount.load() != RequestedStaticUseCount)
        return false;
    if (g_nSlowPath.load() & ObjectModel::TraceObjects)
    {
        LockGuard guard(globalLock());
        LogName name(*this);
        if (name.hasName())
            LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_ALWAYS,
                            "releaseStatic() of type '%s' with name '%s'", GetClassNameA(), name.text());
        else
            LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_ALWAYS, "releaseStatic() of type '%s'",
                            GetClassNameA());
    }
    try
    {
        m_nUseCount.store(0);
        private_delete(this);
        return true;
    }
    catch (...)
    {
        LogModule::_LOG(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_ALWAYS,
                        "deleting the 'static' ObjectData 0x%" PRIxPTR
                        " caused an error. last system error = %d",
                        addressOf(this), errno);
        return false;
    }
}

// ---- default slots ----

String ObjectData::toString() const
{
    return String();
}

bool ObjectData::fromString(const String&)
{
    return false;
}

bool ObjectData::isNullData() const
{
    return isNull();
}

const char* ObjectData::GetName() const
{
    return UnspecifiedName;
}

// The three byte-format defaults fit together: a length of 0, and a Write() and Read() that move
// nothing and report success.
uint32_t ObjectData::GetByteLength(ObjectsByteFormat*) const
{
    return 0;
}

bool ObjectData::Write(ObjectsByteFormat*) const
{
    return true;
}

bool ObjectData::Read(ObjectsByteFormat*)
{
    return true;
}

// ---- use-count check and tracing ----

void ObjectData::storeGlobalUseCount(bool In_bTrack)
{
    LockGuard guard(globalLock());
    // Checks may nest; only the outermost call saves. With a raw sum of 12 and no offset, it saves
    // 12 and sets the offset to 12, so the count reads 0. An inner call ignores In_bTrack.
    if (g_nCheckLevel.load() == 0)
    {
        const int32_t current = currentGlobalUseCount();
        LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_DEBUG, "Storing UseCount: %d", current);
        g_nSavedUseCount = current;
        g_nUseCountOffset = ObjectModel::rawGlobalUseCount();
        LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_DEBUG, "Global UseCount: %d", 0);
        if (In_bTrack && !g_pTrackingSet)
        {
            g_pTrackingSet = new std::set<const ObjectData*>();
            g_nSlowPath.fetch_or(ObjectModel::Tracking);
        }
    }
    g_nCheckLevel.fetch_add(1);
}

uint32_t ObjectData::restoreGlobalUseCount()
{
    // Plain texts: report lines must not count as uses when the saved count is put back.
    std::vector<std::string> report;
    int32_t restored = 0;
    {
        // Building String values below may ask for this lock again while tracking is on; it is
        // recursive, so that does not block.
        LockGuard guard(globalLock());
        if (g_nCheckLevel.load() == 0)
        {
            LogModule::_LOG(LOG_TYPE_WARNING, __FILE__, __LINE__, LOG_ALWAYS,
                            "restoreGlobalUseCount too often called");
            return 0;
        }
        // fetch_sub() returns the old level: from 2, an outer check is still open, so nothing is
        // put back yet.
        if (g_nCheckLevel.fetch_sub(1) - 1 > 0)
            return 0;
        const int32_t current = currentGlobalUseCount();
        LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_ALWAYS, "Global UseCount: %d", current);
        if (current != 0)
            LogModule::_LOG(LOG_TYPE_WARNING, __FILE__, __LINE__, LOG_ALWAYS,
                            "CHECK: Global UseCount should be 0");
        if (g_pTrackingSet)
        {
            // Snapshot under the lock: objects in it cannot be deleted meanwhile (deletion leaves
            // the set under this lock first); texts built here are not added to the snapshot.
            std::set<const ObjectData*> snapshot;
            snapshot.swap(*g_pTrackingSet);
            for (const ObjectData* data : snapshot)
            {
                LogName name(*data);
                String text = debugTextForLog(*data);
                if (name.hasName())
                    report.emplace_back(String::getFormatted("Object 0x%" PRIxPTR
                                                             " UseCount of type '%s' with name '%s': %d : %s",
                                                             addressOf(data), data->GetClassNameA(),
                                                             name.text(), data->getUseCount(), text.c_str())
                                            .c_str());
                else
                    report.emplace_back(String::getFormatted("Object 0x%" PRIxPTR
                                                             " UseCount of type '%s': %d : %s",
                                                             addressOf(data), data->GetClassNameA(),
                                                             data->getUseCount(), text.c_str())
                                            .c_str());
            }
            // A thread that read the flag earlier may still wait for the lock. It then finds a
            // null pointer, so users of the set must test the pointer under the lock.
            g_nSlowPath.fetch_and(~ObjectModel::Tracking);
            delete g_pTrackingSet;
            g_pTrackingSet = nullptr;
        }
        restored = g_nSavedUseCount;
        // With 12 saved and a raw sum now at 15, the offset becomes 3 and the count reads 12
        // again. The 3 uses left over from the check no longer show in it.
        g_nUseCountOffset = ObjectModel::rawGlobalUseCount() - g_nSavedUseCount;
        g_nSavedUseCount = 0;
    }
    for (const std::string& line : report)
        LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_ALWAYS, "%s", line.c_str());
    LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_DEBUG, "Restoring UseCount: %d", restored);
    // A result of 0 also comes from an inner call or a check without tracking, so it does not
    // prove that nothing was left.
    return static_cast<uint32_t>(report.size());
}

void ObjectData::setLogging(int In_nFlags)
{
    LockGuard guard(globalLock());
    const int traceBits = ObjectModel::TraceGlobal | ObjectModel::TraceObjects;
    // Replaces the two trace bits and keeps the tracking bit; a failed exchange reloads slow and
    // tries again. With In_nFlags 0, a value of 7 becomes 4.
    int slow = g_nSlowPath.load();
    while (!g_nSlowPath.compare_exchange_weak(slow, (slow & ~traceBits) | (In_nFlags & traceBits)))
    {
    }
    LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_DEBUG,
                    (In_nFlags & ObjectModel::TraceObjects) ? "Object UseCount enabled"
                                                            : "Object UseCount disabled");
    if (In_nFlags & ObjectModel::TraceGlobal)
    {
        LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_DEBUG, "Global UseCount enabled");
        LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_DEBUG, "Global UseCount: %d",
                        currentGlobalUseCount());
    }
    else
        LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_DEBUG, "Global UseCount disabled");
}

// Applies to the whole process; while it is on, string contents such as passwords appear in logs
// in full.
void ObjectData::setLogDataText(bool In_bShow)
{
    g_bLogDataText.store(In_bShow);
}

void ObjectData::LogGlobalUseCount()
{
    LockGuard guard(globalLock());
    LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_ALWAYS, "Global UseCount: %d",
                    currentGlobalUseCount());
}

int32_t ObjectData::getGlobalUseCount()
{
    LockGuard guard(globalLock());
    return currentGlobalUseCount();
}

void ObjectData::LogUseCount() const
{
    LockGuard guard(globalLock());
    LogName name(*this);
    if (name.hasName())
        LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_DEBUG,
                        "Object UseCount of type '%s' with name '%s': %d", GetClassNameA(), name.text(),
                        getUseCount());
    else
        LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_DEBUG, "Object UseCount of type '%s': %d",
                        GetClassNameA(), getUseCount());
    LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_ALWAYS, "Global UseCount: %d",
                    currentGlobalUseCount());
}

} // namespace Zor
