#pragma once

#include <Zor/AutoPointer.h>
#include <Zor/Receiver.h>

namespace Zor
{

// A receiver that owns a fresh input stream of class Q (the in-process MessageQueue).
template <class Q, class R>
class Processor : public R
{
public:
    // Builds the queue and the receiver part over it (no forwarding).
    Processor(const RelationParam& In_Relations, const String& In_sName, uint32_t In_nUserData = 0,
              uint32_t In_nStateBits = 8)
        : R(new Q(), false, In_Relations, In_sName, In_nUserData, In_nStateBits)
    {
    }

    // Type "Receiver".
    const TypeClass& getType() const override { return Receiver::s_TypeClass; }

protected:
    // The receiver part releases the queue.
    ~Processor() override = default;
};

} // namespace Zor
