#pragma once

#include <Zor/Decoder.h>
#include <Zor/TransCoder.h>

#include <cstdint>

namespace Zor
{

// The decoder over a TransCoder: its input side is opened at creation, its output side by open.
class CompatDecoder : public Decoder
{
public:
    explicit CompatDecoder(const AudioFormat& inFormat);

    CompatDecoder(const CompatDecoder&) = delete;
    CompatDecoder& operator=(const CompatDecoder&) = delete;

    // Takes the output format, a resampler when the rates differ, and opens the output side.
    bool open(const AudioFormat& outFormat) override;
    // Drops the output codec and the resampler; the input side stays open.
    bool close() override;
    // Opens the output side again for the same output format.
    bool reopen() override;
    // Decodes whole input frames; out must hold getOutputSize(inLength) bytes.
    uint32_t decode(const unsigned char* in, unsigned char* out, uint32_t inLength) override;

    // Opens (or resets) the input side for the decoder's input format.
    bool reopenInput();

protected:
    ~CompatDecoder() override = default;
    uint32_t resampledSamples(uint32_t samples) const override;

private:
    TransCoder m_TransCoder;
};

} // namespace Zor
