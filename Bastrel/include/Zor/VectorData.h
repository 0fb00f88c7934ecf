#pragma once

#include <Zor/ObjectData.h>
#include <Zor/VectorElement.h>

#include <vector>

namespace Zor
{

// The elements of a Vector: a growable array of handle slots.
class VectorData : public ObjectData
{
public:
    // Builds an empty list with use count 1.
    VectorData();
    // Copies the slots (the handles shared), use count 1.
    VectorData(const VectorData& In_Other);

    // A copy of the list, use count 1.
    ObjectData* getCopy() const override;
    // Type "Vector".
    const TypeClass& getType() const override;
    // The longer list is greater; with equal sizes the first element pair that differs decides.
    int _compare(const ObjectData& In_Other) const override;
    // Appends "size: n".
    void toDebugString(String& Out_sText) const override;
    // The count and the elements in the object byte format.
    uint32_t GetByteLength(ObjectsByteFormat* In_pFormat) const override;
    // Writes the u32 count and the elements (tagged, or untagged when the format says so).
    bool Write(ObjectsByteFormat* In_pFormat) const override;
    // Reads the count and the elements; the list grows only as elements arrive.
    bool Read(ObjectsByteFormat* In_pFormat) override;

    // The slots.
    std::vector<VectorElement>& elements() { return m_Elements; }
    // The slots.
    const std::vector<VectorElement>& elements() const { return m_Elements; }

protected:
    // Destroys the slots.
    ~VectorData() override;

private:
    std::vector<VectorElement> m_Elements;
};

} // namespace Zor
