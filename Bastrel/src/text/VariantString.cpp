/*
 * Wraps a VariantStringData in a value-like handle. Changes go through privateData(), which gives
 * the handle data of its own before anything is modified. The typed setters meet in setValue(),
 * where a null value clears the handle instead of being stored. The getters that return a
 * changeable reference first ask the current data whether the value can be read as that type.
 */
#include <Zor/VariantString.h>

#include "library/LoadOrder.h"

namespace Zor
{

TypeClass VariantString::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_TYPE_VARIANTSTRING){
    "VariantString", &Object::s_TypeClass, new VariantStringData(), 18};

// Starts on the default data held by the type class instead of creating a VariantStringData here.
VariantString::VariantString() : Object(s_TypeClass.getDefaultData(), AdoptTag{}) {}

VariantString::VariantString(const String& In_sText) : Object(s_TypeClass.getDefaultData(), AdoptTag{})
{
    setString(In_sText);
}

VariantString& VariantString::operator=(const VariantString& In_Other)
{
    Object::operator=(In_Other);
    return *this;
}

VariantString& VariantString::operator=(const String& In_sText)
{
    return setString(In_sText);
}

VariantString& VariantString::operator=(const char* In_pText)
{
    return setString(String(In_pText));
}

VariantString& VariantString::setString(const String& In_sText)
{
    // An empty text is not stored: the handle lets go of its data, just as setValue() does for
    // null.
    if (In_sText.isEmpty())
        clearRef();
    else
        privateData().setString(In_sText);
    return *this;
}

VariantString& VariantString::setDateTime(const DateTime& In_Value)
{
    return setValue(In_Value);
}

VariantString& VariantString::setDouble(const Double& In_Value)
{
    return setValue(In_Value);
}

VariantString& VariantString::setDuration(const Duration& In_Value)
{
    return setValue(In_Value);
}

VariantString& VariantString::setInt64(const Int64& In_Value)
{
    return setValue(In_Value);
}

VariantString& VariantString::setUuid(const Uuid& In_Value)
{
    return setValue(In_Value);
}

VariantString& VariantString::setValue(const Object& In_Value)
{
    if (In_Value.isNull())
        clearRef();
    else
        privateData().setValue(In_Value);
    return *this;
}

Int64& VariantString::getInt64()
{
    // A value that does not read throws before the handle takes data of its own.
    if (!data().isInt64())
        throw "not a valid Int64 in VariantStringData::getInt64()";
    // The data's non-const getter also drops the kept text, because the caller may change the
    // number through the reference.
    return privateData().getInt64();
}

Double& VariantString::getDouble()
{
    if (!data().isDouble())
        throw "not a valid Double in VariantStringData::getDouble()";
    return privateData().getDouble();
}

DateTime& VariantString::getDateTime()
{
    if (!data().isDateTime())
        throw "not a valid DateTime in VariantStringData::getDateTime()";
    return privateData().getDateTime();
}

Duration& VariantString::getDuration()
{
    if (!data().isDuration())
        throw "not a valid Duration in VariantStringData::getDuration()";
    return privateData().getDuration();
}

Uuid& VariantString::getUuid()
{
    if (!data().isUuid())
        throw "not a valid Uuid in VariantStringData::getUuid()";
    return privateData().getUuid();
}

const String& VariantString::getString()
{
    makeUnique();
    return data().getString();
}

const TypeClass& VariantString::getType() const
{
    return s_TypeClass;
}

VariantStringData& VariantString::privateData()
{
    // This has to come before m_pData is used, since it may put other data in its place.
    initRef();
    return *static_cast<VariantStringData*>(m_pData);
}

uint64_t VariantString::integer() const
{
    return getInt64().UInt();
}

VariantString& VariantString::setSigned(int64_t In_nValue)
{
    return setInt64(Int64(In_nValue));
}

VariantString& VariantString::setUnsigned(uint64_t In_nValue)
{
    return setInt64(Int64(In_nValue));
}

} // namespace Zor
