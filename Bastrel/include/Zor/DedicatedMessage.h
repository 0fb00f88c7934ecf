#pragma once

#include <Zor/Message.h>

namespace Zor
{

// Carries another message to one object; the object processes the wrapped message with its
// own lock given back meanwhile.
class DedicatedMessage : public Message
{
public:
    // Type "DedicatedMessage", base "Message".
    static TypeClass s_TypeClass;

    // Wraps In_pWrapped for In_pTarget: id 0x1004, no creator, processor = target.
    DedicatedMessage(Message* In_pWrapped, SyncObject* In_pTarget);
    // A copy sharing the wrapped message.
    DedicatedMessage(const DedicatedMessage& In_Other);
    // Releases the wrapped message.
    ~DedicatedMessage() override;

    // Type "DedicatedMessage".
    const TypeClass& getType() const override { return s_TypeClass; }
    // Lets the object process the wrapped message without holding its lock; handled.
    ProcessResult Process(SyncObject* In_pObject) override;
    // The wrapped message's PostProcess.
    void PostProcess(SyncObject* In_pObject) override;

    // The wrapped message.
    Message* GetMessage() const { return m_pWrapped.ptr(); }

private:
    AutoPointer<Message> m_pWrapped;
};

} // namespace Zor
