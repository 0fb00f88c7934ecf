#pragma once

#include <Zor/ByteStream.h>

#include <cstring>
#include <string>
#include <vector>

namespace Zor::Testing
{

// A byte stream over memory: writes append to written, reads take from toRead. After
// failAfter written bytes every write fails. The modes of each call are recorded.
class MemoryByteStream : public ByteStream
{
public:
    unsigned long readData(void* Out_pBuffer, unsigned long In_nLength, int In_nMode) override
    {
        modes.push_back(In_nMode);
        const size_t count = std::min<size_t>(In_nLength, toRead.size() - readAt);
        memcpy(Out_pBuffer, toRead.data() + readAt, count);
        readAt += count;
        return count;
    }
    unsigned long writeData(const void* In_pData, unsigned long In_nLength, int In_nMode) override
    {
        modes.push_back(In_nMode);
        if (written.size() + In_nLength > failAfter)
            return Failed;
        written.append(static_cast<const char*>(In_pData), In_nLength);
        return In_nLength;
    }
    bool close() override
    {
        closed = true;
        return true;
    }

    std::string written;
    std::string toRead;
    size_t readAt = 0;
    size_t failAfter = static_cast<size_t>(-1);
    bool closed = false;
    std::vector<int> modes;
};

} // namespace Zor::Testing
