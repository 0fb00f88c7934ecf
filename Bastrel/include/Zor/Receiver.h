#pragma once

#include <Zor/AutoPointer.h>
#include <Zor/MessageStream.h>
#include <Zor/Thread.h>

namespace Zor
{

// A thread whose work is a message loop over an input stream.
class Receiver : public Thread
{
public:
    // Type "Receiver", base "Thread".
    static TypeClass s_TypeClass;

    // Holds the input stream (may be null); In_bForward sets state bit 8 (when the object has it).
    Receiver(MessageStream* In_pInput, bool In_bForward, const RelationParam& In_Relations,
             const String& In_sName, uint32_t In_nUserData = 0, uint32_t In_nStateBits = 8);

    // Type "Receiver".
    const TypeClass& getType() const override { return s_TypeClass; }

    // With its own loop the input stream, otherwise the messenger's.
    MessageStream* GetInputStream() const override;
    // Closes the input stream.
    void CloseInputStream() override;
    // Closes the input stream, then the object.
    void Close() override;
    // Clears the input stream, then finishes the object.
    void Done() override;
    // A forwarding receiver without active messenger passes the message on to its processor.
    bool Process(Message* In_pMessage) override;

protected:
    // Releases the input stream.
    ~Receiver() override;

    // The message loop: ends once the stream is closed and drained and nothing is pending.
    void Run() override;
    // Replaces the input stream (before the loop runs, or under the object's lock).
    void SetInputStream(MessageStream* In_pInput) { m_pInput = In_pInput; }

private:
    AutoPointer<MessageStream> m_pInput;
};

} // namespace Zor
