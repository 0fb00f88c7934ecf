/*
 * Carries a file name and a valid flag as a connection's helper. Setting a name makes it valid,
 * even an empty one, while setFileHelper without arguments empties the name, drops the flag and
 * returns false.
 */
#include <Zor/FileHelper.h>

#include "library/LoadOrder.h"

namespace Zor
{

TypeClass FileHelper::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_TYPE_FILEHELPER){
    "FileHelper", &ConnectionHelper::s_TypeClass, nullptr, 0};

FileHelper::FileHelper(const char* In_pName) : m_bValid(true), m_sFileName(In_pName ? In_pName : "") {}

FileHelper::FileHelper(const FileHelper& In_Other)
    : ConnectionHelper(), m_bValid(In_Other.m_bValid), m_sFileName(In_Other.m_sFileName)
{
}

FileHelper& FileHelper::operator=(const FileHelper& In_Other)
{
    m_bValid = In_Other.m_bValid;
    m_sFileName = In_Other.m_sFileName;
    return *this;
}

bool FileHelper::setFileHelper(const String& In_sName)
{
    m_sFileName = In_sName;
    m_bValid = true;
    return true;
}

bool FileHelper::setFileHelper(const char* In_pName)
{
    return setFileHelper(String(In_pName ? In_pName : ""));
}

bool FileHelper::setFileHelper()
{
    m_sFileName = String();
    m_bValid = false;
    return false;
}

// False has two meanings: for a null or foreign helper this object stays unchanged, while for an
// invalid FileHelper its name and flag have been taken over.
bool FileHelper::fromHelper(ConnectionHelper* In_pOther)
{
    if (!In_pOther || In_pOther->getConnectionType() != 48)
        return false;
    if (In_pOther == this)
        return true;
    // Type 48 is only ever a FileHelper.
    const FileHelper* other = static_cast<const FileHelper*>(In_pOther);
    m_sFileName = other->m_sFileName;
    m_bValid = other->m_bValid;
    return m_bValid;
}

} // namespace Zor
