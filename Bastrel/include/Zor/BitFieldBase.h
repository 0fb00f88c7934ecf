#pragma once

#include <Zor/Object.h>

namespace Zor
{

class BitFieldData;

// Numbered on/off states shared between copies; every change makes the bits private first.
class BitFieldBase : public Object
{
public:
    // Type "BitFieldBase", stream id 13; its default data holds no bits.
    static TypeClass s_TypeClass;

    // The shared default: no bits.
    BitFieldBase();
    // Shares the other's bits.
    BitFieldBase(const BitFieldBase& In_Other);
    // Shares the other's bits.
    BitFieldBase& operator=(const BitFieldBase& In_Other);
    // Releases the bits.
    ~BitFieldBase() override;

    // Type "BitFieldBase".
    const TypeClass& getType() const override;

    // Clears every bit.
    void clear();
    // Clears the bits from In_nFrom up to but not including In_nTo.
    void clear(int In_nFrom, int In_nTo);
    // Sets every used bit.
    void fill();
    // Sets the bits from In_nFrom up to but not including In_nTo.
    void fill(int In_nFrom, int In_nTo);
    // True when no bit is set.
    bool isClear() const;
    // Whether bit In_nBit is set (clear outside the data).
    bool isState(int In_nBit) const;
    // Uses In_nBits bits, keeping the states that fit.
    void setSize(int In_nBits);
    // Sets or clears bit In_nBit (ignored outside the data).
    void setState(int In_nBit, bool In_bOn);
    // The used bit count.
    int getSize() const;

protected:
    // Builds the handle without data, for derived types that supply their own.
    explicit BitFieldBase(int In_nNoData);

private:
    const BitFieldData& data() const;
    BitFieldData& writable();
};

} // namespace Zor
