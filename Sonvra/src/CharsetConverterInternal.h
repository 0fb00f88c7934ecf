#pragma once

#include <Zor/CharsetConverter.h>

#include <cstddef>
#include <cstdint>

namespace Zor::CharsetDetail
{

// A whole-range conversion loop for one pair of the library's own decoder and encoder, without
// filter. Works on offsets: p in [p, inEnd) of `in`, q in [q, outEnd) of `out`; both are left
// after the last character read and written whole.
using BulkLoop = CSReturnCodes (*)(const unsigned char* in, size_t& p, size_t inEnd, unsigned char* out,
                                   size_t& q, size_t outEnd, uint32_t replacement);

// Returns the specialised loop for this pair, null when either function is not one of ours.
__attribute__((visibility("hidden"))) BulkLoop findBulkLoop(const CharsetConverter::FromFunc* from,
                                                            const CharsetConverter::ToFunc* to);

// Bytes of the charset's smallest unit (how far to step over a byte sequence that does not decode).
__attribute__((visibility("hidden"))) unsigned int unitSize(Charset charset);

} // namespace Zor::CharsetDetail
