/*
 * Keeps a small fixed set of messenger pools that are reached by index. An index out of range
 * reads as null and is ignored when set, and CheckBeforeDelete() lets go of a pool that is passed
 * to it as a SyncObject.
 */
#include <Zor/CommonMessengerPools.h>

#include <Zor/SyncObject.h>

namespace Zor
{

CommonMessengerPools::CommonMessengerPools() = default;

CommonMessengerPools::CommonMessengerPools(const AutoPointer<MessengerPool>& In_pFirst,
                                           const AutoPointer<MessengerPool>& In_pSecond,
                                           const AutoPointer<MessengerPool>& In_pThird)
    : m_Pools{In_pFirst, In_pSecond, In_pThird}
{
}

CommonMessengerPools::CommonMessengerPools(const CommonMessengerPools& In_Other)
    : RefObject(In_Other), m_Pools{In_Other.m_Pools[0], In_Other.m_Pools[1], In_Other.m_Pools[2]}
{
}

CommonMessengerPools& CommonMessengerPools::operator=(const CommonMessengerPools& In_Other)
{
    for (uint32_t index = 0; index < PoolCount; ++index)
        m_Pools[index] = In_Other.m_Pools[index];
    return *this;
}

CommonMessengerPools::~CommonMessengerPools() = default;

MessengerPool* CommonMessengerPools::GetPool(uint32_t In_nIndex) const
{
    return In_nIndex < PoolCount ? m_Pools[In_nIndex].ptr() : nullptr;
}

void CommonMessengerPools::SetPool(uint32_t In_nIndex, MessengerPool* In_pPool)
{
    if (In_nIndex < PoolCount)
        m_Pools[In_nIndex] = In_pPool;
}

bool CommonMessengerPools::CheckBeforeDelete(SyncObject* In_pObject)
{
    if (!In_pObject)
        return false;
    // Counts down with an unsigned index: the test comes before the decrement, so three slots are
    // visited as 2, 1, 0 without wrapping.
    for (uint32_t index = PoolCount; index-- > 0;)
    {
        // The cast makes both sides SyncObject addresses. Empty slots cannot match, since null was
        // refused above.
        if (static_cast<SyncObject*>(m_Pools[index].ptr()) == In_pObject)
        {
            // Only the first match is cleared; a pool held in two slots keeps the lower one.
            m_Pools[index].clear();
            return true;
        }
    }
    return false;
}

} // namespace Zor
