/*
 * Holds what connections share, a helper and a last error, and polls for the arrival of a message.
 * checkForData asks the protocol repeatedly whether data has come in and closes the connection if
 * the stream has failed. It stops at a definite result, an invalid connection, a closing owner or
 * the deadline.
 */
#include <Zor/Connection.h>
#include <Zor/ConnectionListener.h>
#include <Zor/SyncObject.h>
#include <Zor/Ticker.h>

#include "library/LoadOrder.h"

#include <chrono>
#include <thread>

namespace Zor
{

TypeClass Connection::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_TYPE_CONNECTION){
    "Connection", &ByteStream::s_TypeClass, nullptr, 0};
TypeClass ConnectionListener::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_TYPE_CONNECTIONLISTENER){
    "ConnectionListener", &RefObject::s_TypeClass, nullptr, 0};

Connection::Connection() = default;

Connection::Connection(const Connection& In_Other)
    : ByteStream(In_Other), m_Helper(In_Other.m_Helper), m_nLastError(In_Other.getLastError())
{
}

Connection& Connection::operator=(const Connection& In_Other)
{
    if (this != &In_Other)
    {
        m_Helper = In_Other.m_Helper;
        setLastError(In_Other.getLastError());
    }
    return *this;
}

Connection::~Connection() = default;

String Connection::getInfo()
{
    ConnectionHelper* helper = m_Helper.ptr();
    return helper ? helper->getInfo() : String();
}

ConnectionHelper* Connection::getHelper() const
{
    return m_Helper.ptr();
}

MessageToByteStream::PEEKRESULT Connection::checkForData(const SyncObject* In_pOwner,
                                                         MessageToByteStream* In_pProtocol,
                                                         uint32_t In_nTimeout, uint32_t& Out_nLength)
{
    // Held for the whole wait: the protocol may drop its last other use of this connection.
    AutoPointer<Connection> keep(this);
    Ticker ticker;
    // Fixed once, so the time spent in checkFormat counts too. A timeout of 0 still gives one
    // check, because the deadline is tested after it.
    const uint64_t deadline = ticker.ticks() + In_nTimeout;
    for (;;)
    {
        const MessageToByteStream::PEEKRESULT result = In_pProtocol->checkFormat(this, Out_nLength);
        if (result == MessageToByteStream::PEEK_STREAM_FAILED)
        {
            close();
            return result;
        }
        // Only missing or incomplete data is worth waiting for.
        if (result != MessageToByteStream::PEEK_NO_DATA && result != MessageToByteStream::PEEK_INCOMPLETE)
            return result;
        if (!isValid() || (In_pOwner && In_pOwner->IsState(SyncObject::STATE_CLOSING)))
            return result;
        // Returns the latest result, so the caller can tell no data from an incomplete message.
        if (ticker.ticks() >= deadline)
            return result;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

} // namespace Zor
