/*
 * Times the G.729A codec on a sample file and leaves the results on disk for comparison. init
 * loads the PCM, encodes it once and writes the encoded file; testVoiceAgeG729A then decodes that
 * data repeatedly and writes the last result. Both steps share the two member buffers, and
 * decoding goes back into the input buffer, so the original PCM is gone afterwards. Paths are
 * relative to the working directory.
 */
#include <Zor/CodecBench.h>
#include <Zor/CodecVoiceAge.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <new>
#include <string>
#include <unistd.h>

namespace Zor
{

namespace
{

const char* const kInputFile = "testVectors/sample16.pcm";
const char* const kEncodedFile = "testVectors/outencoded.g729";
const char* const kDecodedFile = "testVectors/testVoiceAgeG729A.pcm";

int64_t nowMilliseconds()
{
    // The steady clock does not jump when the system time is set, so differences stay meaningful.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Replaces a file whole: a temporary file beside it, flushed to disk, renamed over it.
bool writeWholeFile(const char* In_pPath, const unsigned char* In_pData, uint32_t In_nSize)
{
    // The temporary file sits in the target's directory because rename cannot cross file systems.
    std::string temp = std::string(In_pPath) + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0)
        return false;
    bool ok = true;
    for (uint32_t done = 0; ok && done < In_nSize;)
    {
        // write may take fewer bytes than asked, so the loop goes on from what was done.
        const ssize_t n = ::write(fd, In_pData + done, In_nSize - done);
        if (n < 0)
            ok = false;
        else
            done += static_cast<uint32_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    // close comes first in the expression, so the descriptor is released even after an earlier
    // failure.
    ok = (::close(fd) == 0) && ok;
    ok = ok && std::rename(temp.c_str(), In_pPath) == 0;
    if (!ok)
        std::remove(temp.c_str());
    return ok;
}

} // namespace

CodecBench::~CodecBench()
{
    freeBuffers();
}

void CodecBench::freeBuffers()
{
    delete[] m_pInput;
    delete[] m_pEncoded;
    // Null pointers and zero sizes let this run again, from init or the destructor, without a
    // double delete.
    m_pInput = nullptr;
    m_pEncoded = nullptr;
    m_nInputSize = 0;
    m_nEncodedSize = 0;
}

bool CodecBench::init()
{
    freeBuffers();
    FILE* file = std::fopen(kInputFile, "rb");
    if (file == nullptr)
    {
        std::cout << "failed to open " << kInputFile << std::endl;
        std::cout << "assert that testVectors/sample16.pcm is in working directory" << std::endl;
        return false;
    }
    long length = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        length = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    // A length that is unknown or above 0x7FFFFFFF is treated as an empty file.
    if (length < 0 || length > 0x7FFFFFFF)
        length = 0;
    m_nInputSize = static_cast<uint32_t>(length);
    // The extra byte keeps the allocation non-empty even for an empty file.
    m_pInput = new (std::nothrow) unsigned char[m_nInputSize + 1]();
    m_pEncoded = new (std::nothrow) unsigned char[m_nInputSize + 1]();
    if (m_pInput == nullptr || m_pEncoded == nullptr)
    {
        std::fclose(file);
        freeBuffers();
        return false;
    }
    // The size becomes what was really read, which may be less than the file's length.
    m_nInputSize = static_cast<uint32_t>(std::fread(m_pInput, 1, m_nInputSize, file));
    std::fclose(file);

    CodecVoiceAge encoder;
    encoder.open(AudioFormat(COMPRESSION_G729A, 1), true);
    const int64_t start = nowMilliseconds();
    m_nEncodedSize = encoder.encode(m_pInput, m_nInputSize, m_pEncoded, m_nInputSize);
    const int64_t end = nowMilliseconds();
    std::cout << "Duration testVoiceAgeG729A Encoding :" << (end - start) << std::endl;

    writeWholeFile(kEncodedFile, m_pEncoded, m_nEncodedSize);
    return true;
}

void CodecBench::testVoiceAgeG729A(unsigned int repetitions)
{
    if (!init())
        return;
    // Holds the last repetition's byte count; with no repetitions it stays 0 and an empty file is
    // written.
    uint32_t result = 0;
    int64_t start = 0;
    int64_t end = 0;
    {
        CodecVoiceAge decoder;
        decoder.open(AudioFormat(COMPRESSION_G729A, 1), false);
        start = nowMilliseconds();
        for (unsigned int i = 0; i < repetitions; ++i)
            result = decoder.decode(m_pEncoded, m_nEncodedSize, m_pInput, m_nInputSize);
        end = nowMilliseconds();
    }
    std::cout << "size2 " << m_nEncodedSize << "  retsize " << result << "  size1 " << m_nInputSize
              << std::endl;
    std::cout << "Duration testVoiceAgeG729A Decoding: " << (end - start) << std::endl;
    writeWholeFile(kDecodedFile, m_pInput, result);
}

} // namespace Zor
