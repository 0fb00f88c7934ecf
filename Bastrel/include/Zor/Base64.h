#pragma once

#include <cstdint>

namespace Zor
{

// Writes Base64 text (RFC 4648 alphabet, '=' padding, no line breaks) of the input into at most
// InOut_nOutputLength characters, rounded down to whole groups of 4. On return InOut_nInputLength
// holds the input bytes used and InOut_nOutputLength the characters written (no terminating zero).
void convToBase64(const void* In_pInput, uint32_t& InOut_nInputLength, void* Out_pOutput,
                  uint32_t& InOut_nOutputLength);

// Decodes Base64 text into at most InOut_nOutputLength bytes, rounded down to a multiple of 3. CR and
// LF are skipped; '=' and other characters count as non-symbols of a group. On return
// InOut_nInputLength holds the characters used and InOut_nOutputLength the bytes written.
void convFromBase64(const void* In_pInput, uint32_t& InOut_nInputLength, void* Out_pOutput,
                    uint32_t& InOut_nOutputLength);

} // namespace Zor
