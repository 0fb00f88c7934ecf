#pragma once

#include <Zor/AudioFormat.h>

#include <cstdint>

namespace Zor
{

// A codec between 16-bit signed linear mono PCM (host byte order) and one coding. Concrete codecs
// serve one family of compression types; Codec::getCodec makes the right one for a format.
// Codecs own engine state and buffers, so they are not copied.
class Codec
{
public:
    // Releases what the codec holds (also when open failed and close was never called).
    virtual ~Codec() = default;

    // Copies the format, sets the mode (encoder or decoder) and answers init(). Derived codecs
    // refuse the formats they do not serve before calling this.
    virtual bool open(const AudioFormat& format, bool encoder);
    // Back to closed (mode 0).
    virtual bool close();
    // Resets the codec for a new stream without changing its mode.
    virtual bool init() = 0;
    // Decodes from in into at most outSize bytes at out; answers the bytes written. What inLength
    // holds afterwards (bytes consumed or bytes left) depends on the codec.
    virtual uint32_t decode(const unsigned char* in, uint32_t& inLength, unsigned char* out,
                            uint32_t outSize) = 0;
    // Encodes PCM from in into at most outSize bytes at out; answers the bytes written and leaves
    // the PCM bytes consumed in inLength.
    virtual uint32_t encode(const unsigned char* in, uint32_t& inLength, unsigned char* out,
                            uint32_t outSize) = 0;
    // Writes encoded data the codec still holds (a partly filled block); 0 when there is none.
    virtual uint32_t getPendingEncodedData(unsigned char* out, uint32_t outSize);
    // The bytes of encoded data the codec still holds.
    virtual uint32_t hasPendingEncodedData();

    // True when opened as a decoder.
    bool isDecoder() const { return m_mode == -1; }
    // True when opened as an encoder.
    bool isEncoder() const { return m_mode == 1; }
    // The format the codec was opened with.
    const AudioFormat& getFormat() const { return m_format; }

    // An opened codec for the format, or null when no codec serves it or it cannot be opened.
    // The caller owns it (close, then delete).
    static Codec* getCodec(const AudioFormat& format, bool encoder);

    Codec(const Codec&) = delete;
    Codec& operator=(const Codec&) = delete;

protected:
    Codec() = default;

    int32_t m_mode = 0; // 0 closed, -1 decoder, 1 encoder
    AudioFormat m_format;
};

} // namespace Zor
