#pragma once

#include <Zor/AudioFormat.h>

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>

namespace Zor::Vyr
{

// Largest "meta" chunk that is read: the conversation's content as XML, far below this.
constexpr qint64 MaxWaveMetaChunkSize = 64 * 1024 * 1024;

// A small reader of RIFF/WAVE files: the format of the "fmt " chunk, where the "data" chunk is,
// and any other chunk by name. Chunks of odd size are followed by their pad byte.
class WaveFile : public QFile
{
public:
    explicit WaveFile(const QString& path);
    // Closes the file.
    ~WaveFile() override;

    // True when the file exists, opened for reading and its header and "data" chunk were found.
    bool openForReading();
    // Reads the RIFF header and the "fmt " chunk and finds the "data" chunk.
    bool readHeader();
    // Finds the chunk (a four-character name) from the current position, or from the end of the
    // "fmt " chunk; returns its size and leaves the file at its first byte, or -1 when it is not
    // there (or larger than a signed 32-bit size).
    int32_t seekChunk(const char* name, bool fromFormatEnd);
    // Reads the chunk's bytes after seekChunk: refused (false) when the size is above `maxSize`
    // or more than the file still holds, so no allocation follows a size the file cannot back.
    bool readChunk(int32_t size, qint64 maxSize, QByteArray& bytes);

    // The format of the header: compression type by format tag and the channel count.
    const Zor::AudioFormat& audioFormat() const { return m_audioFormat; }
    uint16_t formatTag() const { return m_formatTag; }
    uint16_t channels() const { return m_channels; }
    uint32_t bitsPerSample() const { return m_bitsPerSample; }
    uint32_t sampleRate() const { return m_sampleRate; }
    // Position and size of the "data" chunk's bytes.
    qint64 dataPosition() const { return m_dataPosition; }
    uint32_t dataSize() const { return m_dataSize; }

    // The compression type (Zor::CompressionType number) of a format tag.
    static int compressionOfTag(uint16_t formatTag, uint32_t bitsPerSample);

private:
    // Finds the chunk and gives its size as the file states it.
    bool findChunk(const char* name, uint32_t& size);

    Zor::AudioFormat m_audioFormat;
    uint16_t m_formatTag = 0;
    uint16_t m_channels = 0;
    uint32_t m_bitsPerSample = 0;
    uint32_t m_sampleRate = 0;
    qint64 m_formatEnd = 0;
    qint64 m_dataPosition = 0;
    uint32_t m_dataSize = 0;
};

} // namespace Zor::Vyr
