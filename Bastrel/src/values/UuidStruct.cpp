/*
 * Implements the bare 128-bit identifier as four fields and converts it to and from text, 16 bytes
 * and two 64-bit halves. In all three forms the high end of data1 comes first, so they agree with
 * each other whatever the machine's byte order. Text goes through readHex() and writeHex(), and
 * one that does not parse sets the value to null. variant() and version() read their answers from
 * the stored bits.
 */
#include <Zor/UuidStruct.h>

#include <Zor/LogModule.h>

#include "GuidSource.h"
#include "text/AsciiDigits.h"

#include <cstring>

namespace Zor
{

namespace
{

struct HexTable
{
    // Must be signed: readHex() recognises a character that is no digit by a negative entry, and
    // plain char is unsigned on some platforms.
    signed char value[256];
    constexpr HexTable() : value()
    {
        for (int c = 0; c < 256; ++c)
            value[c] = static_cast<signed char>(hexDigitValue(static_cast<unsigned char>(c)));
    }
};

constexpr HexTable s_hex;

// Reads exactly In_nDigits hexadecimal digits; false when fewer are there.
inline bool readHex(const unsigned char*& In_rText, unsigned int In_nDigits, uint32_t& In_rValue)
{
    // For "1a" the value goes 0, 1, 0x1a. More than 8 digits would push the first ones out of the
    // 32 bits. In_rText and In_rValue change only on success.
    uint32_t value = 0;
    for (unsigned int i = 0; i < In_nDigits; ++i)
    {
        signed char digit = s_hex.value[In_rText[i]];
        if (digit < 0)
            return false;
        value = (value << 4) | static_cast<uint32_t>(digit);
    }
    In_rText += In_nDigits;
    In_rValue = value;
    return true;
}

constexpr char s_lowerDigits[] = "0123456789abcdef";

inline char* writeHex(char* Out_pText, uint32_t In_nValue, unsigned int In_nDigits)
{
    // Works from the last digit back and pads with zeros: 0x2f in 4 digits gives 002f. No closing
    // zero is written, and the returned pointer is where the next character goes.
    for (unsigned int i = In_nDigits; i > 0; --i)
    {
        Out_pText[i - 1] = s_lowerDigits[In_nValue & 0xF];
        In_nValue >>= 4;
    }
    return Out_pText + In_nDigits;
}

} // namespace

UuidStruct::UuidStruct() : data1(0), data2(0), data3(0), data4{} {}

UuidStruct::UuidStruct(uint32_t In_nData1, uint16_t In_nData2, uint16_t In_nData3, uint8_t In_b0,
                       uint8_t In_b1, uint8_t In_b2, uint8_t In_b3, uint8_t In_b4, uint8_t In_b5,
                       uint8_t In_b6, uint8_t In_b7)
{
    set(In_nData1, In_nData2, In_nData3, In_b0, In_b1, In_b2, In_b3, In_b4, In_b5, In_b6, In_b7);
}

UuidStruct::UuidStruct(uint64_t In_nHi, uint64_t In_nLo)
{
    set(In_nHi, In_nLo);
}

void UuidStruct::set(uint32_t In_nData1, uint16_t In_nData2, uint16_t In_nData3, uint8_t In_b0, uint8_t In_b1,
                     uint8_t In_b2, uint8_t In_b3, uint8_t In_b4, uint8_t In_b5, uint8_t In_b6, uint8_t In_b7)
{
    data1 = In_nData1;
    data2 = In_nData2;
    data3 = In_nData3;
    data4[0] = In_b0;
    data4[1] = In_b1;
    data4[2] = In_b2;
    data4[3] = In_b3;
    data4[4] = In_b4;
    data4[5] = In_b5;
    data4[6] = In_b6;
    data4[7] = In_b7;
}

void UuidStruct::set(uint64_t In_nHi, uint64_t In_nLo)
{
    // In_nHi 0x1122334455667788 gives data1 0x11223344, data2 0x5566 and data3 0x7788, as the
    // narrowing casts drop the higher bits.
    data1 = static_cast<uint32_t>(In_nHi >> 32);
    data2 = static_cast<uint16_t>(In_nHi >> 16);
    data3 = static_cast<uint16_t>(In_nHi);
    for (int i = 7; i >= 0; --i)
    {
        data4[i] = static_cast<uint8_t>(In_nLo);
        In_nLo >>= 8;
    }
}

void UuidStruct::set(const unsigned char* In_pBytes)
{
    // The cast comes before the shift, as a byte of 0x80 or more moved up 24 bits would overflow
    // an int.
    data1 = (uint32_t(In_pBytes[0]) << 24) | (uint32_t(In_pBytes[1]) << 16) | (uint32_t(In_pBytes[2]) << 8) |
            uint32_t(In_pBytes[3]);
    data2 = static_cast<uint16_t>((In_pBytes[4] << 8) | In_pBytes[5]);
    data3 = static_cast<uint16_t>((In_pBytes[6] << 8) | In_pBytes[7]);
    std::memcpy(data4, In_pBytes + 8, 8);
}

void UuidStruct::get(unsigned char* Out_pBytes) const
{
    Out_pBytes[0] = static_cast<unsigned char>(data1 >> 24);
    Out_pBytes[1] = static_cast<unsigned char>(data1 >> 16);
    Out_pBytes[2] = static_cast<unsigned char>(data1 >> 8);
    Out_pBytes[3] = static_cast<unsigned char>(data1);
    Out_pBytes[4] = static_cast<unsigned char>(data2 >> 8);
    Out_pBytes[5] = static_cast<unsigned char>(data2);
    Out_pBytes[6] = static_cast<unsigned char>(data3 >> 8);
    Out_pBytes[7] = static_cast<unsigned char>(data3);
    std::memcpy(Out_pBytes + 8, data4, 8);
}

uint64_t UuidStruct::getHi() const
{
    return (uint64_t(data1) << 32) | (uint64_t(data2) << 16) | uint64_t(data3);
}

uint64_t UuidStruct::getLo() const
{
    uint64_t lo = 0;
    for (int i = 0; i < 8; ++i)
        lo = (lo << 8) | data4[i];
    return lo;
}

bool UuidStruct::isNullData() const
{
    // Relies on the fields filling exactly 16 bytes without padding (4 + 2 + 2 + 8), so another
    // member would need a change here.
    uint64_t words[2];
    std::memcpy(words, this, sizeof(words));
    return (words[0] | words[1]) == 0;
}

void UuidStruct::setNullData()
{
    data1 = 0;
    data2 = 0;
    data3 = 0;
    std::memset(data4, 0, sizeof(data4));
}

// Fields are compared as numbers, which gives the order of the lower-case text. A memcmp over the
// whole struct would order differently on little-endian machines.
int UuidStruct::compare(const UuidStruct& In_rOther) const
{
    if (data1 != In_rOther.data1)
        return data1 < In_rOther.data1 ? -1 : 1;
    if (data2 != In_rOther.data2)
        return data2 < In_rOther.data2 ? -1 : 1;
    if (data3 != In_rOther.data3)
        return data3 < In_rOther.data3 ? -1 : 1;
    int diff = std::memcmp(data4, In_rOther.data4, sizeof(data4));
    return diff < 0 ? -1 : (diff > 0 ? 1 : 0);
}

UuidStruct& UuidStruct::create()
{
    unsigned char bytes[16];
    if (!GuidSource::create(bytes))
        LogModule::_LOG(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_ALWAYS,
                        "UuidStruct::create(): no random bytes from the system, the identifier stays null");
    set(bytes);
    return *this;
}

UuidStruct UuidStruct::createUuid()
{
    UuidStruct result;
    result.create();
    return result;
}

bool UuidStruct::fromString(const char* In_pText, unsigned int& Out_nConsumed)
{
    Out_nConsumed = 0;
    if (In_pText == nullptr || *In_pText == 0)
    {
        setNullData();
        return false;
    }
    const unsigned char* pos = reinterpret_cast<const unsigned char*>(In_pText);
    if (*pos == '{')
        ++pos;

    uint32_t d1, d2, d3, b0, b1;
    uint32_t tail[6];
    // Each step runs only if the one before matched, so a text that ends early stops the parse at
    // its closing zero.
    bool ok = readHex(pos, 8, d1) && *pos++ == '-' && readHex(pos, 4, d2) && *pos++ == '-' &&
              readHex(pos, 4, d3) && *pos++ == '-' && readHex(pos, 2, b0) && readHex(pos, 2, b1) &&
              *pos++ == '-';
    for (int i = 0; ok && i < 6; ++i)
        ok = readHex(pos, 2, tail[i]);
    if (ok && *pos == '}')
        ++pos;
    // ok is tested first because a failed dash test has already moved pos on, perhaps past the
    // closing zero.
    if (!ok || *pos != 0)
    {
        setNullData();
        return false;
    }
    set(d1, static_cast<uint16_t>(d2), static_cast<uint16_t>(d3), static_cast<uint8_t>(b0),
        static_cast<uint8_t>(b1), static_cast<uint8_t>(tail[0]), static_cast<uint8_t>(tail[1]),
        static_cast<uint8_t>(tail[2]), static_cast<uint8_t>(tail[3]), static_cast<uint8_t>(tail[4]),
        static_cast<uint8_t>(tail[5]));
    // This gives 36 for a bare identifier and 38 with both braces.
    Out_nConsumed = static_cast<unsigned int>(pos - reinterpret_cast<const unsigned char*>(In_pText));
    return true;
}

// Out_pText needs room for 37 characters: 32 digits, 4 dashes and the closing zero.
void UuidStruct::toString(char* Out_pText) const
{
    char* out = writeHex(Out_pText, data1, 8);
    *out++ = '-';
    out = writeHex(out, data2, 4);
    *out++ = '-';
    out = writeHex(out, data3, 4);
    *out++ = '-';
    out = writeHex(out, data4[0], 2);
    out = writeHex(out, data4[1], 2);
    *out++ = '-';
    for (int i = 2; i < 8; ++i)
        out = writeHex(out, data4[i], 2);
    *out = 0;
}

UuidStruct::Variant UuidStruct::variant() const
{
    if (isNullData())
        return VariantNull;
    // The leading bits decide: 0x9C starts with 10 and gives VariantRFC4122, 0xC5 starts with 110
    // and gives VariantMicrosoft, and 0xE0 starts with 111 and falls through to VariantFuture.
    uint8_t top = data4[0];
    if ((top & 0x80) == 0)
        return VariantNCS;
    if ((top & 0xC0) == 0x80)
        return VariantRFC4122;
    if ((top & 0xE0) == 0xC0)
        return VariantMicrosoft;
    return VariantFuture;
}

UuidStruct::Version UuidStruct::version() const
{
    if (variant() != VariantRFC4122)
        return VersionUnknown;
    // The version is the top four bits of data3: 0x4A1B gives 4, while 0x7000 gives 7 and so
    // VersionUnknown.
    int v = data3 >> 12;
    return (v >= 1 && v <= 4) ? static_cast<Version>(v) : VersionUnknown;
}

} // namespace Zor
