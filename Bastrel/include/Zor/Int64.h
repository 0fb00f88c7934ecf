#pragma once

#include <Zor/Object.h>

#include <cstdint>

namespace Zor
{

class Int64Data;

// A 64-bit integer value shared between copies; the 64 bits read as signed or unsigned.
class Int64 : public Object
{
public:
    // Type "Int64", stream id 12; its default data holds 0.
    static TypeClass s_TypeClass;

    // The shared default, 0.
    Int64();
    // Shares the other's value.
    Int64(const Int64& In_Other);
    // Own data holding the value.
    Int64(int In_nValue);
    // Own data holding the value.
    Int64(unsigned int In_nValue);
    // Own data holding the value.
    Int64(const int64_t& In_nValue);
    // Own data holding the 64 bits unchanged.
    Int64(const uint64_t& In_nValue);
    // Shares the other's value.
    Int64& operator=(const Int64& In_Other);
    // Releases the value.
    ~Int64() override;

    // Type "Int64".
    const TypeClass& getType() const override;

    // Makes the value private and answers it for changing.
    operator int64_t&() { return Int(); }
    // Makes the value private and answers its bits, unsigned, for changing.
    operator uint64_t&() { return UInt(); }
    // The value.
    operator int64_t() const { return Int(); }
    // The 64 bits, unsigned.
    operator uint64_t() const { return UInt(); }
    // The low 8 bits.
    operator char() const { return static_cast<char>(Int()); }
    // The low 8 bits.
    operator unsigned char() const { return static_cast<unsigned char>(Int()); }
    // The low 16 bits.
    operator short() const { return static_cast<short>(Int()); }
    // The low 16 bits.
    operator unsigned short() const { return static_cast<unsigned short>(Int()); }
    // The low 32 bits.
    operator int() const { return static_cast<int>(Int()); }
    // The low 32 bits.
    operator unsigned int() const { return static_cast<unsigned int>(Int()); }

    // Makes the value private and answers it for changing.
    int64_t& Int();
    // The value.
    int64_t Int() const;
    // Makes the value private and answers its bits, unsigned, for changing.
    uint64_t& UInt();
    // The 64 bits, unsigned.
    uint64_t UInt() const;

private:
    const Int64Data& data() const;
};

} // namespace Zor
