#pragma once

#include <Zor/AudioFormat.h>
#include <Zor/DecoderBuffer.h>

#include <cstdint>

namespace Zor
{

class Codec;
class CompatDecoder;
class IResampler;
class IResamplerFactory;

// Converts between two mono formats: a decoding codec (none for 16-bit PCM), a resampler when the
// rates differ, an encoding codec (none for 16-bit PCM). It owns its codecs and buffers, so it
// is not copied.
class TransCoder
{
public:
    // Both sides 8 kHz 16-bit mono PCM, no codecs.
    TransCoder();
    // Closes, then frees both buffers.
    ~TransCoder();

    TransCoder(const TransCoder&) = delete;
    TransCoder& operator=(const TransCoder&) = delete;

    // Opens both sides (and a resampler from the default factory when the rates differ); on
    // failure nothing stays open.
    bool open(const AudioFormat& in, const AudioFormat& out);
    // Deletes both codecs and gives the resampler back.
    bool close();
    // Resets both codecs for a new stream.
    bool reopen();

    // Converts in to at most outSize bytes at out; answers the bytes written. Only a decoding
    // input codec changes inLength (as that codec reports its consumption).
    uint32_t transcode(const unsigned char* in, uint32_t& inLength, unsigned char* out, uint32_t outSize);

    // Output bytes for the whole input frames of inBytes.
    uint32_t getOutSize(uint32_t inBytes);
    // Output bytes for inBytes, partial frames included.
    uint32_t getOutSizeUnaligned(uint32_t inBytes);
    // inBytes cut to whole input frames (unchanged for a variable bit rate).
    uint32_t alignConvertibleByteCountNonVBR(uint32_t inBytes);
    // Encoded data the output codec still holds (0 without one).
    uint32_t getPendingEncodedData(unsigned char* out, uint32_t outSize);
    // Bytes of encoded data the output codec still holds (0 without one).
    uint32_t hasPendingEncodedData();

    // The input side's format.
    const AudioFormat& getInputFormat() const { return m_inFormat; }
    // The output side's format.
    const AudioFormat& getOutputFormat() const { return m_outFormat; }

protected:
    // One side: a mono format; an equal format resets the existing codec.
    bool openIn(const AudioFormat& format);
    bool openOut(const AudioFormat& format);
    bool closeIn();
    bool closeOut();
    bool reopenIn();
    bool reopenOut();

private:
    friend class CompatDecoder;

    // Gives an earlier resampler back, then takes one for the rate pair when the rates differ.
    bool takeResampler(uint32_t inRate, uint32_t outRate);
    void releaseResampler();
    // Samples after the resampler (unchanged without one).
    uint32_t resampledCount(uint32_t count) const;

    DecoderBuffer m_DecodeBuffer;
    DecoderBuffer m_ResampleBuffer;
    Codec* m_pInCodec = nullptr;
    Codec* m_pOutCodec = nullptr;
    IResampler* m_pResampler = nullptr;
    AudioFormat m_inFormat;
    AudioFormat m_outFormat;
    IResamplerFactory* m_pResamplerFactory = nullptr; // the factory the resampler goes back to
};

} // namespace Zor
