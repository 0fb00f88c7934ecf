#pragma once

#include <Zor/BitStatesBase.h>

#include <bit>
#include <cstdint>
#include <type_traits>

namespace Zor
{

// On/off states held in one unsigned integer (8, 16, 32 or 64 bits); bit n is bit n of the value.
template <typename T>
class BitState : public BitStatesBase
{
    static_assert(std::is_unsigned_v<T> &&
                      (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8),
                  "BitState holds an unsigned integer of 8, 16, 32 or 64 bits");
    // The data is the value's own bytes, so bit n of the value must live in byte n / 8.
    static_assert(std::endian::native == std::endian::little, "BitState needs a little-endian host");

public:
    // All states clear.
    BitState() : m_Value(0) {}

    // 8, 16, 32 or 64.
    int GetUsedBitCount() const override { return static_cast<int>(sizeof(T) * 8); }
    // 1, 2, 4 or 8.
    int GetDataSize() const override { return static_cast<int>(sizeof(T)); }
    // The value's bytes.
    const unsigned char* GetData() const override { return reinterpret_cast<const unsigned char*>(&m_Value); }
    // The value's bytes, writable.
    unsigned char* GetNonConstData() override { return reinterpret_cast<unsigned char*>(&m_Value); }

    // The value.
    T GetValue() const { return m_Value; }
    // Replaces the value.
    void SetValue(T In_Value) { m_Value = In_Value; }

private:
    T m_Value;
};

} // namespace Zor
