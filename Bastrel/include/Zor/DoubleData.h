#pragma once

#include <Zor/ObjectData.h>

#include <cstdint>

namespace Zor
{

// Shared data of a Double: one IEEE 754 double.
class DoubleData : public ObjectData
{
public:
    // Builds data holding In_dValue, with use count 1.
    explicit DoubleData(double In_dValue = 0.0);

    // A copy of the value, use count 1.
    ObjectData* getCopy() const override;
    // Type "Double".
    const TypeClass& getType() const override;
    // 1, -1 or 0 by the numeric comparison (0 when either is a NaN).
    int _compare(const ObjectData& In_Other) const override;
    // Appends the value with six decimals.
    void toDebugString(String& Out_sText) const override;
    // The value with six decimals ("%f").
    String toString() const override;
    // Reads a number after optional blanks ("%lf"); trailing text is ignored.
    bool fromString(const String& In_sText) override;
    // True when the value is 0.0 (a NaN is not null).
    bool isNullData() const override;
    // 8 bytes.
    uint32_t GetByteLength(ObjectsByteFormat* In_pFormat) const override;
    // Writes the value in the object byte format.
    bool Write(ObjectsByteFormat* In_pFormat) const override;
    // Reads the value in the object byte format; false on a short read.
    bool Read(ObjectsByteFormat* In_pFormat) override;

    // The value.
    double& value() { return m_dValue; }
    // The value.
    const double& value() const { return m_dValue; }

protected:
    // Destroys the data.
    ~DoubleData() override;

private:
    double m_dValue;
};

} // namespace Zor
