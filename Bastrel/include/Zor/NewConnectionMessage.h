#pragma once

#include <Zor/AutoPointer.h>
#include <Zor/ByteStream.h>
#include <Zor/Message.h>

#include <cstdint>

namespace Zor
{

// A listener hands a checked connection over: the stream (the connection, or the SSL stream over
// it), the message id the protocol recognised, the description's user value and the first
// message when one was read. Id ZOR_NEW_CONNECTION, sender the listener.
class NewConnectionMessage : public Message
{
public:
    // Type "NewConnectionMessage" (base "Message").
    static TypeClass s_TypeClass;

    NewConnectionMessage(ByteStream* In_pStream, uint32_t In_nMessageId, Message* In_pFirst,
                         SyncObject* In_pListener, uint64_t In_nUserValue);
    ~NewConnectionMessage() override;

    const TypeClass& getType() const override { return s_TypeClass; }

    ByteStream* GetStream() const { return m_Stream.ptr(); }
    uint32_t GetMessageId() const { return m_nMessageId; }
    uint64_t GetUserValue() const { return m_nUserValue; }
    Message* GetFirstMessage() const { return m_First.ptr(); }

private:
    AutoPointer<ByteStream> m_Stream;
    uint32_t m_nMessageId;
    uint64_t m_nUserValue;
    AutoPointer<Message> m_First;
};

} // namespace Zor
