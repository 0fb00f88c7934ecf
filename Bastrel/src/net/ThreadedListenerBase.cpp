/*
 * Runs a connection listener on its own thread and reports its progress by message. Init prepares
 * the listener and sends ZOR_SERVER_LISTENING, Run calls OnConnect for each connection that
 * arrives, and Done closes the listener and sends ZOR_SERVER_STOPPED. Both messages carry
 * m_nLastError.
 */
#include <Zor/ThreadedListenerBase.h>

#include <Zor/ConnectionHelper.h>
#include <Zor/Message.h>
#include <Zor/MessageIds.h>

#include "LastError.h"
#include "library/LoadOrder.h"

namespace Zor
{

TypeClass ThreadedListenerBase::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_TYPE_THREADEDLISTENER){
    "ThreadedListenerBase", &Thread::s_TypeClass, nullptr, 0};

ThreadedListenerBase::ThreadedListenerBase(ConnectionListener* In_pListener,
                                           const RelationParam& In_Relations, const String& In_sName,
                                           uint32_t In_nUserData, uint32_t In_nStateBits)
    : Thread(In_Relations, In_sName, In_nUserData, In_nStateBits), m_Listener(In_pListener)
{
}

ThreadedListenerBase::~ThreadedListenerBase() = default;

bool ThreadedListenerBase::BeginWith(ConnectionHelper* In_pHelper)
{
    // Must come before Begin, because the new thread calls prepare on the listener in Init.
    if (!m_Listener.isNull() && m_Listener->getHelper() && In_pHelper)
        m_Listener->getHelper()->fromHelper(In_pHelper);
    return Begin();
}

void ThreadedListenerBase::Close()
{
    if (!m_Listener.isNull())
        m_Listener->close();
    Thread::Close();
}

void ThreadedListenerBase::Init()
{
    Thread::Init();
    if (m_Listener.isNull() || !m_Listener->prepare())
    {
        const uint32_t error = LastError::get();
        // A failure must never read as "listening".
        m_nLastError = error != 0 ? error : 0xFFFFFFFFu;
    }
    // Sent after a failed prepare too; the receiver recognises that case by the nonzero value,
    // 0xFFFFFFFF if no error code was set.
    Send(new Message(ZOR_SERVER_LISTENING, this, nullptr, m_nLastError.load()));
}

void ThreadedListenerBase::Run()
{
    if (m_Listener.isNull())
        return;
    while (m_Listener->waitForConnection())
    {
        OnConnect();
        m_Listener->unUsedConnection();
    }
    // A listener that is still valid was not closed, so the wait itself failed and its error goes
    // into the stop message.
    if (m_Listener->isValid())
        m_nLastError = LastError::get();
}

void ThreadedListenerBase::Done()
{
    if (!m_Listener.isNull())
        m_Listener->close();
    Send(new Message(ZOR_SERVER_STOPPED, this, nullptr, m_nLastError.load()));
    Thread::Done();
}

} // namespace Zor
