#pragma once

namespace Zor
{

// Stands in for the Windows GUID generator: random identifiers from the kernel's generator.
class GuidSource
{
public:
    // Fills sixteen bytes in text order (RFC 4122 network order) with a random identifier of
    // version 4 and variant 2; false, with the bytes zeroed, when the kernel gives no random bytes.
    static bool create(unsigned char* Out_pBytes);
};

} // namespace Zor
