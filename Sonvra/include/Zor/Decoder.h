#pragma once

#include <Zor/AudioFormat.h>

#include <cstdint>

namespace Zor
{

// Decodes one encoded format into another: made by getDecoder for the input format, given its
// output format by open, ended by releaseDecoder.
class Decoder
{
protected:
    // Deleted through releaseDecoder only.
    virtual ~Decoder() = default;

public:
    // Sets the output format; false when the conversion cannot be made.
    virtual bool open(const AudioFormat& outFormat) = 0;
    // Drops the output side; the output format becomes the empty format.
    virtual bool close();
    // Opens the output side again for the same output format.
    virtual bool reopen() = 0;
    // Decodes inLength bytes of whole input frames into out, which must hold
    // getOutputSize(inLength) bytes; answers the bytes written.
    virtual uint32_t decode(const unsigned char* in, unsigned char* out, uint32_t inLength) = 0;

    // Output bytes for inBytes of input.
    uint32_t getOutputSize(uint32_t inBytes) const;

    // The encoded format that is read.
    const AudioFormat& getInputFormat() const { return m_inFormat; }
    // The format produced.
    const AudioFormat& getOutputFormat() const { return m_outFormat; }

    // A decoder with its input side open, or null when the format cannot be decoded.
    static Decoder* getDecoder(const AudioFormat& inFormat);
    // Closes and deletes a decoder (null is allowed); always true.
    static bool releaseDecoder(Decoder* decoder);

protected:
    explicit Decoder(const AudioFormat& inFormat) : m_inFormat(inFormat) {}
    Decoder(const Decoder&) = default;
    Decoder& operator=(const Decoder&) = default;

    // The output sample count for an input sample count (a resampler between them changes it).
    virtual uint32_t resampledSamples(uint32_t samples) const { return samples; }

    AudioFormat m_inFormat;
    AudioFormat m_outFormat;

private:
    Decoder() = default;
};

} // namespace Zor
