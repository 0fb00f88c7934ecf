#pragma once

#include <Zor/AutoPointer.h>
#include <Zor/MessengerPool.h>
#include <Zor/RefObject.h>

#include <cstdint>

namespace Zor
{

class SyncObject;

// Three messenger pools that several objects share (any of them may be empty).
class CommonMessengerPools : public RefObject
{
public:
    // Number of pools held.
    static constexpr uint32_t PoolCount = 3;

    // All three empty.
    CommonMessengerPools();
    // The three pools, in order.
    CommonMessengerPools(const AutoPointer<MessengerPool>& In_pFirst,
                         const AutoPointer<MessengerPool>& In_pSecond,
                         const AutoPointer<MessengerPool>& In_pThird);
    // Shares the other's three pools.
    CommonMessengerPools(const CommonMessengerPools& In_Other);
    // Shares the other's three pools.
    CommonMessengerPools& operator=(const CommonMessengerPools& In_Other);
    // Releases the pools.
    ~CommonMessengerPools() override;

    // The pool at In_nIndex (0 to 2), null when empty or out of range.
    MessengerPool* GetPool(uint32_t In_nIndex) const;
    // Sets the pool at In_nIndex (0 to 2); an index out of range changes nothing.
    void SetPool(uint32_t In_nIndex, MessengerPool* In_pPool);

    // Empties the first of the pools, tried from the third back to the first, that is In_pObject;
    // true when one was.
    bool CheckBeforeDelete(SyncObject* In_pObject);

private:
    AutoPointer<MessengerPool> m_Pools[PoolCount];
};

} // namespace Zor
