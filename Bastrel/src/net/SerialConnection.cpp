/*
 * Carries a serial port as a Connection: byte stream calls go to m_Port, while the connection's
 * own SerialHelper holds the port name and settings. The usual order is prepare, which fills the
 * helper, then connect, which opens the port from it, then reads and writes, then close. An open
 * port can instead be handed in with attach, handed out with detach or taken from another
 * connection with attachFrom; these move the descriptor, so one SerialPort owns it at a time.
 */
#include <Zor/LogModule.h>
#include <Zor/SerialConnection.h>
#include <Zor/SerialHelper.h>

#include "LastError.h"
#include "NetWarning.h"
#include "SocketCalls.h"
#include "io/StreamModes.h"
#include "library/LoadOrder.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <thread>

namespace Zor
{

TypeClass SerialConnection::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_TYPE_SERIALCONNECTION){
    "SerialConnection", &Connection::s_TypeClass, nullptr, 0};

namespace
{
// The largest piece one port call moves.
constexpr unsigned long MaxPortPiece = 1UL << 30;

// Gives null for a missing helper or one of another type, so callers test a single pointer before
// using serial fields.
SerialHelper* asSerialHelper(ConnectionHelper* In_pHelper)
{
    if (!In_pHelper || !In_pHelper->getType().isInstanceOf(SerialHelper::s_TypeClass))
        return nullptr;
    return static_cast<SerialHelper*>(In_pHelper);
}
} // namespace

SerialConnection::SerialConnection()
{
    SerialHelper* helper = new (std::nothrow) SerialHelper();
    if (!helper)
        LogModule::_LOG(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_INFO,
                        "SerialConnection(): can not allocate SerialHelper for helper");
    setHelper(helper);
}

// Destroying m_Port closes a device that is still open.
SerialConnection::~SerialConnection() = default;

bool SerialConnection::supports(int In_nMode)
{
    // Modes made only of the bits 0x08 and 0x10 are accepted: 0x18 leaves 0 and passes, 0x09
    // leaves 0x01 and is refused.
    return (In_nMode & ~0x18) == 0;
}

unsigned long SerialConnection::dataAvailable(int)
{
    // A closed port reports 0 bytes rather than Failed.
    return m_Port.isValid() ? m_Port.dataAvailable() : 0;
}

// Sorts out why a port call gave nothing. If the port is gone or closing, or the error says so,
// the end was expected: the error is cleared and 0 returned, and callers then answer Failed
// without a warning.
uint32_t SerialConnection::checkClosingError()
{
    // Read before the port is questioned, so that later calls cannot replace the error.
    const uint32_t error = LastError::get();
    if (!m_Port.isValid() || m_Port.isClosing() || SocketCalls::isNotSocket(error) ||
        SocketCalls::isAborted(error))
    {
        LastError::set(0);
        return 0;
    }
    return error;
}

unsigned long SerialConnection::readData(void* Out_pBuffer, unsigned long In_nLength, int In_nMode)
{
    if (In_nLength == 0)
        return 0;
    if (!m_Port.isValid())
    {
        netWarning(__FILE__, __LINE__, "readData(..): no valid SerialPort");
        return Failed;
    }
    char* buffer = static_cast<char*>(Out_pBuffer);
    unsigned long done = 0;
    for (;;)
    {
        // The port counts in 32 bits and uses 0xFFFFFFFF for failure, so a piece is held to 1 GiB.
        // A Whole read of 2.5 GiB asks for at most 1 GiB each time and adds up what arrives.
        const uint32_t count =
            m_Port.readData(buffer + done, static_cast<uint32_t>(std::min(In_nLength - done, MaxPortPiece)));
        if (count != 0 && count != 0xFFFFFFFF)
        {
            done += count;
            if (done == In_nLength || (In_nMode & StreamMode::Whole) == 0)
                return done;
            continue;
        }
        // Both 0, which the port gives when it is closing, and 0xFFFFFFFF end the read. Bytes
        // gathered earlier by a Whole read are then not reported.
        const uint32_t error = checkClosingError();
        if (error != 0)
        {
            netWarning(__FILE__, __LINE__, "readData(..): SerialPort recv failed with %d",
                       static_cast<int>(error));
            setLastError(error);
        }
        return Failed;
    }
}

