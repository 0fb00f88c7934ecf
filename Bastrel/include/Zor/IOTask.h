#pragma once

#include <Zor/AutoPointer.h>
#include <Zor/IOWait.h>
#include <Zor/Message.h>

#include <cstdint>

namespace Zor
{

class IOWaitThread;
class SyncObject;
class ThreadedConnectionBase;

// The pending socket work of one connection that runs without a thread of its own (message
// 0x2013). It goes to the I/O pool to wait for its socket, to the messenger pool to read one
// message, and back; connect completion, failure and the end are reported to the connection.
class IOTask : public Message
{
public:
    // Type "IOTask", base "Message".
    static TypeClass s_TypeClass;

    // Type "IOTask".
    const TypeClass& getType() const override { return s_TypeClass; }
    // The reading step (on a messenger): reads one message from the connection and sends it on.
    ProcessResult Process() override;
    // After the reading step: back to the I/O pool, or the connection has ended.
    void PostProcess(SyncObject* In_pObject) override;

protected:
    friend class IOWaitThread;
    friend class ThreadedConnectionBase;

    // A task of the reader (its connection) for the two pools; without an I/O pool the task is
    // idle. Throws "Irregular pool with IOPool but without MessengerPool" for an I/O pool
    // without a messenger pool.
    IOTask(SyncObject* In_pReader, SyncObject* In_pMessengerPool, SyncObject* In_pIOPool);
    // Copies every field.
    IOTask(const IOTask& In_Other);
    // Releases the pools and the reader.
    ~IOTask() override;

    // The connection, null when none.
    ThreadedConnectionBase* getReader() const;
    // The socket handle found by validateHandle.
    unsigned int getHandle() const { return static_cast<unsigned int>(m_nHandle); }
    // The I/O pool, null when none.
    SyncObject* getIOPool() const { return m_pIOPool.ptr(); }
    // Takes the handle of the reader's socket connection; false for another kind or no socket.
    bool validateHandle();
    // The reader's input stream already holds data (or its end).
    bool isDataAvailable();
    // The reader is connected (connection state 3).
    bool IsConnected();
    // The reader is closing.
    bool IsCancelled();
    // Forwarded to the reader.
    void SetActiveMessenger(SyncObject* In_pMessenger);
    // Forwarded to the reader; false when it had no active messenger.
    bool ReleaseActiveMessenger(bool In_bFree);
    // Forwarded to the reader.
    SyncObject* GetActiveMessenger();
    // Forwarded to the reader.
    void HandleConnectSuccess();
    // Forwarded to the reader.
    void HandleConnectFailed(unsigned long In_nError);
    // Forwarded to the reader; 0 becomes the reader's last error.
    void HandleConnectShutdown(unsigned long In_nError);
    // Hands the task to the I/O pool to wait for the socket.
    bool ContinueIO();
    // Hands the task to the messenger pool to read (the connection ends when its socket is gone).
    void ContinueRead();
    // True when the object is the reader.
    bool CheckBeforeDelete(SyncObject* In_pObject);
    // Forgets the reader and the pools (the connection gives its task up).
    void detach();

private:
    AutoPointer<SyncObject> m_pReader;
    AutoPointer<SyncObject> m_pMessengerPool;
    AutoPointer<SyncObject> m_pIOPool;
    int32_t m_nHandle;
    bool m_bDataRead;
    IOWait::SignalIndexType m_SignalIndex;
};

} // namespace Zor
