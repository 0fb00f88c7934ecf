#pragma once

#include <Zor/ObjectData.h>

#include <cstdint>
#include <string>

namespace Zor
{

class String;

// Shared bytes of a String. The bytes may include zero bytes; a zero byte always follows the last one.
class StringData : public ObjectData
{
public:
    // Builds empty data with use count 1.
    StringData();
    // Builds data holding In_nLength bytes from In_pBytes, with use count 1.
    StringData(const char* In_pBytes, size_t In_nLength);
    // Builds a copy of all bytes (zero bytes included), with use count 1.
    StringData(const StringData& In_Other);

    // A copy of all bytes, use count 1.
    ObjectData* getCopy() const override;
    // Type "String".
    const TypeClass& getType() const override;
    // Orders the bytes as unsigned values; when one is a prefix of the other, the shorter is less.
    int _compare(const ObjectData& In_Other) const override;
    // Appends the text between double quotes.
    void toDebugString(String& Out_sText) const override;
    // A String sharing this data.
    String toString() const override;
    // Copies all bytes of In_sText.
    bool fromString(const String& In_sText) override;
    // True when there are no bytes.
    bool isNullData() const override;
    // The text itself.
    const char* GetName() const override;
    // u16 count and the bytes in the format's charset (at most MaxByteFormatLength of them).
    uint32_t GetByteLength(ObjectsByteFormat* In_pFormat) const override;
    // Writes the count and the bytes, converted to the format's charset and cut to
    // MaxByteFormatLength (with a warning naming the length).
    bool Write(ObjectsByteFormat* In_pFormat) const override;
    // Reads the count and the bytes, converted from the format's charset.
    bool Read(ObjectsByteFormat* In_pFormat) override;
    // The most bytes of a text in the object byte format (its count is 16 bits).
    static constexpr uint32_t MaxByteFormatLength = 65531;

    // A String over new data holding In_nLength bytes from In_pBytes (zero bytes included).
    static String make(const char* In_pBytes, size_t In_nLength);
    // A String over new data that takes In_sBytes' bytes, leaving it empty.
    static String take(std::string& In_sBytes);

    // Number of bytes.
    uint32_t size() const { return static_cast<uint32_t>(m_Bytes.size()); }
    // The bytes.
    std::string& bytes() { return m_Bytes; }
    // The bytes.
    const std::string& bytes() const { return m_Bytes; }

protected:
    // Destroys the data.
    ~StringData() override;

private:
    std::string m_Bytes;
};

} // namespace Zor
