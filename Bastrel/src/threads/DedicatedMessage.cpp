/*
 * Carries another message to a target object and has that object process it with its lock released
 * for the time. The wrapper reports itself handled whatever the wrapped message did, and passes
 * PostProcess() on to it.
 */
#include <Zor/DedicatedMessage.h>

#include <Zor/MessageIds.h>
#include <Zor/SyncObject.h>
#include <Zor/UnlockGuard.h>

#include "library/LoadOrder.h"

namespace Zor
{

TypeClass DedicatedMessage::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_MESSAGE_TYPES){
    "DedicatedMessage", &Message::s_TypeClass, nullptr, 0};

DedicatedMessage::DedicatedMessage(Message* In_pWrapped, SyncObject* In_pTarget)
    : Message(ZOR_DEDICATED_MESSAGE, nullptr, In_pTarget, 0), m_pWrapped(In_pWrapped)
{
}

DedicatedMessage::DedicatedMessage(const DedicatedMessage& In_Other)
    : Message(In_Other), m_pWrapped(In_Other.m_pWrapped)
{
}

DedicatedMessage::~DedicatedMessage() = default;

Message::ProcessResult DedicatedMessage::Process(SyncObject* In_pObject)
{
    // With no wrapped message or no object there is nothing to pass on, and the wrapper still
    // counts as handled.
    if (m_pWrapped.isNull() || !In_pObject)
        return PR_HANDLED;
    // The wrapped message is processed as any other, without the lock ProcessDirect took.
    UnlockGuard unlocked(In_pObject->GetLock());
    In_pObject->Process(m_pWrapped.ptr());
    return PR_HANDLED;
}

void DedicatedMessage::PostProcess(SyncObject* In_pObject)
{
    if (!m_pWrapped.isNull())
        m_pWrapped->PostProcess(In_pObject);
}

} // namespace Zor
