/*
 * Holds a byte array with a reserved size, which is what was allocated, and a used size that never
 * exceeds it. setReservedSize() replaces the array, assertSize() calls it when more room is
 * needed, and setSize() and fill() build on assertSize(). In byte form the content is a 4-byte
 * count followed by the used bytes, which Write() produces and Read() takes back.
 */
#include <Zor/ByteBufferData.h>

#include <Zor/ObjectsByteFormat.h>
#include <Zor/String.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace Zor
{

ByteBufferData::ByteBufferData()
    : ObjectData(1), m_nState(ByteBuffer::STATE_NONE), m_pData(nullptr), m_nReserved(0), m_nUsed(0)
{
}

ByteBufferData::~ByteBufferData()
{
    delete[] m_pData;
}

// The copy reserves just the used bytes: a buffer with 100 reserved and 10 used yields one with 10
// and 10.
ObjectData* ByteBufferData::getCopy() const
{
    auto* copy = new ByteBufferData();
    if (m_nUsed > 0)
    {
        copy->m_pData = new unsigned char[m_nUsed];
        std::memcpy(copy->m_pData, m_pData, m_nUsed);
        copy->m_nReserved = m_nUsed;
        copy->m_nUsed = m_nUsed;
    }
    return copy;
}

const TypeClass& ByteBufferData::getType() const
{
    return ByteBuffer::s_TypeClass;
}

// Size decides before content, so a 2-byte buffer sorts before a 3-byte one whatever they hold.
// memcmp promises just a sign, which is reduced here to -1, 0 or 1.
int ByteBufferData::_compare(const ObjectData& In_Other) const
{
    const auto& other = static_cast<const ByteBufferData&>(In_Other);
    if (m_nUsed != other.m_nUsed)
        return m_nUsed < other.m_nUsed ? -1 : 1;
    if (m_nUsed == 0)
        return 0;
    const int result = std::memcmp(m_pData, other.m_pData, m_nUsed);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

void ByteBufferData::toDebugString(String& Out_sText) const
{
    Out_sText += String::getFormatted("ByteBuffer: %u : %u", m_nReserved, m_nUsed);
}

uint32_t ByteBufferData::GetByteLength(ObjectsByteFormat*) const
{
    return m_nUsed + 4;
}

bool ByteBufferData::Write(ObjectsByteFormat* In_pFormat) const
{
    if (!In_pFormat->writeNumber(m_nUsed, 4))
        return false;
    return m_nUsed == 0 || In_pFormat->writeBytes(m_pData, m_nUsed);
}

// The members are touched after the whole content has arrived, so a failed read leaves the buffer
// as it was.
bool ByteBufferData::Read(ObjectsByteFormat* In_pFormat)
{
    uint64_t count = 0;
    if (!In_pFormat->readNumber(count, 4) || !In_pFormat->mayFollow(count, 1))
        return false;
    // The bytes are taken in pieces and the storage grows with what came, so a count that
    // promises more than the stream holds allocates no more than what did come.
    constexpr uint32_t Piece = 64 * 1024;
    std::vector<unsigned char> bytes;
    while (bytes.size() < count)
    {
        const size_t at = bytes.size();
        // A count of 150000 is read in pieces of 65536, 65536 and 18928 bytes.
        const size_t piece = std::min<uint64_t>(Piece, count - at);
        bytes.resize(at + piece);
        if (!In_pFormat->readBytes(bytes.data() + at, static_cast<unsigned long>(piece)))
            return false;
    }
    const uint32_t size = static_cast<uint32_t>(count);
    // Makes the array exactly as long as the content, dropping any larger reservation. It also
    // sets m_nUsed to what it kept, so the final used size must be stored afterwards.
    setReservedSize(size);
    if (size > 0)
        std::memcpy(m_pData, bytes.data(), size);
    m_nUsed = size;
    return true;
}

// Reserves exactly In_nSize bytes, growing or shrinking. Going to 8 with 10 bytes used cuts the
// used size to 8, and going to 0 leaves a null pointer.
void ByteBufferData::setReservedSize(uint32_t In_nSize)
{
    if (In_nSize == m_nReserved)
        return;
    unsigned char* fresh = nullptr;
    const uint32_t keep = m_nUsed < In_nSize ? m_nUsed : In_nSize;
    if (In_nSize > 0)
    {
        // Zeroed, so the bytes beyond the kept ones never show old heap contents.
        fresh = new unsigned char[In_nSize]();
        if (keep > 0)
            std::memcpy(fresh, m_pData, keep);
    }
    // The old array is released after the copy, so a failed allocation above leaves the buffer
    // intact.
    delete[] m_pData;
    m_pData = fresh;
    m_nReserved = In_nSize;
    m_nUsed = keep;
}

// Grows to exactly the requested size and never shrinks.
void ByteBufferData::assertSize(uint32_t In_nSize)
{
    if (m_nReserved < In_nSize)
        setReservedSize(In_nSize);
}

// Bytes gained are zeroed: going from 10 used to 4 and then to 8 clears bytes 4 to 7, so the old
// ones do not reappear. With no gain memset is skipped, which also covers size 0 on a null array.
void ByteBufferData::setSize(uint32_t In_nSize)
{
    assertSize(In_nSize);
    // Bytes between the old and the new used size may hold what an earlier, longer use left.
    if (In_nSize > m_nUsed)
        std::memset(m_pData + m_nUsed, 0, In_nSize - m_nUsed);
    m_nUsed = In_nSize;
}

// A null In_pBytes fills with zeros. A source lying inside this array is no longer than the
// reservation, so assertSize() leaves the array in place and memmove copes with the overlap.
void ByteBufferData::fill(const unsigned char* In_pBytes, uint32_t In_nSize)
{
    assertSize(In_nSize);
    if (In_nSize > 0)
    {
        if (In_pBytes)
            std::memmove(m_pData, In_pBytes, In_nSize);
        else
            std::memset(m_pData, 0, In_nSize);
    }
    m_nUsed = In_nSize;
}

} // namespace Zor
