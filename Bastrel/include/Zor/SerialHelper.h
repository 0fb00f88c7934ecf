#pragma once

#include <Zor/ConnectionHelper.h>
#include <Zor/SerialPort.h>
#include <Zor/String.h>

namespace Zor
{

// Describes a serial port to open (name and settings) for a serial connection; connection
// type 4. When filled from an open port it notes the descriptor's value but never owns or
// closes it.
class SerialHelper : public ConnectionHelper
{
public:
    // Type "SerialHelper" (base "ConnectionHelper").
    static TypeClass s_TypeClass;

    // A default port description.
    SerialHelper() = default;
    // The port name with default settings.
    explicit SerialHelper(const String& In_sName);
    // A copy of the other description.
    SerialHelper(const SerialHelper& In_Other);
    // The port's name, settings and descriptor value.
    explicit SerialHelper(const SerialPort& In_Port);
    // A copy of the other description.
    SerialHelper& operator=(const SerialHelper& In_Other);

    // Type "SerialHelper".
    const TypeClass& getType() const override { return s_TypeClass; }

    // Copies the other description; true.
    bool setHelper(const SerialHelper* In_pOther);
    // Takes the port's name, settings and descriptor value; true.
    bool setHelper(const SerialPort* In_pPort);
    // A default description; true.
    bool setHelper();
    // Sets the port name; true.
    bool setPort(const String& In_sName);

    // The port name.
    const String& getPort() const { return m_sPort; }
    // The settings.
    const scSerialPort_DCS& getAttributes() const { return m_Settings; }
    // The descriptor value of the port it was filled from; -1 when none.
    int getHandleValue() const { return m_nHandle; }

    // Copies another serial helper; false for null and other kinds.
    bool fromHelper(ConnectionHelper* In_pOther) override;
    // 4.
    int getConnectionType() const override { return 4; }
    // The port name.
    String getInfo() override { return m_sPort; }

protected:
    ~SerialHelper() override = default;

private:
    String m_sPort;
    scSerialPort_DCS m_Settings;
    int m_nHandle = -1;
};

} // namespace Zor
