/*
 * Holds the name, settings and handle number of a serial port, copied from another helper or from
 * a SerialPort. The copying goes through the setHelper overloads, and a null source resets the
 * fields. The handle is a plain number here: nothing in this code opens or closes it.
 */
#include <Zor/AutoPointer.h>
#include <Zor/SerialHelper.h>

#include "library/LoadOrder.h"

namespace Zor
{

TypeClass SerialHelper::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_TYPE_SERIALHELPER){
    "SerialHelper", &ConnectionHelper::s_TypeClass, nullptr, 0};

SerialHelper::SerialHelper(const String& In_sName) : m_sPort(In_sName) {}

// The base part starts fresh instead of being copied; only the three port fields are taken over.
SerialHelper::SerialHelper(const SerialHelper& In_Other)
    : ConnectionHelper(), m_sPort(In_Other.m_sPort), m_Settings(In_Other.m_Settings),
      m_nHandle(In_Other.m_nHandle)
{
}

SerialHelper::SerialHelper(const SerialPort& In_Port)
{
    setHelper(&In_Port);
}

SerialHelper& SerialHelper::operator=(const SerialHelper& In_Other)
{
    setHelper(&In_Other);
    return *this;
}

bool SerialHelper::setHelper(const SerialHelper* In_pOther)
{
    if (!In_pOther)
        return setHelper();
    m_sPort = In_pOther->m_sPort;
    m_Settings = In_pOther->m_Settings;
    m_nHandle = In_pOther->m_nHandle;
    return true;
}

bool SerialHelper::setHelper(const SerialPort* In_pPort)
{
    if (!In_pPort)
        return setHelper();
    m_sPort = In_pPort->getPort();
    m_Settings = In_pPort->getAttributes();
    m_nHandle = In_pPort->getHandle();
    return true;
}

// The empty state: no name, default settings and -1 for no handle.
bool SerialHelper::setHelper()
{
    m_sPort = String();
    m_Settings = scSerialPort_DCS();
    m_nHandle = -1;
    return true;
}

bool SerialHelper::setPort(const String& In_sName)
{
    m_sPort = In_sName;
    return true;
}

bool SerialHelper::fromHelper(ConnectionHelper* In_pOther)
{
    if (!In_pOther)
        return false;
    // Answers before a counted pointer is put on this object.
    if (In_pOther == this)
        return true;
    AutoPointer<ConnectionHelper> keep(In_pOther);
    // A helper of another type leaves the fields unchanged.
    if (!In_pOther->getType().isInstanceOf(s_TypeClass))
        return false;
    return setHelper(static_cast<const SerialHelper*>(In_pOther));
}

} // namespace Zor
