#pragma once

#include <Zor/String.h>

#include <cstdint>

namespace Zor::NumberValueText
{
#pragma GCC visibility push(hidden)

// Reads the text form of an integer value: a '-' followed by decimal digits, or an unsigned number
// in C notation (0x1F, 017, 0b101, decimal). Every character must be used; the empty text is 0.
bool readWhole(const String& In_sText, bool& Out_bNegative, uint64_t& Out_nMagnitude);

#pragma GCC visibility pop
} // namespace Zor::NumberValueText
