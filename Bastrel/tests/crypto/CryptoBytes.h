#pragma once

// Byte strings of the cipher tests.
#include <cstddef>
#include <random>
#include <vector>

namespace Zor::Testing
{

using Bytes = std::vector<unsigned char>;

inline Bytes randomBytes(std::mt19937& In_Random, size_t In_nLength)
{
    Bytes bytes(In_nLength);
    for (auto& b : bytes)
        b = static_cast<unsigned char>(In_Random());
    return bytes;
}

} // namespace Zor::Testing
