#pragma once

#include <cstdint>

namespace Zor
{

// An owned byte buffer that keeps its size between calls; memory suitable for 16-bit samples.
class DecoderBuffer
{
public:
    DecoderBuffer() = default;
    ~DecoderBuffer();

    DecoderBuffer(const DecoderBuffer&) = delete;
    DecoderBuffer& operator=(const DecoderBuffer&) = delete;

    // The memory, null while the size is 0.
    unsigned char* getBuffer() { return m_pBuffer; }
    // The size in bytes.
    uint32_t getBufferSize() const { return m_nSize; }
    // Replaces the memory by a new block of size bytes (contents are not kept) unless the size is
    // already that, or shrink is false and the size is smaller. Without memory the size becomes 0.
    void setBufferSize(uint32_t size, bool shrink);

private:
    unsigned char* m_pBuffer = nullptr;
    uint32_t m_nSize = 0;
};

} // namespace Zor
