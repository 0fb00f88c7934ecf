/*
 * Extends the stream binding of MessageToByteStream by a handle to a message registry. The
 * registry is given at construction and follows the protocol through copies and moves, so a copy
 * works with the same registry, stream, creator and processor as its source. Nothing here looks
 * anything up in it.
 */
#include <Zor/RegisteredMessageProtocol.h>

#include "library/LoadOrder.h"

namespace Zor
{

TypeClass RegisteredMessageProtocol::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_MESSAGE_TYPES){
    "RegisteredMessageProtocol", &MessageToByteStream::s_TypeClass, nullptr, 0};

RegisteredMessageProtocol::RegisteredMessageProtocol(MessageRegistry* In_pRegistry) : m_Registry(In_pRegistry)
{
}

RegisteredMessageProtocol::RegisteredMessageProtocol(ByteStream* In_pStream, SyncObject* In_pCreator,
                                                     SyncObject* In_pProcessor, MessageRegistry* In_pRegistry)
    : MessageToByteStream(In_pStream, In_pCreator, In_pProcessor), m_Registry(In_pRegistry)
{
}

RegisteredMessageProtocol::RegisteredMessageProtocol(const RegisteredMessageProtocol& In_Other)
    : MessageToByteStream(In_Other), m_Registry(In_Other.m_Registry)
{
}

// Delegates to the copy constructor, because the named parameter is an lvalue; the source keeps
// its handles.
RegisteredMessageProtocol::RegisteredMessageProtocol(RegisteredMessageProtocol&& In_Other)
    : RegisteredMessageProtocol(In_Other)
{
}

RegisteredMessageProtocol& RegisteredMessageProtocol::operator=(const RegisteredMessageProtocol& In_Other)
{
    MessageToByteStream::operator=(In_Other);
    m_Registry = In_Other.m_Registry;
    return *this;
}

RegisteredMessageProtocol& RegisteredMessageProtocol::operator=(RegisteredMessageProtocol&& In_Other)
{
    return *this = static_cast<const RegisteredMessageProtocol&>(In_Other);
}

RegisteredMessageProtocol::~RegisteredMessageProtocol() = default;

} // namespace Zor
