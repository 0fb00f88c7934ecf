/*
 * Provides decoders that turn one compressed mono format into a chosen output format, with the
 * work done by a transcoder inside CompatDecoder. getDecoder checks the format and opens the input
 * side; the caller then opens the output side, decodes, and hands the object to releaseDecoder.
 */
#include <Zor/CompatDecoder.h>
#include <Zor/Decoder.h>

#include <new>

namespace Zor
{

bool Decoder::close()
{
    m_outFormat.clear();
    return true;
}

// Bytes become samples, are scaled by the resampler if one is held, and become bytes of the output
// format: 160 A-law bytes to PCM16 at the same rate give 320.
uint32_t Decoder::getOutputSize(uint32_t inBytes) const
{
    return m_outFormat.samplesToBytes(resampledSamples(m_inFormat.bytesToSamples(inBytes)));
}

Decoder* Decoder::getDecoder(const AudioFormat& inFormat)
{
    switch (inFormat.getCompression())
    {
    case COMPRESSION_G711_ALAW:
    case COMPRESSION_G711_ULAW:
    case COMPRESSION_G726_40:
    case COMPRESSION_G726_32:
    case COMPRESSION_G726_24:
    case COMPRESSION_G726_16:
    case COMPRESSION_G726_40_LSB:
    case COMPRESSION_G726_32_LSB:
    case COMPRESSION_G726_24_LSB:
    case COMPRESSION_G726_16_LSB:
    case COMPRESSION_G729A:
    case COMPRESSION_ICELP48:
    case COMPRESSION_TETRA:
    case COMPRESSION_G722_64:
    case COMPRESSION_G722_56:
    case COMPRESSION_G722_48:
    case COMPRESSION_PCM16:
    case COMPRESSION_PCM8:
        break;
    default:
        return nullptr;
    }
    CompatDecoder* decoder = new (std::nothrow) CompatDecoder(inFormat);
    if (decoder == nullptr)
        return nullptr;
    if (!decoder->reopenInput())
    {
        delete static_cast<Decoder*>(decoder);
        return nullptr;
    }
    return decoder;
}

bool Decoder::releaseDecoder(Decoder* decoder)
{
    if (decoder != nullptr)
    {
        decoder->close();
        delete decoder;
    }
    return true;
}

CompatDecoder::CompatDecoder(const AudioFormat& inFormat) : Decoder(inFormat) {}

bool CompatDecoder::open(const AudioFormat& outFormat)
{
    m_outFormat = outFormat;
    // Only a transcoder's open took a resampler, so a decoder opened for another rate gave
    // samples of the input rate under the output rate's label: take it here too.
    if (!m_TransCoder.takeResampler(m_inFormat.getSamplesPerSecond(), outFormat.getSamplesPerSecond()) ||
        !m_TransCoder.openOut(outFormat))
    {
        close();
        return false;
    }
    return true;
}

// The input side stays open, so open can follow with another output format.
bool CompatDecoder::close()
{
    m_TransCoder.closeOut();
    m_TransCoder.releaseResampler();
    return Decoder::close();
}

bool CompatDecoder::reopen()
{
    // Closing first makes openOut build a new codec instead of re-initialising the old one; input
    // codec and resampler are kept.
    m_TransCoder.closeOut();
    return m_TransCoder.openOut(m_outFormat);
}

uint32_t CompatDecoder::decode(const unsigned char* in, unsigned char* out, uint32_t inLength)
{
    // The room is what getOutputSize promised the caller; after close it is 0.
    uint32_t length = inLength;
    // transcode may change length, but that copy ends here: the caller is not told how much input
    // was used.
    return m_TransCoder.transcode(in, length, out, getOutputSize(inLength));
}

bool CompatDecoder::reopenInput()
{
    return m_TransCoder.openIn(m_inFormat);
}

uint32_t CompatDecoder::resampledSamples(uint32_t samples) const
{
    return m_TransCoder.resampledCount(samples);
}

} // namespace Zor
