#pragma once

#include <Zor/BitStates.h>
#include <Zor/ObjectData.h>

#include <cstdint>

namespace Zor
{

// Shared data of a bit field: the type it reports (so a derived bit-field type can report its
// own) and the bits.
class BitFieldData : public ObjectData
{
public:
    // Builds data of In_Type with no bits, use count 1.
    explicit BitFieldData(const TypeClass& In_Type);
    // Builds data of the other's type with a copy of its bits, use count 1.
    BitFieldData(const BitFieldData& In_Other);

    // Same type, copied bits, use count 1.
    ObjectData* getCopy() const override;
    // The stored type.
    const TypeClass& getType() const override;
    // The longer data is greater; equal lengths compare byte by byte as unsigned values.
    int _compare(const ObjectData& In_Other) const override;
    // Appends "1" or "0" for every used bit, bit 0 first.
    void toDebugString(String& Out_sText) const override;
    // The data size in bytes + 1.
    uint32_t GetByteLength(ObjectsByteFormat* In_pFormat) const override;
    // Writes the value in the object byte format.
    bool Write(ObjectsByteFormat* In_pFormat) const override;
    // Reads the value in the object byte format; false on a short read.
    bool Read(ObjectsByteFormat* In_pFormat) override;

    // The bits.
    BitStates& bits() { return m_Bits; }
    // The bits.
    const BitStates& bits() const { return m_Bits; }

protected:
    // Destroys the data.
    ~BitFieldData() override;

private:
    const TypeClass* m_pType;
    BitStates m_Bits;
};

} // namespace Zor
