#pragma once

#include <Zor/AutoPointer.h>
#include <Zor/ConnectionListener.h>
#include <Zor/Thread.h>

#include <atomic>
#include <cstdint>

namespace Zor
{

class ConnectionHelper;

// Runs a connection listener on a thread of its own: prepares it and reports ZOR_SERVER_LISTENING
// (0 or the error) to the parent, hands every accepted connection to OnConnect, and reports
// ZOR_SERVER_STOPPED when listening ends.
class ThreadedListenerBase : public Thread
{
public:
    // Type "ThreadedListenerBase" (base "Thread").
    static TypeClass s_TypeClass;

    ThreadedListenerBase(ConnectionListener* In_pListener, const RelationParam& In_Relations,
                         const String& In_sName, uint32_t In_nUserData = 0, uint32_t In_nStateBits = 8);

    const TypeClass& getType() const override { return s_TypeClass; }

    // The listener's helper copies the endpoint from the helper, then the thread starts.
    bool BeginWith(ConnectionHelper* In_pHelper);
    // Closes the listener (ending a blocked accept), then the object.
    void Close() override;
    // On the thread: prepares the listener and reports the result.
    void Init() override;
    // Closes the listener and reports that listening stopped.
    void Done() override;

    ConnectionListener* GetListener() const { return m_Listener.ptr(); }
    uint32_t getLastError() const { return m_nLastError.load(); }

protected:
    ~ThreadedListenerBase() override;
    // The accept loop.
    void Run() override;
    // One accepted connection, pending in the listener.
    virtual void OnConnect() = 0;

    AutoPointer<ConnectionListener> m_Listener;
    std::atomic<uint32_t> m_nLastError{0};
};

} // namespace Zor
