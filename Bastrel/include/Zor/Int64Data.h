#pragma once

#include <Zor/ObjectData.h>

#include <cstdint>

namespace Zor
{

// Shared data of an Int64: one 64-bit integer, read signed or unsigned.
class Int64Data : public ObjectData
{
public:
    // Builds data holding In_nValue, with use count 1.
    explicit Int64Data(int64_t In_nValue = 0);

    // A copy of the value, use count 1.
    ObjectData* getCopy() const override;
    // Type "Int64".
    const TypeClass& getType() const override;
    // Orders the values as signed numbers.
    int _compare(const ObjectData& In_Other) const override;
    // Appends the value read unsigned and signed.
    void toDebugString(String& Out_sText) const override;
    // The signed decimal text.
    String toString() const override;
    // Reads a decimal, or C-notation unsigned, text that must fit in 64 bits; empty gives 0.
    bool fromString(const String& In_sText) override;
    // True when the value is 0.
    bool isNullData() const override;
    // 8 bytes.
    uint32_t GetByteLength(ObjectsByteFormat* In_pFormat) const override;
    // Writes the value in the object byte format.
    bool Write(ObjectsByteFormat* In_pFormat) const override;
    // Reads the value in the object byte format; false on a short read.
    bool Read(ObjectsByteFormat* In_pFormat) override;

    // The value.
    int64_t& value() { return m_nValue; }
    // The value.
    int64_t value() const { return m_nValue; }

protected:
    // Destroys the data.
    ~Int64Data() override;

private:
    int64_t m_nValue;
};

} // namespace Zor
