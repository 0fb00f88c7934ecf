#pragma once

#include <Zor/Resampler.h>

namespace Zor
{

// 16 kHz to 8 kHz: each output sample is the mean of a pair of input samples (truncated toward
// zero). Keeps no state between calls, so one instance serves every transcoder.
class DefaultResampler16to8 : public IResampler
{
public:
    uint32_t getOutputSize(uint32_t count) override { return count >> 1; }
    uint32_t resample(const short* in, uint32_t inBytes, short* out, uint32_t& outBytes) override;
};

// Hands out its one resampler for 16000 to 8000 Hz, null for other pairs.
class DefaultResamplerFactory : public IResamplerFactory
{
public:
    IResampler* create(uint32_t inRate, uint32_t outRate) override;
    void release(IResampler*) override {}

private:
    DefaultResampler16to8 m_Resampler;
};

} // namespace Zor
