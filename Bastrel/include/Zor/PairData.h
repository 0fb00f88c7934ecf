#pragma once

#include <Zor/Object.h>
#include <Zor/ObjectData.h>

namespace Zor
{

// The two values of a Pair.
class PairData : public ObjectData
{
public:
    // Builds two undefined values, use count 1.
    PairData();
    // Builds the two values sharing the given handles' data, use count 1.
    PairData(const Object& In_Value1, const Object& In_Value2);
    // Copies both handles, use count 1.
    PairData(const PairData& In_Other);

    // A copy of the pair, use count 1.
    ObjectData* getCopy() const override;
    // Type "Pair".
    const TypeClass& getType() const override;
    // Value 1, then value 2.
    int _compare(const ObjectData& In_Other) const override;
    // Appends " Value1: ", the first value's debug text, " Value2: " and the second's.
    void toDebugString(String& Out_sText) const override;
    // Both values tagged.
    uint32_t GetByteLength(ObjectsByteFormat* In_pFormat) const override;
    // Writes both values tagged.
    bool Write(ObjectsByteFormat* In_pFormat) const override;
    // Reads both values tagged.
    bool Read(ObjectsByteFormat* In_pFormat) override;

    // The first value.
    Object& value1() { return m_Value1; }
    // The first value.
    const Object& value1() const { return m_Value1; }
    // The second value.
    Object& value2() { return m_Value2; }
    // The second value.
    const Object& value2() const { return m_Value2; }

protected:
    // Destroys the values.
    ~PairData() override;

private:
    Object m_Value1;
    Object m_Value2;
};

} // namespace Zor
