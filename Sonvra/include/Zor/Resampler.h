#pragma once

#include <cstdint>

namespace Zor
{

// Converts 16-bit mono PCM from one sample rate to another.
class IResampler
{
public:
    virtual ~IResampler() = default;
    // The output count for an input count; proportional, so it serves for samples and for
    // bytes of 16-bit samples alike.
    virtual uint32_t getOutputSize(uint32_t count) = 0;
    // Converts inBytes of samples; outBytes holds the room at out on entry and the bytes written
    // on return, which never exceed the room.
    virtual uint32_t resample(const short* in, uint32_t inBytes, short* out, uint32_t& outBytes) = 0;
};

// Makes resamplers for rate pairs. TransCoder and CompatDecoder take theirs from
// s_DefaultFactory, which a program may point at its own factory before opening them.
class IResamplerFactory
{
public:
    virtual ~IResamplerFactory() = default;
    // A resampler for the pair, or null when the factory has none.
    virtual IResampler* create(uint32_t inRate, uint32_t outRate) = 0;
    // Gives back a resampler that create handed out.
    virtual void release(IResampler* resampler) = 0;

    // The factory in use; at load time the built-in one (16 kHz to 8 kHz only).
    static IResamplerFactory* s_DefaultFactory;
};

} // namespace Zor
