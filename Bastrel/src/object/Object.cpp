/*
 * Handles that share reference-counted data: copying or assigning a handle adds a use instead of
 * copying the data. Before changing data in place, makeUnique() gives the handle its own copy, so
 * other holders see no change. A handle counts as null when it has no data or points to its type's
 * default data, which is static and is taken without a use.
 */
#include <Zor/Object.h>

#include <Zor/String.h>

#include "library/LoadOrder.h"

#include <functional>

namespace Zor
{

TypeClass Object::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_TYPE_OBJECT){"Object", nullptr, nullptr, 0};

Object::Object(const Object& In_Other) : m_pData(nullptr)
{
    // The type is tested before use(), so a throw leaves no use behind. m_pData is null by then
    // because the error text reads it.
    ObjectData* data = In_Other.m_pData;
    const TypeClass& type = data ? data->getType() : In_Other.getType();
    if (!type.isInstanceOf(Object::s_TypeClass))
        throwNotAssignable(In_Other);
    if (data)
        data->use();
    m_pData = data;
}

Object& Object::operator=(const Object& In_Other)
{
    if (!secure_assignData(In_Other.m_pData))
        throwNotAssignable(In_Other);
    return *this;
}

const TypeClass& Object::getType() const
{
    return s_TypeClass;
}

int Object::compare(const Object& In_Other) const
{
    // Different types are ordered by address, so that order holds only within one run. Within one
    // type, a handle without data comes first; two of those are already equal here.
    if (m_pData == In_Other.m_pData)
        return 0;
    const TypeClass& mine = getDataType();
    const TypeClass& theirs = In_Other.getDataType();
    if (&mine != &theirs)
        return std::less<const TypeClass*>()(&mine, &theirs) ? -1 : 1;
    if (m_pData && In_Other.m_pData)
        return m_pData->_compare(*In_Other.m_pData);
    return m_pData ? 1 : -1;
}

void Object::clearRef()
{
    ObjectData* defaultData = getDataType().getDefaultData();
    if (m_pData == defaultData)
        return;
    ObjectData* old = m_pData;
    m_pData = defaultData;
    if (old)
        old->release();
}

void Object::makeUnique()
{
    if (!m_pData || m_pData->getUseCount() == 1)
        return;
    ObjectData* copy = m_pData->getCopy();
    // Without a copy the handle goes on sharing its data.
    if (!copy)
        return;
    ObjectData* old = m_pData;
    m_pData = copy;
    old->release();
}

void Object::initRef()
{
    ObjectData* defaultData = getType().getDefaultData();
    if (m_pData && m_pData != defaultData)
    {
        if (m_pData->getUseCount() == 1)
            return;
        makeUnique();
        return;
    }
    if (!defaultData)
        return;
    // The default data is static: leaving it needs no release.
    m_pData = defaultData->getCopy();
}

bool Object::isNull() const
{
    return !m_pData || m_pData == m_pData->getType().getDefaultData();
}

bool Object::secure_assignData(ObjectData* const& In_pData)
{
    ObjectData* data = In_pData;
    if (data && !data->getType().isInstanceOf(getType()))
        return false;
    ObjectData::secure_assign(m_pData, data);
    return true;
}

void Object::throwNotAssignable(const Object& In_Other) const
{
    throw String::getFormatted("Object '%s' is not assignable to object '%s'", toDebugString().c_str(),
                               In_Other.toDebugString().c_str());
}

String Object::toString() const
{
    return m_pData ? m_pData->toString() : String();
}

bool Object::fromString(const String& In_sText)
{
    // The parse changes data in place, so it must not be shared. A text that gives null data still
    // returns true but puts the default back; a failed parse puts it back and returns false.
    makeUnique();
    if (!m_pData)
        return false;
    const bool ok = m_pData->fromString(In_sText);
    if (ok && !m_pData->isNullData())
        return true;
    clearRef();
    return ok;
}

String Object::toDebugString() const
{
    String text(getDataType().getClassName());
    text += ":";
    if (m_pData)
        m_pData->toDebugString(text);
    else
        text += "<null>";
    return text;
}

void Object::logUseCount() const
{
    if (m_pData)
        m_pData->LogUseCount();
    else
        ObjectData::LogGlobalUseCount();
}

} // namespace Zor