unsigned long SerialConnection::writeData(const void* In_pData, unsigned long In_nLength, int In_nMode)
{
    // The port is tested before the length, so an empty write on a closed port gives Failed,
    // whereas an empty read gives 0.
    if (!m_Port.isValid())
    {
        netWarning(__FILE__, __LINE__, "writeData(..): no valid SerialPort");
        return Failed;
    }
    if (In_nLength == 0)
        return 0;
    const char* data = static_cast<const char*>(In_pData);
    unsigned long done = 0;
    for (;;)
    {
        const uint32_t count =
            m_Port.writeData(data + done, static_cast<uint32_t>(std::min(In_nLength - done, MaxPortPiece)));
        if (count != 0 && count != 0xFFFFFFFF)
        {
            done += count;
            if (done == In_nLength || (In_nMode & StreamMode::Whole) == 0)
                return done;
            // The port took only part of the data; the pause gives the line time to send before
            // the rest is offered.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        const uint32_t error = checkClosingError();
        if (error != 0)
        {
            netWarning(__FILE__, __LINE__, "writeData(..): SerialPort send failed with %d",
                       static_cast<int>(error));
            setLastError(error);
        }
        return Failed;
    }
}

ConnectionHelper* SerialConnection::getHelper() const
{
    // The connection's own helper, brought up to date: a new one per call would be lost by every
    // caller that does not take it into a counted pointer.
    SerialHelper* own = asSerialHelper(helper());
    // A port that was never opened has no name, and copying from it would wipe the name and
    // settings that prepare stored for connect.
    if (own && (m_Port.isValid() || !m_Port.getPort().isEmpty()))
        own->setHelper(&m_Port);
    return own;
}

// Copies the name and settings into the own helper without opening anything. An open port has to
// be closed first, as its helper describes the line in use.
bool SerialConnection::prepare(ConnectionHelper* In_pHelper)
{
    if (m_Port.isValid())
    {
        netWarning(__FILE__, __LINE__, "prepare(..): already prepared");
        return false;
    }
    SerialHelper* own = asSerialHelper(helper());
    if (own && own->fromHelper(In_pHelper))
        return true;
    netWarning(__FILE__, __LINE__, "prepare(..): In_pHelper is not a SerialHelper");
    close();
    return false;
}

bool SerialConnection::connect()
{
    SerialHelper* own = asSerialHelper(helper());
    // openPort answers 0 only when the device is open and its settings are accepted. It closes a
    // port that is already open, so a second connect reopens the line.
    if (own && m_Port.openPort(own->getPort(), own->getAttributes()) == 0)
        return true;
    netWarning(__FILE__, __LINE__, "connect(..): not prepared");
    return false;
}

bool SerialConnection::close()
{
    // The helper keeps its name and settings, so connect can open the same port again.
    if (m_Port.isValid())
        m_Port.closePort();
    return true;
}

// Takes over an open port. The caller's SerialPort is left without a device, so its destructor
// cannot close the one now used here.
bool SerialConnection::attach(SerialPort* In_pPort, ConnectionHelper* In_pHelper)
{
    if (m_Port.isValid())
    {
        netWarning(__FILE__, __LINE__, "attach(..): already attached");
        return false;
    }
    if (!In_pPort)
        return false;
    m_Port = std::move(*In_pPort);
    SerialHelper* own = asSerialHelper(helper());
    if (own)
    {
        // The given helper's values are taken if it is a SerialHelper; without one the helper is
        // filled from the port itself.
        if (In_pHelper)
            own->fromHelper(In_pHelper);
        else
            own->setHelper(&m_Port);
    }
    return true;
}

bool SerialConnection::detach(SerialPort* Out_pPort)
{
    if (!m_Port.isValid())
    {
        netWarning(__FILE__, __LINE__, "detach(..): not attached");
        return false;
    }
    if (!Out_pPort)
        return false;
    *Out_pPort = std::move(m_Port);
    return true;
}

bool SerialConnection::attachFrom(Connection* In_pOther)
{
    if (m_Port.isValid())
    {
        netWarning(__FILE__, __LINE__, "attachFrom(..): already attached");
        return false;
    }
    if (!In_pOther || In_pOther->getConnectionType() != getConnectionType() ||
        !In_pOther->getType().isInstanceOf(SerialConnection::s_TypeClass))
    {
        netWarning(__FILE__, __LINE__, "attachFrom(..): wrong connection type");
        return false;
    }
    // Holds a reference to the other connection until the move is done.
    AutoPointer<Connection> keep(In_pOther);
    SerialConnection* other = static_cast<SerialConnection*>(In_pOther);
    SerialPort temporary;
    if (!other->detach(&temporary))
    {
        netWarning(__FILE__, __LINE__, "attachFrom(..): connection detach failed");
        return false;
    }
    // The other port keeps copies of its name and settings after detach, so its helper still
    // describes the line. Should attach refuse, the destructor of temporary closes the device.
    if (!attach(&temporary, other->getHelper()))
    {
        netWarning(__FILE__, __LINE__, "attachFrom(..): connection attach failed");
        return false;
    }
    return true;
}

} // namespace Zor
