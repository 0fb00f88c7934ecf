/*
 * Converts mono audio between formats in up to three stages: decode to 16-bit linear, resample,
 * encode. A stage that is not needed has a null pointer, so linear input or output has no codec
 * and equal rates have no resampler. open sets up all three and undoes everything if one fails;
 * transcode then picks the shortest path through those present. The codecs are owned here, while
 * the resampler goes back to its factory.
 */
#include <Zor/Codec.h>
#include <Zor/Resampler.h>
#include <Zor/TransCoder.h>

#include <cstring>

namespace Zor
{

namespace
{

bool isLinear16(const AudioFormat& In_Format)
{
    return In_Format.getCompression() == COMPRESSION_PCM16 ||
           In_Format.getCompression() == COMPRESSION_PCM16_16K;
}

// The PCM bytes that inBytes of a format stand for, kept within 32 bits.
uint32_t pcmBytesOf(const AudioFormat& In_Format, uint32_t In_nBytes)
{
    // Widened because 0x80000000 samples doubled would wrap to 0 in 32 bits. The cap is even, so
    // it still counts whole samples.
    const uint64_t bytes = 2ull * In_Format.bytesToSamples(In_nBytes);
    return bytes > 0xFFFFFFFEull ? 0xFFFFFFFEu : static_cast<uint32_t>(bytes);
}

} // namespace

TransCoder::TransCoder() : m_inFormat(COMPRESSION_PCM16, 1), m_outFormat(COMPRESSION_PCM16, 1) {}

TransCoder::~TransCoder()
{
    close();
}

bool TransCoder::open(const AudioFormat& in, const AudioFormat& out)
{
    // A resampler of an earlier pair never carries over (a 16 to 8 kHz one would halve
    // same-rate audio).
    if (!takeResampler(in.getSamplesPerSecond(), out.getSamplesPerSecond()) || !openIn(in) || !openOut(out))
    {
        close();
        return false;
    }
    return true;
}

bool TransCoder::close()
{
    closeIn();
    closeOut();
    releaseResampler();
    return true;
}

bool TransCoder::reopen()
{
    return reopenIn() && reopenOut();
}

bool TransCoder::openIn(const AudioFormat& format)
{
    if (format.getChannels() != 1)
        return false;
    // The same format again keeps the codec object and only re-initialises it.
    if (m_pInCodec != nullptr && m_pInCodec->getFormat() == format)
        return m_pInCodec->init();
    closeIn();
    m_inFormat = format;
    if (isLinear16(format))
        return true;
    m_pInCodec = Codec::getCodec(format, false);
    return m_pInCodec != nullptr;
}

bool TransCoder::openOut(const AudioFormat& format)
{
    if (format.getChannels() != 1)
        return false;
    if (m_pOutCodec != nullptr && m_pOutCodec->getFormat() == format)
        return m_pOutCodec->init();
    closeOut();
    m_outFormat = format;
    if (isLinear16(format))
        return true;
    m_pOutCodec = Codec::getCodec(format, true);
    return m_pOutCodec != nullptr;
}

bool TransCoder::closeIn()
{
    if (m_pInCodec != nullptr)
    {
        m_pInCodec->close();
        delete m_pInCodec;
        m_pInCodec = nullptr;
    }
    return true;
}

bool TransCoder::closeOut()
{
    if (m_pOutCodec != nullptr)
    {
        m_pOutCodec->close();
        delete m_pOutCodec;
        m_pOutCodec = nullptr;
    }
    return true;
}

// Linear input has no codec to restart, which counts as success.
bool TransCoder::reopenIn()
{
    return m_pInCodec == nullptr || m_pInCodec->init();
}

bool TransCoder::reopenOut()
{
    return m_pOutCodec == nullptr || m_pOutCodec->init();
}

// Equal rates succeed without a resampler. Different rates need one from the default factory, and
// a pair it does not serve fails the open.
bool TransCoder::takeResampler(uint32_t inRate, uint32_t outRate)
{
    releaseResampler();
    if (inRate == outRate)
        return true;
    IResamplerFactory* factory = IResamplerFactory::s_DefaultFactory;
    if (factory == nullptr)
        return false;
    m_pResampler = factory->create(inRate, outRate);
    if (m_pResampler == nullptr)
        return false;
    // Remembered so that the resampler returns to the factory that made it, even if the default
    // factory is changed meanwhile.
    m_pResamplerFactory = factory;
    return true;
}

void TransCoder::releaseResampler()
{
    if (m_pResampler != nullptr && m_pResamplerFactory != nullptr)
        m_pResamplerFactory->release(m_pResampler);
    m_pResampler = nullptr;
    m_pResamplerFactory = nullptr;
}

uint32_t TransCoder::resampledCount(uint32_t count) const
{
    return m_pResampler != nullptr ? m_pResampler->getOutputSize(count) : count;
}

// Returns the bytes written to out. inLength is updated only by a decoding codec.
uint32_t TransCoder::transcode(const unsigned char* in, uint32_t& inLength, unsigned char* out,
                               uint32_t outSize)
{
    const unsigned char* pcm = in;
    uint32_t pcmBytes = inLength;
    if (m_pInCodec != nullptr)
    {
        // With decoding as the only stage the codec writes straight into the caller's buffer.
        if (m_pResampler == nullptr && m_pOutCodec == nullptr)
            return m_pInCodec->decode(in, inLength, out, outSize);
        const uint32_t size = pcmBytesOf(m_inFormat, inLength);
        m_DecodeBuffer.setBufferSize(size, false);
        // The buffer may be larger than asked for, from an earlier call, or empty after a failed
        // allocation; the smaller value limits the codec to what is both wanted and there.
        const uint32_t room = size < m_DecodeBuffer.getBufferSize() ? size : m_DecodeBuffer.getBufferSize();
        pcm = m_DecodeBuffer.getBuffer();
        pcmBytes = m_pInCodec->decode(in, inLength, m_DecodeBuffer.getBuffer(), room);
    }

    if (m_pResampler != nullptr)
    {
        if (m_pOutCodec == nullptr)
        {
            // Goes in as the room in bytes and comes back as the bytes produced.
            uint32_t written = outSize;
            m_pResampler->resample(reinterpret_cast<const short*>(pcm), pcmBytes,
                                   reinterpret_cast<short*>(out), written);
            return written < outSize ? written : outSize;
        }
        // Called with bytes here but with samples in resampledCount; that works for a plain ratio
        // such as the built-in halving, where 640 bytes give 320.
        const uint32_t size = m_pResampler->getOutputSize(pcmBytes);
        m_ResampleBuffer.setBufferSize(size, false);
        const uint32_t room =
            size < m_ResampleBuffer.getBufferSize() ? size : m_ResampleBuffer.getBufferSize();
        uint32_t written = room;
        m_pResampler->resample(reinterpret_cast<const short*>(pcm), pcmBytes,
                               reinterpret_cast<short*>(m_ResampleBuffer.getBuffer()), written);
        if (written > room)
            written = room;
        return m_pOutCodec->encode(m_ResampleBuffer.getBuffer(), written, out, outSize);
    }

    if (m_pOutCodec != nullptr)
    {
        uint32_t length = pcmBytes; // the caller's count changes only with a decoding codec
        return m_pOutCodec->encode(pcm, length, out, outSize);
    }

    // Same format on both sides: a copy, never more than the output holds.
    const uint32_t n = pcmBytes < outSize ? pcmBytes : outSize;
    // memmove allows in and out to overlap, and the test keeps null pointers of an empty call away
    // from it.
    if (n > 0)
        std::memmove(out, pcm, n);
    return n;
}

// For example, 640 bytes of 16 kHz PCM16 are 320 samples, resampled to 160, which make 160 bytes
// of A-law.
uint32_t TransCoder::getOutSize(uint32_t inBytes)
{
    return m_outFormat.samplesToBytes(resampledCount(m_inFormat.bytesToSamples(inBytes)));
}

uint32_t TransCoder::getOutSizeUnaligned(uint32_t inBytes)
{
    return m_outFormat.samplesToBytesUnaligned(resampledCount(m_inFormat.bytesToSamplesUnaligned(inBytes)));
}

uint32_t TransCoder::alignConvertibleByteCountNonVBR(uint32_t inBytes)
{
    const uint32_t frame = m_inFormat.getBytesPerFrame();
    // Rounds down to whole input frames: 25 bytes at 10 per frame give 20. A frame size of 0
    // returns the count unchanged, which also avoids dividing by it.
    return frame == 0 ? inBytes : (inBytes / frame) * frame;
}

uint32_t TransCoder::getPendingEncodedData(unsigned char* out, uint32_t outSize)
{
    // Only an encoder can hold data back, so linear output has nothing pending.
    return m_pOutCodec != nullptr ? m_pOutCodec->getPendingEncodedData(out, outSize) : 0;
}

uint32_t TransCoder::hasPendingEncodedData()
{
    return m_pOutCodec != nullptr ? m_pOutCodec->hasPendingEncodedData() : 0;
}

} // namespace Zor
