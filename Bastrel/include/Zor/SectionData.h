#pragma once

#include <Zor/ObjectData.h>
#include <Zor/Section.h>
#include <Zor/String.h>

#include <vector>

namespace Zor
{

// The shared data of a Section: kind, name, values and sub-sections in insertion order.
class SectionData : public ObjectData
{
public:
    // An empty element, use count 1.
    SectionData();
    // A node of this kind and name, use count 1.
    SectionData(Section::Types In_nType, const String& In_sName);
    // A node of this kind and name holding these lists (the handles shared), use count 1.
    SectionData(Section::Types In_nType, const String& In_sName, const std::vector<Section::Value>& In_values,
                const std::vector<Section>& In_sections);
    // A copy sharing name and elements, use count 1.
    SectionData(const SectionData& In_other);
    // Takes the other's kind, name and lists (the handles shared).
    SectionData& operator=(const SectionData& In_other);

    // A copy with use count 1.
    ObjectData* getCopy() const override;
    // Type "Section".
    const TypeClass& getType() const override;
    // Orders by kind, then name, then values, then sub-sections.
    int _compare(const ObjectData& In_other) const override;
    // Appends the name.
    void toDebugString(String& Out_sText) const override;
    // The kind (when the format asks for it), the name and the two lists.
    uint32_t GetByteLength(ObjectsByteFormat* In_pFormat) const override;
    // Writes the kind (when the format asks for it), the name, the values and the sub-sections.
    bool Write(ObjectsByteFormat* In_pFormat) const override;
    // Reads what Write writes; false as soon as a member fails.
    bool Read(ObjectsByteFormat* In_pFormat) override;

    // The kind.
    Section::Types m_nType;
    // The name (what it holds depends on the kind).
    String m_sName;
    // The values in insertion order.
    std::vector<Section::Value> m_values;
    // The sub-sections in insertion order.
    std::vector<Section> m_sections;

protected:
    // Releases the lists.
    ~SectionData() override;
};

inline const SectionData* Section::data() const
{
    return static_cast<const SectionData*>(m_pData ? m_pData : s_TypeClass.getDefaultData());
}

} // namespace Zor
