#pragma once

namespace Zor
{

// The input buffer of the XML reader: a block of bytes with a read position and a fill count.
class ReadBuffer
{
public:
    // Allocates the given capacity.
    explicit ReadBuffer(unsigned long In_nCapacity = 512);
    // Frees the data.
    virtual ~ReadBuffer();

    // Reallocates to the size when it differs (no data for 0), then empties the buffer.
    virtual void setSize(unsigned long In_nSize);
    // Empties the buffer: read position and fill count become 0.
    virtual void clear();

    // The data.
    unsigned char* data() const { return m_pData; }
    // The capacity in bytes.
    unsigned int capacity() const { return m_nCapacity; }
    // The read position.
    unsigned int position() const { return m_nPosition; }
    // The number of bytes filled in.
    unsigned int fillCount() const { return m_nFill; }
    // Sets read position and fill count (both within the capacity).
    void setRange(unsigned int In_nPosition, unsigned int In_nFill);

private:
    ReadBuffer(const ReadBuffer&) = delete;
    ReadBuffer& operator=(const ReadBuffer&) = delete;

    unsigned char* m_pData;
    unsigned int m_nCapacity;
    unsigned int m_nPosition;
    unsigned int m_nFill;
};

} // namespace Zor
