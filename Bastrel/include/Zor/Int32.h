#pragma once

#include <Zor/Object.h>

#include <cstdint>

namespace Zor
{

class Int32Data;

// A 32-bit integer value shared between copies; the 32 bits read as signed or unsigned.
class Int32 : public Object
{
public:
    // Type "Int32", stream id 11; its default data holds 0.
    static TypeClass s_TypeClass;

    // The shared default, 0.
    Int32();
    // Shares the other's value.
    Int32(const Int32& In_Other);
    // Own data holding the value.
    Int32(int In_nValue);
    // Own data holding the 32 bits unchanged.
    Int32(unsigned int In_nValue);
    // Own data holding the low 32 bits.
    Int32(long In_nValue);
    // Own data holding the low 32 bits.
    Int32(unsigned long In_nValue);
    // Shares the other's value.
    Int32& operator=(const Int32& In_Other);
    // Releases the value.
    ~Int32() override;

    // Type "Int32".
    const TypeClass& getType() const override;

    // Makes the value private and answers it for changing.
    operator int32_t&() { return Int(); }
    // Makes the value private and answers its bits, unsigned, for changing.
    operator uint32_t&() { return UInt(); }
    // The value.
    operator int32_t() const { return Int(); }
    // The 32 bits, unsigned.
    operator uint32_t() const { return UInt(); }
    // The low 8 bits.
    operator char() const { return static_cast<char>(Int()); }
    // The low 8 bits.
    operator unsigned char() const { return static_cast<unsigned char>(Int()); }
    // The low 16 bits.
    operator short() const { return static_cast<short>(Int()); }
    // The low 16 bits.
    operator unsigned short() const { return static_cast<unsigned short>(Int()); }

    // Makes the value private and answers it for changing.
    int32_t& Int();
    // The value.
    int32_t Int() const;
    // Makes the value private and answers its bits, unsigned, for changing.
    uint32_t& UInt();
    // The 32 bits, unsigned.
    uint32_t UInt() const;

private:
    const Int32Data& data() const;
};

} // namespace Zor
