#pragma once

#include <cstdint>

namespace Zor
{

// The sum of all bytes (as unsigned values) kept in 32 bits; 0 for a length of 0 or less.
uint32_t getCRC(const void* In_pData, int In_nLength);

// The sum of all bytes (as unsigned values) in 64 bits; 0 for a length of 0 or less.
uint64_t getCRC2(const void* In_pData, int In_nLength);

} // namespace Zor
