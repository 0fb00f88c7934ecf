#pragma once

// The speech engines the codec classes call: small interfaces over the libraries this build links
// (bcg729, opencore-amrwb, libopus), the library's own G.722 coder, the SILK decoder (none on this
// build) and the ICELP decoder. The codec classes take them from CodecEngines::current(); tests install their own.

#include <Zor/CodecSILK.h>
#include <Zor/CompressionType.h>

#include <cstdint>
#include <memory>

namespace Zor::Icelp
{
struct IcelpDecoder;
}

namespace Zor::Platform
{

// Fixed frames of frameBytes() into frameSamples() samples (G.729A: 10 into 80; G.722: 1 into 2).
class FrameDecoderEngine
{
public:
    virtual ~FrameDecoderEngine() = default;
    virtual uint32_t frameBytes() const = 0;
    virtual uint32_t frameSamples() const = 0;
    // Decodes whole frames, continuing the stream.
    virtual void decode(const uint8_t* In_pFrames, uint32_t In_nFrames, int16_t* Out_pSamples) = 0;
};

// Fixed frames of frameSamples() samples into frameBytes() bytes.
class FrameEncoderEngine
{
public:
    virtual ~FrameEncoderEngine() = default;
    virtual uint32_t frameBytes() const = 0;
    virtual uint32_t frameSamples() const = 0;
    // Encodes whole frames, continuing the stream.
    virtual void encode(const int16_t* In_pSamples, uint32_t In_nFrames, uint8_t* Out_pFrames) = 0;
};

// One packet of a length-prefixed stream (Opus, AMR-WB) into samples.
class PacketDecoderEngine
{
public:
    virtual ~PacketDecoderEngine() = default;
    // The samples the packet decodes to, negative when it cannot be decoded.
    virtual int32_t packetSamples(const uint8_t* In_pPacket, uint32_t In_nLength) = 0;
    // Decodes the packet into at most In_nRoom samples; the samples written, negative on error.
    virtual int32_t decode(const uint8_t* In_pPacket, uint32_t In_nLength, int16_t* Out_pSamples,
                           uint32_t In_nRoom) = 0;
};

// The SILK decoder's calls (results: 0 for success).
class SilkDecoder
{
public:
    // The decoder's control record.
    using Control = CodecSILK::DecodeControl;

    virtual ~SilkDecoder() = default;
    // The bytes of one decoder state.
    virtual int getDecoderSize(int32_t* Out_pSize) = 0;
    // Sets a state to the start of a stream.
    virtual int initDecoder(void* InOut_pState) = 0;
    // Decodes one 20 ms frame of a packet (the next one while moreInternalFrames is set) into at
    // most one frame of samples at the control record's output rate.
    virtual int decode(void* InOut_pState, Control* InOut_pControl, int In_nLost, const uint8_t* In_pPacket,
                       int32_t In_nBytes, int16_t* Out_pSamples, int16_t* Out_pSampleCount) = 0;
};

// Where the codec classes get their engines. The built-in set uses the libraries of the build;
// a null engine means the build has none for that type.
class CodecEngines
{
public:
    virtual ~CodecEngines() = default;

    // G.729A (20) and G.722 (50, 51, 52) decoders.
    virtual std::unique_ptr<FrameDecoderEngine> createFrameDecoder(CompressionType In_Compression);
    // G.729A (20) and G.722 at 64 kbit/s (50) encoders.
    virtual std::unique_ptr<FrameEncoderEngine> createFrameEncoder(CompressionType In_Compression);
    // Opus (64) and AMR-WB (65) packet decoders.
    virtual std::unique_ptr<PacketDecoderEngine> createPacketDecoder(CompressionType In_Compression);
    // The SILK decoder.
    virtual SilkDecoder& silkDecoder();
    // A new ICELP decoder with the default settings (null without the codec's tables).
    virtual Icelp::IcelpDecoder* createIcelpDecoder();

    // The engines in use.
    static CodecEngines& current();
    // Installs a set (null: the built-in one again); the set must outlive its use.
    static void install(CodecEngines* In_pEngines);
};

// The built-in engines one by one (null where the build has none).
std::unique_ptr<FrameDecoderEngine> createG729Decoder();
std::unique_ptr<FrameEncoderEngine> createG729Encoder();
std::unique_ptr<FrameDecoderEngine> createG722Decoder(int In_nBitRate);
std::unique_ptr<FrameEncoderEngine> createG722Encoder();
std::unique_ptr<PacketDecoderEngine> createOpusDecoder();
std::unique_ptr<PacketDecoderEngine> createAmrWbDecoder();
SilkDecoder& builtinSilkDecoder();

// Storage-format bytes of an AMR-WB frame (its table-of-contents byte included) by frame type.
uint32_t amrWbFrameBytes(uint8_t In_nTocByte);

} // namespace Zor::Platform
