#pragma once

#include <Zor/BitFieldBase.h>

namespace Zor
{

// A bit field with the names isField and setField.
class BitField : public BitFieldBase
{
public:
    using BitFieldBase::BitFieldBase;
    using BitFieldBase::operator=;

    // Whether bit In_nBit is set.
    bool isField(int In_nBit) const { return isState(In_nBit); }
    // Sets or clears bit In_nBit.
    void setField(int In_nBit, bool In_bOn) { setState(In_nBit, In_bOn); }
};

} // namespace Zor
