#pragma once

#include <Zor/ObjectData.h>
#include <Zor/String.h>
#include <Zor/UuidStruct.h>

#include <cstdint>

namespace Zor
{

// Shared data of a Uuid: the sixteen bytes and a cache of their text form.
class UuidData : public ObjectData
{
public:
    // The text of the null identifier, 00000000-0000-0000-0000-000000000000.
    static const String s_NullString;

    // Sixteen zero bytes, use count 1.
    UuidData();
    // The given bytes, use count 1.
    explicit UuidData(const UuidStruct& In_Uuid);
    // Copies the bytes; the text cache starts empty.
    UuidData(const UuidData& In_Other);

    // A copy of the bytes, use count 1.
    ObjectData* getCopy() const override;
    // Type "Uuid".
    const TypeClass& getType() const override;
    // Orders by data1, data2, data3, then data4 (the order of the text).
    int _compare(const ObjectData& In_Other) const override;
    // Appends the text form between double quotes.
    void toDebugString(String& Out_sText) const override;
    // The lower-case text form (36 characters, no braces).
    String toString() const override;
    // Parses the text (braces optional, either case); on failure the bytes become zero.
    bool fromString(const String& In_sText) override;
    // True when all sixteen bytes are zero.
    bool isNullData() const override;
    // The text form as a C string, valid while the data lives unchanged.
    const char* GetName() const override;
    // Sixteen bytes in the object byte format.
    uint32_t GetByteLength(ObjectsByteFormat* In_pFormat) const override;
    // Writes the value in the object byte format.
    bool Write(ObjectsByteFormat* In_pFormat) const override;
    // Reads the value in the object byte format; false on a short read.
    bool Read(ObjectsByteFormat* In_pFormat) override;

    // The sixteen bytes of the object byte format: data1, data2, data3 little-endian, then
    // data4 (the layout of the Windows GUID, not the text order).
    void toBytes(uint8_t* Out_pBytes) const;
    // Reads the sixteen bytes of toBytes; the text cache is emptied.
    void fromBytes(const uint8_t* In_pBytes);

    // Writes the sixteen bytes in text order.
    void get(unsigned char* Out_pBytes) const { m_Uuid.get(Out_pBytes); }
    // The bytes as they are held.
    const UuidStruct& getStruct() const { return m_Uuid; }
    // Stores the bytes.
    void set(const UuidStruct& In_Uuid);
    // Stores the eleven fields.
    void set(uint32_t In_nData1, uint16_t In_nData2, uint16_t In_nData3, uint8_t In_b0, uint8_t In_b1,
             uint8_t In_b2, uint8_t In_b3, uint8_t In_b4, uint8_t In_b5, uint8_t In_b6, uint8_t In_b7);
    // Stores sixteen bytes given in text order.
    void set(const unsigned char* In_pBytes);
    // Stores hi (data1, data2, data3) and lo (data4 read big-endian).
    void set(uint64_t In_nHi, uint64_t In_nLo);
    // The first sixteen hexadecimal digits of the text as a number.
    uint64_t getHi() const { return m_Uuid.getHi(); }
    // The last sixteen hexadecimal digits of the text as a number.
    uint64_t getLo() const { return m_Uuid.getLo(); }
    // Replaces the bytes with a newly generated identifier (every kind generates the same way).
    void generate(int In_nGenerateType);

    // Makes the text cache current.
    void syncTextHelper() const;

protected:
    // Destroys the data.
    ~UuidData() override;

private:
    friend class Uuid;
    // The type's default data: zero bytes with the null text already in the cache, so that
    // nothing is ever written into the shared default.
    struct DefaultTag
    {
    };
    explicit UuidData(DefaultTag);

    // Empties the text cache after the bytes changed.
    void clearText();

    UuidStruct m_Uuid;
    // Null until made, then the 36-character lower-case text; guarded by the text-cache lock.
    mutable String m_sText;
};

} // namespace Zor
