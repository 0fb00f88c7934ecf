#pragma once

#include <cstdint>

namespace Zor
{

// The sixteen bytes of an identifier in the layout of the Windows GUID.
struct UuidStruct
{
    // The variant field, read from the top bits of data4[0].
    enum Variant
    {
        VariantNull = -1,
        VariantNCS = 0,
        VariantRFC4122 = 2,
        VariantMicrosoft = 6,
        VariantFuture = 7
    };

    // The version of a variant-2 identifier.
    enum Version
    {
        VersionUnknown = -1,
        VersionTimeBased = 1,
        VersionDCESecurity = 2,
        VersionNameBasedMD5 = 3,
        VersionRandom = 4
    };

    // First group of the text, 8 digits.
    uint32_t data1;
    // Second group, 4 digits.
    uint16_t data2;
    // Third group, 4 digits; its top 4 bits are the version.
    uint16_t data3;
    // data4[0..1] the fourth group (data4[0] holds the variant bits), data4[2..7] the fifth.
    uint8_t data4[8];

    // All sixteen bytes zero (the null identifier).
    UuidStruct();
    // From the eleven fields.
    UuidStruct(uint32_t In_nData1, uint16_t In_nData2, uint16_t In_nData3, uint8_t In_b0, uint8_t In_b1,
               uint8_t In_b2, uint8_t In_b3, uint8_t In_b4, uint8_t In_b5, uint8_t In_b6, uint8_t In_b7);
    // From the first and the last sixteen hexadecimal digits of the text form.
    UuidStruct(uint64_t In_nHi, uint64_t In_nLo);

    // Stores the eleven fields.
    void set(uint32_t In_nData1, uint16_t In_nData2, uint16_t In_nData3, uint8_t In_b0, uint8_t In_b1,
             uint8_t In_b2, uint8_t In_b3, uint8_t In_b4, uint8_t In_b5, uint8_t In_b6, uint8_t In_b7);
    // Stores hi (data1, data2, data3) and lo (data4 read big-endian).
    void set(uint64_t In_nHi, uint64_t In_nLo);
    // Stores sixteen bytes given in text order (data1, data2, data3 big-endian, then data4).
    void set(const unsigned char* In_pBytes);
    // Writes the sixteen bytes in text order.
    void get(unsigned char* Out_pBytes) const;
    // data1 * 2^32 + data2 * 2^16 + data3: the first sixteen digits of the text.
    uint64_t getHi() const;
    // data4 read as one big-endian number: the last sixteen digits of the text.
    uint64_t getLo() const;

    // True when all sixteen bytes are zero.
    bool isNullData() const;
    // Sets all sixteen bytes to zero.
    void setNullData();
    // Orders by data1, data2, data3, then data4 bytes, all unsigned: -1, 0 or 1.
    int compare(const UuidStruct& In_rOther) const;
    // True when both hold the same bytes.
    bool operator==(const UuidStruct& In_rOther) const { return compare(In_rOther) == 0; }
    // True when the bytes differ.
    bool operator!=(const UuidStruct& In_rOther) const { return compare(In_rOther) != 0; }

    // Fills itself with a newly generated identifier (all zero when no random bytes could be had).
    UuidStruct& create();
    // Returns a newly generated identifier.
    static UuidStruct createUuid();

    // Parses 8-4-4-4-12 hexadecimal digits in either case, with an optional leading '{' and an
    // optional trailing '}'; the text must end there. On failure the bytes become zero.
    bool fromString(const char* In_pText, unsigned int& Out_nConsumed);
    // Writes the 36-character lower-case text form and a terminating zero (37 bytes of room).
    void toString(char* Out_pText) const;

    // The variant: -1 for the null identifier, else 0, 2, 6 or 7 by the top bits of data4[0].
    Variant variant() const;
    // The version 1..4 of a variant-2 identifier, else -1.
    Version version() const;
};

static_assert(sizeof(UuidStruct) == 16, "UuidStruct must be the 16 bytes of a GUID");

} // namespace Zor
