#pragma once

#include <cstdint>

namespace Zor
{

// Timing harness of the G.729A codec: encodes testVectors/sample16.pcm of the working directory,
// decodes the result a number of times, prints the durations in milliseconds and writes
// testVectors/outencoded.g729 and testVectors/testVoiceAgeG729A.pcm.
class CodecBench
{
public:
    CodecBench() = default;
    ~CodecBench();

    CodecBench(const CodecBench&) = delete;
    CodecBench& operator=(const CodecBench&) = delete;

    // The whole run: load and encode, then decode repetitions times.
    void testVoiceAgeG729A(unsigned int repetitions);

private:
    // Loads the input and encodes it; false (after two lines on standard output) without input.
    bool init();
    void freeBuffers();

    uint32_t m_nInputSize = 0;
    unsigned char* m_pInput = nullptr;
    uint32_t m_nEncodedSize = 0;
    unsigned char* m_pEncoded = nullptr;
};

} // namespace Zor
