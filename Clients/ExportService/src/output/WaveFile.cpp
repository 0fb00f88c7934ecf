/*
 * Walks the chunks of a RIFF/WAVE file to learn its audio format and where the audio bytes lie,
 * and gives access to other chunks by name. Opening the file parses the header at once, and the
 * chunk search then moves the file position forward from header to header. That position is shared
 * state: a found chunk leaves it at the chunk's first byte, where the read of its bytes must
 * start. So the order is openForReading, seekChunk, then readChunk with the size returned.
 */
#include "output/WaveFile.h"

#include <Zor/Vyr/LogMessage.h>

#include <QFileInfo>

#include <cstring>

namespace Zor::Vyr
{

namespace
{

LogMessage logLine(Zor::LogSeverity severity, Zor::LogEntryType type)
{
    return LogMessage(LogMessage::threadLogger(), Zor::String(), severity, type);
}

// RIFF numbers are little-endian. Each byte goes through uint8_t first, as a signed char of 0x80
// or more would spread its sign into the upper bits: bytes 80 3E give 0x3E80, 16000.
uint16_t u16(const char* bytes)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[0]) | (static_cast<uint8_t>(bytes[1]) << 8));
}

uint32_t u32(const char* bytes)
{
    return static_cast<uint32_t>(u16(bytes)) | (static_cast<uint32_t>(u16(bytes + 2)) << 16);
}

} // namespace

WaveFile::WaveFile(const QString& path) : QFile(path) {}

WaveFile::~WaveFile()
{
    close();
}

int WaveFile::compressionOfTag(uint16_t formatTag, uint32_t bitsPerSample)
{
    switch (formatTag)
    {
    case 1:
        // Tag 1 with any depth other than 16 bits counts as 8-bit PCM.
        return bitsPerSample == 16 ? Zor::COMPRESSION_PCM16 : Zor::COMPRESSION_PCM8;
    case 6:
        return Zor::COMPRESSION_G711_ALAW;
    case 7:
        return Zor::COMPRESSION_G711_ULAW;
    case 308:
        return Zor::COMPRESSION_G729A;
    default:
        return Zor::COMPRESSION_NONE;
    }
}

bool WaveFile::openForReading()
{
    if (fileName().isEmpty() || !QFileInfo::exists(fileName()))
    {
        logLine(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
            << "The file '" << fileName() << "' does not exist or is empty";
        return false;
    }
    // QFile refuses to open a file that is already open, so an earlier use is ended first.
    close();
    if (!open(QIODevice::ReadOnly))
        return false;
    return readHeader();
}

bool WaveFile::readHeader()
{
    char header[12];
    if (!seek(0) || read(header, sizeof header) != qint64(sizeof header) ||
        std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0)
    {
        logLine(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR) << "File " << fileName() << " is not a wave file ";
        return false;
    }
    uint32_t size = 0;
    if (!findChunk("fmt ", size))
    {
        logLine(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR) << "Failed to find chunk fmt in file " << fileName();
        return false;
    }
    logLine(Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
        << "Found chunk fmt at position " << pos() << " with size " << size;
    if (size < 16)
    {
        logLine(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR) << "fmt chunk is too small to be used.";
        return false;
    }
    char format[16];
    if (read(format, sizeof format) != qint64(sizeof format))
    {
        logLine(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR) << "fmt chunk is too small to be used.";
        return false;
    }
    // Bytes 8 to 13 are skipped; the log below works out block align and byte rate from the other
    // fields.
    m_formatTag = u16(format);
    m_channels = u16(format + 2);
    m_sampleRate = u32(format + 4);
    m_bitsPerSample = u16(format + 14);
    m_audioFormat = Zor::AudioFormat(
        static_cast<Zor::CompressionType>(compressionOfTag(m_formatTag, m_bitsPerSample)), m_channels);
    logLine(Zor::LOG_TRACE, Zor::LOG_TYPE_INFO)
        << "Header has the following parameters: \n"
        << "Audio format:    " << m_formatTag << "\n"
        << "Bits per Sample: " << m_bitsPerSample << "\n"
        << "Channels:        " << m_channels << "\n"
        << "Block Align:     " << static_cast<uint16_t>(m_channels * m_bitsPerSample / 8) << "\n"
        << "Byte Rate:       "
        << static_cast<uint32_t>(uint64_t(m_channels) * m_sampleRate * m_bitsPerSample / 8) << "\n"
        << "Sample Rate:     " << m_sampleRate;
    // The rest of the chunk and its pad byte.
    const qint64 rest = qint64(size) - 16 + (size & 1);
    if (rest > 0)
    {
        const qint64 target = pos() + rest;
        if (!seek(target))
        {
            logLine(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR) << "Failed to seek to file at " << target;
            return false;
        }
    }
    // Kept past the pad byte, so it is the header of the next chunk and seekChunk can start over
    // from here.
    m_formatEnd = pos();
    if (!findChunk("data", size))
    {
        logLine(Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
            << "Could not find the data chunk in file " << fileName();
        return false;
    }
    logLine(Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
        << "Found chunk data at position " << pos() << " with size " << size;
    m_dataSize = size;
    m_dataPosition = pos();
    return true;
}

// Expects the position to be on a chunk header. On a miss `size` holds the size of the last header
// read, so it counts only when the result is true.
bool WaveFile::findChunk(const char* name, uint32_t& size)
{
    const size_t nameLength = std::min<size_t>(std::strlen(name), 4);
    for (;;)
    {
        char header[8];
        if (read(header, sizeof header) != qint64(sizeof header))
            return false;
        size = u32(header + 4);
        if (std::memcmp(header, name, nameLength) == 0)
            return true;
        // RIFF pads every odd-sized chunk with one byte.
        const qint64 target = pos() + qint64(size) + (size & 1);
        // Computed in 64 bits, so a size near 4 GB cannot wrap back into the file. A chunk of 5
        // bytes is skipped by 6. A target right at the end passes, and the next header read then
        // ends the search.
        if (target > this->size() || !seek(target))
        {
            if (target <= this->size())
                logLine(Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO) << "Failed to seek to file at " << target;
            return false;
        }
    }
}

// After opening, the position is already inside the "data" chunk, so a chunk that may stand before
// it is found only with `fromFormatEnd`.
int32_t WaveFile::seekChunk(const char* name, bool fromFormatEnd)
{
    if (fromFormatEnd && !seek(m_formatEnd))
        return -1;
    uint32_t size = 0;
    if (!findChunk(name, size) || size > uint32_t(INT32_MAX))
        return -1;
    return static_cast<int32_t>(size);
}

bool WaveFile::readChunk(int32_t size, qint64 maxSize, QByteArray& bytes)
{
    bytes.clear();
    // The -1 of a failed seekChunk is refused here too; a size of 0 gives empty bytes and true.
    if (size < 0 || qint64(size) > maxSize || qint64(size) > this->size() - pos())
        return false;
    bytes = read(size);
    return bytes.size() == size;
}

} // namespace Zor::Vyr
