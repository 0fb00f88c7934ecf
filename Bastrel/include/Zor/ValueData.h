#pragma once

#include <Zor/ObjectData.h>
#include <Zor/Section.h>
#include <Zor/String.h>

namespace Zor
{

// The shared data of a Section::Value: a key and a variant string (text and typed value).
class ValueData : public ObjectData
{
public:
    // An empty key and an empty text, use count 1.
    ValueData();
    // A key with a text, use count 1.
    ValueData(const String& In_sKey, const String& In_sText);
    // A key with a typed value, use count 1.
    ValueData(const String& In_sKey, const Object& In_value);
    // A copy sharing key and value, use count 1.
    ValueData(const ValueData& In_other);

    // A copy with use count 1.
    ObjectData* getCopy() const override;
    // Type "Value".
    const TypeClass& getType() const override;
    // Orders by key, then by the variant string.
    int _compare(const ObjectData& In_other) const override;
    // Appends "Key: ", the key, " Value: " and the typed value's debug text.
    void toDebugString(String& Out_sText) const override;
    // The type of the typed value.
    const TypeClass& Get() const;

    // The key.
    String m_sKey;
    // The text.
    String m_sText;
    // The typed value (the text itself after a text was set).
    Object m_value;

protected:
    // Releases key and value.
    ~ValueData() override;
};

inline const ValueData* Section::Value::data() const
{
    return static_cast<const ValueData*>(m_pData ? m_pData : s_TypeClass.getDefaultData());
}

} // namespace Zor
