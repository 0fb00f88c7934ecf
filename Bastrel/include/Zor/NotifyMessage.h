#pragma once

#include <Zor/Message.h>

namespace Zor
{

// Carries another message to an object whose own Process knows id 0x1120.
class NotifyMessage : public Message
{
public:
    // Type "NotifyMessage", base "Message".
    static TypeClass s_TypeClass;

    // Wraps In_pWrapped (its processor is emptied): id 0x1120, creator given, no processor.
    NotifyMessage(Message* In_pWrapped, SyncObject* In_pCreator);
    // Releases the wrapped message.
    ~NotifyMessage() override;

    // Type "NotifyMessage".
    const TypeClass& getType() const override { return s_TypeClass; }

    // The wrapped message.
    Message* GetMessage() const { return m_pWrapped.ptr(); }

private:
    AutoPointer<Message> m_pWrapped;
};

} // namespace Zor
