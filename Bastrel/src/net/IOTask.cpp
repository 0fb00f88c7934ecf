/*
 * Serves the reading side of a threaded connection as one message that is posted again and again.
 * ContinueRead hands the task to the messenger pool; Process then reads one message from the input
 * stream and delivers it, and PostProcess returns the task to the I/O pool or shuts the connection
 * down. The flag m_bDataRead carries the outcome from Process to PostProcess. The Handle functions
 * pass connection events to the reader and hold a reference to it during the call.
 */
#include <Zor/IOTask.h>

#include <Zor/Connection.h>
#include <Zor/LogModule.h>
#include <Zor/MessageIds.h>
#include <Zor/MessageStream.h>
#include <Zor/SocketConnection.h>
#include <Zor/SyncObject.h>
#include <Zor/ThreadedConnectionBase.h>
#include <Zor/UnlockGuard.h>

#include "LastError.h"
#include "library/LoadOrder.h"

namespace Zor
{

TypeClass IOTask::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_TYPE_IOTASK){"IOTask", &Message::s_TypeClass, nullptr,
                                                                   0};

namespace
{
const char* const IrregularPoolText = "Irregular pool with IOPool but without MessengerPool";
}

// Either both pools are given or the I/O pool is null. In the second case m_pReader stays null,
// and the methods below treat the task as cancelled and not connected.
IOTask::IOTask(SyncObject* In_pReader, SyncObject* In_pMessengerPool, SyncObject* In_pIOPool)
    : Message(ZOR_IO_TASK, nullptr, nullptr), m_pMessengerPool(In_pMessengerPool), m_pIOPool(In_pIOPool),
      m_nHandle(-1), m_bDataRead(false)
{
    // Without an I/O pool the task stays idle: it holds no reference to the connection, which
    // would otherwise never be freed.
    if (!In_pIOPool)
        return;
    if (!In_pMessengerPool)
    {
        LogModule::_LOG(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_ALWAYS, "%s", IrregularPoolText);
        // Throws a plain const char*, so a handler for std::exception does not catch it.
        throw IrregularPoolText;
    }
    m_pReader = In_pReader;
    SetCreator(In_pReader);
    SetProcessor(In_pReader);
}

IOTask::IOTask(const IOTask& In_Other)
    : Message(In_Other), m_pReader(In_Other.m_pReader), m_pMessengerPool(In_Other.m_pMessengerPool),
      m_pIOPool(In_Other.m_pIOPool), m_nHandle(In_Other.m_nHandle), m_bDataRead(In_Other.m_bDataRead),
      m_SignalIndex(In_Other.m_SignalIndex)
{
}

IOTask::~IOTask() = default;

// The cast is unchecked: the reader given to the constructor must be a ThreadedConnectionBase.
ThreadedConnectionBase* IOTask::getReader() const
{
    return static_cast<ThreadedConnectionBase*>(m_pReader.ptr());
}

// Fetches the handle afresh from the connection at each call. Only a socket connection has one to
// wait on; with another type the result is false and m_nHandle keeps its old value.
bool IOTask::validateHandle()
{
    ThreadedConnectionBase* reader = getReader();
    Connection* connection = reader ? reader->GetConnection() : nullptr;
    if (!connection || !connection->getType().isInstanceOf(SocketConnection::s_TypeClass))
        return false;
    m_nHandle = static_cast<SocketConnection*>(connection)->getSocket().getHandle();
    return m_nHandle != -1;
}

bool IOTask::isDataAvailable()
{
    ThreadedConnectionBase* reader = getReader();
    MessageStream* input = reader ? reader->GetInputStream() : nullptr;
    return input && input->isDataAvailable();
}

bool IOTask::IsConnected()
{
    ThreadedConnectionBase* reader = getReader();
    return reader && reader->GetConnectionState() == ThreadedConnectionBase::CONNECTED;
}

// A task without a reader, whether idle or detached, counts as cancelled.
bool IOTask::IsCancelled()
{
    ThreadedConnectionBase* reader = getReader();
    return !reader || reader->IsState(SyncObject::STATE_CLOSING);
}

void IOTask::SetActiveMessenger(SyncObject* In_pMessenger)
{
    if (ThreadedConnectionBase* reader = getReader())
        reader->SetActiveMessenger(In_pMessenger);
}

// The result tells whether there was an active messenger to release.
bool IOTask::ReleaseActiveMessenger(bool In_bFree)
{
    ThreadedConnectionBase* reader = getReader();
    if (!reader || !reader->GetActiveMessenger())
        return false;
    reader->ReleaseActiveMessenger(In_bFree);
    return true;
}

SyncObject* IOTask::GetActiveMessenger()
{
    ThreadedConnectionBase* reader = getReader();
    return reader ? reader->GetActiveMessenger() : nullptr;
}

void IOTask::HandleConnectSuccess()
{
    // This reference keeps the reader alive during the callback, even if the task is detached
    // meanwhile and m_pReader is cleared.
    AutoPointer<SyncObject> reader(m_pReader);
    if (!reader.isNull())
        static_cast<ThreadedConnectionBase*>(reader.ptr())->HandleConnectSuccess();
}

