#pragma once

#include <Zor/ObjectData.h>
#include <Zor/Section.h>
#include <Zor/String.h>
#include <Zor/VariantString.h>

#include <atomic>

namespace Zor
{

// The shared data of a Section::Value: a key, its text and its typed view. A value set as text
// keeps the text as it is; the typed view (a VariantString) is made from the text the first
// time a typed question needs it, published atomically so that handles on several threads may
// ask at once. A value set from a typed object keeps only the typed view and takes its text
// from there.
class ValueData : public ObjectData
{
public:
    // An empty key and an empty text, use count 1.
    ValueData();
    // A key with a text, use count 1.
    ValueData(const String& In_sKey, const String& In_sText);
    // A key with a typed value, use count 1.
    ValueData(const String& In_sKey, const Object& In_value);
    // A copy sharing key, text and typed value, use count 1.
    ValueData(const ValueData& In_other);

    // A copy with use count 1.
    ObjectData* getCopy() const override;
    // Type "Value".
    const TypeClass& getType() const override;
    // Orders by key, then by the variant string.
    int _compare(const ObjectData& In_other) const override;
    // Appends "Key: ", the key, " Value: " and the typed value's debug text.
    void toDebugString(String& Out_sText) const override;
    // The key and the typed value tagged.
    uint32_t GetByteLength(ObjectsByteFormat* In_pFormat) const override;
    // Writes the key, then the typed value tagged.
    bool Write(ObjectsByteFormat* In_pFormat) const override;
    // Reads the key and the typed value.
    bool Read(ObjectsByteFormat* In_pFormat) override;
    // The type of the typed value.
    const TypeClass& Get() const;

    // The text (made from the typed value when it was set as one).
    const String& text() const { return m_bText ? m_sText : typed().getString(); }
    // The typed view, made from the text when first needed.
    const VariantString& typed() const;
    // Text and typed view become the text.
    void setText(const String& In_sText);
    // The typed value becomes the object; the text follows from it.
    void setTyped(const Object& In_value);
    // The text for changes through a reference: the typed view is made afresh from it later.
    String& textForChange();
    // The typed view for changes (private data only): the text follows from it afterwards.
    VariantString& typedForChange();

    // The key.
    String m_sKey;

protected:
    // Releases key, text and typed view.
    ~ValueData() override;

private:
    ValueData& operator=(const ValueData&) = delete;

    String m_sText;
    bool m_bText;
    mutable std::atomic<VariantString*> m_pTyped;
};

inline const ValueData* Section::Value::data() const
{
    return static_cast<const ValueData*>(m_pData ? m_pData : s_TypeClass.getDefaultData());
}

} // namespace Zor
