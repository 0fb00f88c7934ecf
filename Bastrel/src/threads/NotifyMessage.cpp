/*
 * Puts one message inside another that travels under its own type id, and takes the processor off
 * the wrapped one.
 */
#include <Zor/NotifyMessage.h>

#include <Zor/MessageIds.h>
#include <Zor/SyncObject.h>

#include "library/LoadOrder.h"

namespace Zor
{

TypeClass NotifyMessage::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_MESSAGE_TYPES){
    "NotifyMessage", &Message::s_TypeClass, nullptr, 0};

NotifyMessage::NotifyMessage(Message* In_pWrapped, SyncObject* In_pCreator)
    : Message(ZOR_NOTIFY_MESSAGE, 0u, In_pCreator), m_pWrapped(In_pWrapped)
{
    // A null wrapped message is accepted.
    if (In_pWrapped)
        In_pWrapped->SetProcessor(nullptr);
}

NotifyMessage::~NotifyMessage() = default;

} // namespace Zor
