#pragma once

#include <Zor/Connection.h>
#include <Zor/SerialPort.h>

#include <cstdint>

namespace Zor
{

class SerialHelper;

// The byte stream over a serial port, with the stream contract of the socket connections;
// connection type 4. Prepared from a SerialHelper, connect opens the port.
class SerialConnection : public Connection
{
public:
    // Type "SerialConnection" (base "Connection").
    static TypeClass s_TypeClass;

    // A closed port; a new SerialHelper as helper.
    SerialConnection();
    // Closes the port.
    ~SerialConnection() override;
    SerialConnection(const SerialConnection&) = delete;
    SerialConnection& operator=(const SerialConnection&) = delete;

    // Type "SerialConnection".
    const TypeClass& getType() const override { return s_TypeClass; }

    // True when the mode has no bits outside 0x18.
    bool supports(int In_nMode) override;
    // Bytes waiting on the open port; 0 when closed.
    unsigned long dataAvailable(int In_nMode) override;
    // Reads what comes or (mode 2) the whole length; 0xFFFFFFFF when the port failed or closed.
    unsigned long readData(void* Out_pBuffer, unsigned long In_nLength, int In_nMode) override;
    // Writes, or (mode 2) the whole length; 0xFFFFFFFF on failure.
    unsigned long writeData(const void* In_pData, unsigned long In_nLength, int In_nMode) override;
    // The connection's helper, filled from the port as it is now (name, settings, descriptor value).
    ConnectionHelper* getHelper() const override;
    // Copies the description from a SerialHelper; refused while the port is open.
    bool prepare(ConnectionHelper* In_pHelper) override;
    // Opens the described port.
    bool connect() override;
    // True while the port is open.
    bool isValid() const override { return m_Port.isValid(); }
    // Closes the port when open; true.
    bool close() override;
    // 4.
    int getConnectionType() const override { return 4; }
    // Takes over the open port of another serial connection (which is left closed).
    bool attachFrom(Connection* In_pOther) override;

    // The port.
    SerialPort& getPort() { return m_Port; }
    // The port.
    const SerialPort& getPort() const { return m_Port; }
    using ByteStream::attach;
    // Takes over the port's name, settings and open device (the port is left closed) and the
    // description from the helper, or from the port without one; refused while open.
    bool attach(SerialPort* In_pPort, ConnectionHelper* In_pHelper);
    // Moves name, settings and open device into the port; refused when closed.
    bool detach(SerialPort* Out_pPort);
    // The thread's last error, or 0 (the error cleared) when the port is closed or closing.
    uint32_t checkClosingError();

private:
    SerialPort m_Port;
};

} // namespace Zor
