#pragma once

#include <Zor/Object.h>
#include <Zor/String.h>
#include <Zor/UuidData.h>
#include <Zor/UuidStruct.h>

#include <cstdint>

namespace Zor
{

// A 128-bit identifier value. Sixteen zero bytes are the null value, which always shares the
// type's default data. The text form is 8-4-4-4-12 lower-case hexadecimal digits.
class Uuid : public Object
{
public:
    // Type "Uuid", stream id 19; its default data is the null identifier.
    static TypeClass s_TypeClass;

    // How a new identifier is made; every kind gives a random (version 4) identifier.
    enum GenerateType
    {
        GenerateDefault = 0,
        GenerateRandom = 1
    };

    // The null identifier.
    Uuid();
    // Shares the other's data.
    Uuid(const Uuid& In_Other) : Object(In_Other, TrustedTag{}) {}
    // Parses the text (at least 36 characters, braces optional, either case); null when it fails.
    Uuid(const String& In_sText);
    // Parses the text (braces optional, either case); null when it fails.
    Uuid(const char* In_pText);
    // Sixteen bytes in text order (data1, data2, data3 big-endian, then data4).
    explicit Uuid(const unsigned char* In_pBytes);
    // A newly generated identifier.
    explicit Uuid(GenerateType In_nType);
    // From the eleven fields.
    Uuid(uint32_t In_nData1, uint16_t In_nData2, uint16_t In_nData3, uint8_t In_b0, uint8_t In_b1,
         uint8_t In_b2, uint8_t In_b3, uint8_t In_b4, uint8_t In_b5, uint8_t In_b6, uint8_t In_b7);
    // From the first (hi) and the last (lo) sixteen hexadecimal digits of the text.
    Uuid(uint64_t In_nHi, uint64_t In_nLo);
    // Releases the data.
    ~Uuid() override = default;

    // Shares the other's data.
    Uuid& operator=(const Uuid& In_Other);

    // A newly generated identifier.
    static Uuid createUuid();
    // Replaces the value with a newly generated identifier; answers itself.
    Uuid& generate(GenerateType In_nType = GenerateDefault);
    // Stores the eleven fields.
    void set(uint32_t In_nData1, uint16_t In_nData2, uint16_t In_nData3, uint8_t In_b0, uint8_t In_b1,
             uint8_t In_b2, uint8_t In_b3, uint8_t In_b4, uint8_t In_b5, uint8_t In_b6, uint8_t In_b7);
    // Stores hi (data1, data2, data3) and lo (data4 read big-endian).
    void set(uint64_t In_nHi, uint64_t In_nLo);
    // data1 * 2^32 + data2 * 2^16 + data3: the first sixteen digits of the text.
    uint64_t getHi() const { return data().getHi(); }
    // data4 read as one big-endian number: the last sixteen digits of the text.
    uint64_t getLo() const { return data().getLo(); }
    // Writes the sixteen bytes in text order (RFC 4122 network order).
    void getBytes(unsigned char* Out_pBytes) const { data().get(Out_pBytes); }
    // Stores sixteen bytes given in text order.
    void setBytes(const unsigned char* In_pBytes);

    // Type "Uuid".
    const TypeClass& getType() const override;

private:
    // The held data; the null identifier when an Object assignment left the handle undefined.
    const UuidData& data() const
    {
        return *static_cast<const UuidData*>(m_pData ? m_pData : s_TypeClass.getDefaultData());
    }
    // Gives the handle bytes of its own to change.
    UuidData& privateData();
    // Builds a handle for the bytes: the shared default when they are all zero.
    void adopt(const UuidStruct& In_Uuid);
    // Returns to the shared default when the bytes became zero.
    void nullIfZero();
};

} // namespace Zor
