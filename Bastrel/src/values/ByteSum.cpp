/*
 * Adds up byte values, so 1, 2 and 255 give 258; getCRC() returns the low 32 bits, and null or
 * non-positive lengths give 0.
 */
#include <Zor/ByteSum.h>

namespace Zor
{

uint32_t getCRC(const void* In_pData, int In_nLength)
{
    return static_cast<uint32_t>(getCRC2(In_pData, In_nLength));
}

uint64_t getCRC2(const void* In_pData, int In_nLength)
{
    if (!In_pData || In_nLength <= 0)
        return 0;
    const auto* bytes = static_cast<const unsigned char*>(In_pData);
    uint64_t sum = 0;
    for (int i = 0; i < In_nLength; ++i)
        sum += bytes[i];
    return sum;
}

} // namespace Zor
