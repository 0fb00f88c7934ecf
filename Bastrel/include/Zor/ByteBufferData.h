#pragma once

#include <Zor/ByteBuffer.h>
#include <Zor/ObjectData.h>

#include <cstdint>

namespace Zor
{

// Shared data of a ByteBuffer: a growable byte array with a reserved and a used size. Bytes that
// the buffer grows into read as zero.
class ByteBufferData : public ObjectData
{
public:
    // Builds an empty buffer (nothing reserved), use count 1.
    ByteBufferData();

    // A copy exactly as large as the used bytes, state 0, use count 1.
    ObjectData* getCopy() const override;
    // Type "ByteBuffer".
    const TypeClass& getType() const override;
    // The longer buffer is greater; equal sizes compare byte by byte as unsigned values.
    int _compare(const ObjectData& In_Other) const override;
    // Appends "ByteBuffer: ", the reserved size, " : " and the used size.
    void toDebugString(String& Out_sText) const override;
    // The used size + 4.
    uint32_t GetByteLength(ObjectsByteFormat* In_pFormat) const override;
    // Writes the value in the object byte format.
    bool Write(ObjectsByteFormat* In_pFormat) const override;
    // Reads the value in the object byte format; false on a short read.
    bool Read(ObjectsByteFormat* In_pFormat) override;

    // Replaces the array by one of exactly In_nSize bytes (kept bytes copied, the rest zero); the
    // used size is cut to it; 0 frees the array.
    void setReservedSize(uint32_t In_nSize);
    // Reserves In_nSize bytes when fewer are reserved.
    void assertSize(uint32_t In_nSize);
    // Reserves at least In_nSize bytes and uses that many; bytes beyond the old used size become zero.
    void setSize(uint32_t In_nSize);

    // Reserves at least In_nSize bytes and makes them the In_nSize bytes given (zeros for null).
    void fill(const unsigned char* In_pBytes, uint32_t In_nSize);

    // The state word.
    ByteBuffer::State getState() const { return m_nState; }
    // The array, null when nothing is reserved.
    unsigned char* bytes() { return m_pData; }
    // The array, null when nothing is reserved.
    const unsigned char* bytes() const { return m_pData; }
    // The reserved size.
    uint32_t reserved() const { return m_nReserved; }
    // The used size.
    uint32_t used() const { return m_nUsed; }

protected:
    // Frees the array.
    ~ByteBufferData() override;

private:
    ByteBuffer::State m_nState;
    unsigned char* m_pData;
    uint32_t m_nReserved;
    uint32_t m_nUsed;
};

} // namespace Zor
