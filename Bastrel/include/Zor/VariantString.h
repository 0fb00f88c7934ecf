#pragma once

#include <Zor/DateTime.h>
#include <Zor/Double.h>
#include <Zor/Duration.h>
#include <Zor/Int64.h>
#include <Zor/Object.h>
#include <Zor/String.h>
#include <Zor/Uuid.h>
#include <Zor/VariantStringData.h>

#include <cstdint>

namespace Zor
{

// Text and typed value at once: keeps a text as it was given and parses it into an Int64,
// Double, DateTime, Duration or Uuid when asked; a typed value set gives its text on demand.
class VariantString : public Object
{
public:
    // Type "VariantString", stream id 18; its default data has a null text and no value.
    static TypeClass s_TypeClass;

    // The shared default (no text, no value).
    VariantString();
    // Shares the other's data.
    VariantString(const VariantString& In_Other) : Object(In_Other, TrustedTag{}) {}
    // The text (and the text as value); an empty text gives the shared default.
    VariantString(const String& In_sText);
    // Releases the data.
    ~VariantString() override = default;

    // Shares the other's data.
    VariantString& operator=(const VariantString& In_Other);
    // As setString.
    VariantString& operator=(const String& In_sText);
    // As setString with the text.
    VariantString& operator=(const char* In_pText);
    // As setDateTime.
    VariantString& operator=(const DateTime& In_Value) { return setDateTime(In_Value); }
    // As setDouble.
    VariantString& operator=(const Double& In_Value) { return setDouble(In_Value); }
    // As setDuration.
    VariantString& operator=(const Duration& In_Value) { return setDuration(In_Value); }
    // As setInt64.
    VariantString& operator=(const Int64& In_Value) { return setInt64(In_Value); }
    // As setUuid.
    VariantString& operator=(const Uuid& In_Value) { return setUuid(In_Value); }
    // The integer widened to 64 bits with its sign, as setInt64.
    VariantString& operator=(char In_nValue) { return setSigned(static_cast<signed char>(In_nValue)); }
    // The integer widened to 64 bits with zeros, as setInt64.
    VariantString& operator=(unsigned char In_nValue) { return setUnsigned(In_nValue); }
    // The integer widened to 64 bits with its sign, as setInt64.
    VariantString& operator=(short In_nValue) { return setSigned(In_nValue); }
    // The integer widened to 64 bits with zeros, as setInt64.
    VariantString& operator=(unsigned short In_nValue) { return setUnsigned(In_nValue); }
    // The integer widened to 64 bits with its sign, as setInt64.
    VariantString& operator=(int In_nValue) { return setSigned(In_nValue); }
    // The integer widened to 64 bits with zeros, as setInt64.
    VariantString& operator=(unsigned int In_nValue) { return setUnsigned(In_nValue); }
    // The integer widened to 64 bits with its sign, as setInt64.
    VariantString& operator=(long In_nValue) { return setSigned(In_nValue); }
    // The integer widened to 64 bits with zeros, as setInt64.
    VariantString& operator=(unsigned long In_nValue) { return setUnsigned(In_nValue); }
    // The integer with its sign, as setInt64.
    VariantString& operator=(long long In_nValue) { return setSigned(In_nValue); }
    // The integer, as setInt64.
    VariantString& operator=(unsigned long long In_nValue) { return setUnsigned(In_nValue); }

    // A non-empty text becomes text and value; an empty text resets to the shared default.
    VariantString& setString(const String& In_sText);
    // A null date and time resets; otherwise it becomes the value and the text is made from it later.
    VariantString& setDateTime(const DateTime& In_Value);
    // A null number resets; otherwise it becomes the value and the text is made from it later.
    VariantString& setDouble(const Double& In_Value);
    // A null duration resets; otherwise it becomes the value and the text is made from it later.
    VariantString& setDuration(const Duration& In_Value);
    // A null number resets; otherwise it becomes the value and the text is made from it later.
    VariantString& setInt64(const Int64& In_Value);
    // A null identifier resets; otherwise it becomes the value and the text is made from it later.
    VariantString& setUuid(const Uuid& In_Value);
    // A null value resets; otherwise it becomes the value and the text is made from it later.
    VariantString& setValue(const Object& In_Value);