void IOTask::HandleConnectFailed(unsigned long In_nError)
{
    AutoPointer<SyncObject> reader(m_pReader);
    if (!reader.isNull())
        static_cast<ThreadedConnectionBase*>(reader.ptr())->HandleConnectFailed(In_nError);
}

void IOTask::HandleConnectShutdown(unsigned long In_nError)
{
    AutoPointer<SyncObject> reader(m_pReader);
    if (reader.isNull())
        return;
    auto* connection = static_cast<ThreadedConnectionBase*>(reader.ptr());
    // An error of 0 names no cause, so the connection's own last error is reported instead.
    connection->HandleConnectShutdown(In_nError != 0 ? In_nError : connection->getLastError());
}

// False means the task is not queued, because the reader or the pool is gone or the pool refused
// it. The caller then has to deal with the connection.
bool IOTask::ContinueIO()
{
    AutoPointer<SyncObject> reader(m_pReader);
    AutoPointer<SyncObject> pool(m_pIOPool);
    if (reader.isNull() || pool.isNull())
        return false;
    SetProcessor(reader.ptr());
    return pool->AddMessage(reader.ptr(), this);
}

void IOTask::ContinueRead()
{
    AutoPointer<SyncObject> reader(m_pReader);
    if (reader.isNull())
        return;
    auto* connection = static_cast<ThreadedConnectionBase*>(reader.ptr());
    Connection* stream = connection->GetConnection();
    // Nothing more can be read from a missing or invalid stream, so the connection is shut down
    // instead of queued.
    if (!stream || !stream->isValid())
    {
        connection->HandleConnectShutdown(connection->getLastError());
        return;
    }
    SetProcessor(reader.ptr());
    AutoPointer<SyncObject> pool(m_pMessengerPool);
    bool taken;
    if (!pool.isNull())
        taken = pool->AddMessage(reader.ptr(), this);
    else
        taken = GetCreator() && GetCreator()->SyncSendToInputStream(this, false);
    // A pool that refuses (it is closing) would leave the connection waiting for ever.
    if (!taken)
        connection->HandleConnectShutdown(connection->getLastError());
}

// The null test matters: without it, a null object would match the empty reader of an idle or
// detached task.
bool IOTask::CheckBeforeDelete(SyncObject* In_pObject)
{
    return In_pObject && In_pObject == m_pReader.ptr();
}

// Gives up the references to the connection and both pools, so the task no longer keeps them
// alive. Afterwards getReader returns null and the posting and reading methods do nothing.
void IOTask::detach()
{
    SetProcessor(nullptr);
    SetCreator(nullptr);
    m_pReader.clear();
    m_pMessengerPool.clear();
    m_pIOPool.clear();
}

Message::ProcessResult IOTask::Process()
{
    // Keeps the reader alive while its lock is given up. It is declared outside the inner block,
    // so it lasts until the lock has been taken again.
    AutoPointer<SyncObject> hold(m_pReader);
    ThreadedConnectionBase* reader = getReader();
    if (!reader)
        return PR_HANDLED;
    bool read = false;
    {
        // The read may wait for the rest of a message: other threads may use the object meanwhile.
        UnlockGuard unlock(reader->GetLock());
        MessageStream* input = reader->GetInputStream();
        Message* message = nullptr;
        if (input && input->read(message) && message)
        {
            AutoPointer<Message> received(message);
            // The AutoPointer has taken its own reference, so the one that came with read can go.
            // The other order could free the message before it is delivered.
            message->release();
            // Delivery goes in steps: the message may handle itself, otherwise it is sent through
            // the reader, and if that fails the reader is told that it was not processed.
            if (message->ProcessAfterRead(reader) == PR_NOT_HANDLED && !reader->Send(message))
                reader->MessageNotProcessed(message);
            // A message counts as read even if nobody handled it, since the connection itself
            // still works.
            read = true;
        }
    }
    // Stored only after the block, when the reader's lock is held again.
    m_bDataRead = read;
    return PR_HANDLED;
}

void IOTask::PostProcess(SyncObject*)
{
    AutoPointer<SyncObject> reader(m_pReader);
    if (reader.isNull())
        return;
    auto* connection = static_cast<ThreadedConnectionBase*>(reader.ptr());
    // After a successful read the task goes back to the I/O pool to wait for the next data. If the
    // pool is gone or refuses, nothing would watch the connection any more, so it is shut down.
    if (m_bDataRead)
    {
        SetProcessor(reader.ptr());
        AutoPointer<SyncObject> pool(m_pIOPool);
        if (!pool.isNull() && pool->AddMessage(reader.ptr(), this))
            return;
        connection->HandleConnectShutdown(connection->getLastError());
        return;
    }
    // No message was read, which ends the connection. LastError comes first, and the connection's
    // own error is used only when that is 0.
    uint32_t error = LastError::get();
    if (error == 0)
        error = connection->getLastError();
    connection->HandleConnectShutdown(error);
}

} // namespace Zor
