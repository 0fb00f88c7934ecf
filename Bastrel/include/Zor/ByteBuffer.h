#pragma once

#include <Zor/Object.h>

#include <cstdint>

namespace Zor
{

class ByteBufferData;

// A growable byte array shared between copies; every change makes the bytes private first.
// Bytes the buffer grows into read as zero, so nothing uninitialised can leave it.
class ByteBuffer : public Object
{
public:
    // Type "ByteBuffer", stream id 17; its default data is empty.
    static TypeClass s_TypeClass;

    // State word of a buffer; no operation of the library sets it.
    enum State : uint32_t
    {
        STATE_NONE = 0
    };

    // The shared empty buffer.
    ByteBuffer();
    // Shares the other's bytes.
    ByteBuffer(const ByteBuffer& In_Other);
    // Shares the other's bytes.
    ByteBuffer& operator=(const ByteBuffer& In_Other);
    // Releases the bytes.
    ~ByteBuffer() override;

    // Type "ByteBuffer".
    const TypeClass& getType() const override;

    // The used size in bytes.
    uint32_t getSize() const;
    // The reserved size in bytes.
    uint32_t getReservedSize() const;
    // The array, null when nothing is reserved.
    const unsigned char* getData() const;
    // The state word (0).
    State getState() const;

    // Replaces the array by one of exactly In_nSize bytes keeping what fits; 0 empties the buffer.
    void setReservedSize(uint32_t In_nSize);
    // Reserves In_nSize bytes when fewer are reserved (never shrinks, keeps the used size).
    void assertSize(uint32_t In_nSize);
    // Reserves at least In_nSize bytes and uses In_nSize; grown bytes are zero.
    void setSize(uint32_t In_nSize);
    // setSize (In_nSize), then the writable array.
    unsigned char* getDataDirect(uint32_t In_nSize);
    // The writable array (null when nothing is reserved).
    unsigned char* getDataDirect();
    // The buffer becomes the In_nSize bytes (zeros for a null pointer).
    void fillBuffer(const unsigned char* In_pBytes, uint32_t In_nSize);
    // Uses 0 bytes; the reservation stays.
    void clear();

private:
    const ByteBufferData& data() const;
    ByteBufferData& writable();
};

} // namespace Zor