    // True when the value is an Int64 or the whole text reads as an integer.
    bool isInt64() const { return data().isInt64(); }
    // True when the value is a Double or the whole text reads as a decimal number.
    bool isDouble() const { return data().isDouble(); }
    // True when the value is a DateTime or the text reads as one.
    bool isDateTime() const { return data().isDateTime(); }
    // True when the value is a Duration or the text reads as one.
    bool isDuration() const { return data().isDuration(); }
    // True when the value is a Uuid or the text reads as one.
    bool isUuid() const { return data().isUuid(); }
    // The current value; undefined when there is none.
    const Object& getValue() const { return data().getValue(); }

    // The value when isInt64 answers true, else the null Int64.
    const Int64& getInt64() const { return data().getInt64(); }
    // The value when isDouble answers true, else the null Double.
    const Double& getDouble() const { return data().getDouble(); }
    // The value when isDateTime answers true, else the null DateTime.
    const DateTime& getDateTime() const { return data().getDateTime(); }
    // The value when isDuration answers true, else the null Duration.
    const Duration& getDuration() const { return data().getDuration(); }
    // The value when isUuid answers true, else the null Uuid.
    const Uuid& getUuid() const { return data().getUuid(); }
    // The value for changes (private data; the text is made again from it later); throws the
    // const char* "not a valid Int64 in VariantStringData::getInt64()" when it is none.
    Int64& getInt64();
    // As getInt64, for a Double.
    Double& getDouble();
    // As getInt64, for a DateTime.
    DateTime& getDateTime();
    // As getInt64, for a Duration.
    Duration& getDuration();
    // As getInt64, for a Uuid.
    Uuid& getUuid();

    // The text, made from the value when there is none.
    const String& getString() const { return data().getString(); }
    // Makes the data private, then answers the text.
    const String& getString();

    // The const getInt64.
    operator const Int64&() const { return getInt64(); }
    // The const getDouble.
    operator const Double&() const { return getDouble(); }
    // The const getDateTime.
    operator const DateTime&() const { return getDateTime(); }
    // The const getDuration.
    operator const Duration&() const { return getDuration(); }
    // The const getUuid.
    operator const Uuid&() const { return getUuid(); }
    // The text.
    operator const String&() const { return getString(); }
    // The const getInt64 cut to 8 bits (0 when it is no Int64).
    operator char() const { return static_cast<char>(integer()); }
    // The const getInt64 cut to 8 bits.
    operator unsigned char() const { return static_cast<unsigned char>(integer()); }
    // The const getInt64 cut to 16 bits.
    operator short() const { return static_cast<short>(integer()); }
    // The const getInt64 cut to 16 bits.
    operator unsigned short() const { return static_cast<unsigned short>(integer()); }
    // The const getInt64 cut to 32 bits.
    operator int() const { return static_cast<int>(integer()); }
    // The const getInt64 cut to 32 bits.
    operator unsigned int() const { return static_cast<unsigned int>(integer()); }
    // The const getInt64.
    operator long() const { return static_cast<long>(integer()); }
    // The const getInt64.
    operator unsigned long() const { return static_cast<unsigned long>(integer()); }
    // The const getInt64.
    operator long long() const { return static_cast<long long>(integer()); }
    // The const getInt64.
    operator unsigned long long() const { return integer(); }

    // Type "VariantString".
    const TypeClass& getType() const override;

private:
    // The held data; the shared default when an Object assignment left the handle undefined.
    const VariantStringData& data() const
    {
        return *static_cast<const VariantStringData*>(m_pData ? m_pData : s_TypeClass.getDefaultData());
    }
    // Gives the handle data of its own to change.
    VariantStringData& privateData();
    // The 64 bits of the const getInt64.
    uint64_t integer() const;
    VariantString& setSigned(int64_t In_nValue);
    VariantString& setUnsigned(uint64_t In_nValue);
};

} // namespace Zor
