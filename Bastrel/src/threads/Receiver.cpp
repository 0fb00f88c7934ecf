/*
 * Runs a thread's message loop on an input stream. With STATE_FORWARD set, Run gives each message
 * not yet handled to this object's own Process, which sends it on when no messenger is active;
 * otherwise the message's processor gets it, or this object if there is none. Close ends the
 * input, and Done empties the stream.
 */
#include <Zor/Receiver.h>

#include <Zor/Message.h>

#include "library/LoadOrder.h"
#include "PlatformClock.h"

namespace Zor
{

TypeClass Receiver::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_MESSAGE_TYPES){"Receiver", &Thread::s_TypeClass,
                                                                       nullptr, 0};

Receiver::Receiver(MessageStream* In_pInput, bool In_bForward, const RelationParam& In_Relations,
                   const String& In_sName, uint32_t In_nUserData, uint32_t In_nStateBits)
    : Thread(In_Relations, In_sName, In_nUserData, In_nStateBits), m_pInput(In_pInput)
{
    if (In_bForward)
        SetState(STATE_FORWARD);
}

Receiver::~Receiver() = default;

MessageStream* Receiver::GetInputStream() const
{
    // Without its own loop the object answers with the base class's stream, even when m_pInput is
    // set.
    if (IsState(STATE_OWN_LOOP))
        return m_pInput.ptr();
    return SyncObject::GetInputStream();
}

void Receiver::CloseInputStream()
{
    if (!m_pInput.isNull())
        m_pInput->close();
}

void Receiver::Close()
{
    CloseInputStream();
    SyncObject::Close();
}

void Receiver::Done()
{
    if (!m_pInput.isNull())
        m_pInput->clear();
    SyncObject::Done();
}

bool Receiver::Process(Message* In_pMessage)
{
    if (!GetActiveMessenger() && IsState(STATE_FORWARD))
        return Send(In_pMessage);
    return SyncObject::Process(In_pMessage);
}

void Receiver::Run()
{
    if (m_pInput.isNull())
        return;
    MessageStream* input = m_pInput.ptr();
    for (;;)
    {
        Message* message = nullptr;
        if (!input->read(message) || !message)
        {
            // A failed read ends the loop only when no objects are pending; until then it is tried
            // again every 100 ms.
            if (!hasPendingObjects())
                return;
            Platform::PlatformClock::sleep(100);
            continue;
        }
        // The read handed over one counted reference; it is given back after the processing.
        AutoPointer<Message> hold(message);
        // hold has its own reference by now, so this drops only the one from the read.
        message->release();
        if (message->ProcessAfterRead(this) != Message::PR_NOT_HANDLED)
            continue;
        if (!IsState(STATE_FORWARD))
        {
            // Held, so that the target outlives its own Process and the calls after it.
            AutoPointer<SyncObject> target(message->GetProcessor() ? message->GetProcessor() : this);
            if (!target->Process(message))
                target->MessageNotProcessed(message);
            if (target->GetActiveMessenger() == this)
                target->ReleaseActiveMessenger(true);
            message->PostProcess(target.ptr());
        }
        else if (!Process(message))
            MessageNotProcessed(message);
    }
}

} // namespace Zor
