#pragma once

#include <Zor/ByteStream.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace Zor::Testing
{

// A byte stream over memory in which writes append and reads take from the front, so a writer
// and a reader of one stack meet in it. It peeks, and dataAvailable tells what waits. Lengths
// and modes of the reads are recorded; a stream set to fail answers Failed to everything.
class PipeByteStream : public ByteStream
{
public:
    bool supports(int In_nFeature) override { return (In_nFeature & ~features) == 0; }
    unsigned long dataAvailable(int) override { return failing ? Failed : bytes.size() - readAt; }
    unsigned long readData(void* Out_pBuffer, unsigned long In_nLength, int In_nMode) override
    {
        readLengths.push_back(In_nLength);
        readModes.push_back(In_nMode);
        if (failing)
            return Failed;
        const size_t count = std::min<size_t>(In_nLength, std::min(bytes.size() - readAt, perRead));
        std::memcpy(Out_pBuffer, bytes.data() + readAt, count);
        if (In_nMode != 1)
            readAt += count;
        return count;
    }
    unsigned long writeData(const void* In_pData, unsigned long In_nLength, int) override
    {
        if (failing)
            return Failed;
        bytes.append(static_cast<const char*>(In_pData), In_nLength);
        return In_nLength;
    }
    bool flush() override
    {
        ++flushes;
        return !failing;
    }

    // Adds bytes for the reader.
    void feed(const std::string& In_sBytes) { bytes += In_sBytes; }
    // The bytes not read yet.
    std::string unread() const { return bytes.substr(readAt); }
    // Bytes not read yet.
    size_t left() const { return bytes.size() - readAt; }

    std::string bytes;
    size_t readAt = 0;
    // At most this many bytes per read.
    size_t perRead = static_cast<size_t>(-1);
    // Feature bits it supports: peek and a meaningful probe.
    int features = FeaturePeek | FeatureProbe;
    bool failing = false;
    int flushes = 0;
    std::vector<unsigned long> readLengths;
    std::vector<int> readModes;
};

} // namespace Zor::Testing
