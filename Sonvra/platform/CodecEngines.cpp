/*
 * Chooses a speech engine for a compression type, answering null for types without one, and holds
 * the process-wide pointer through which install replaces the set that current hands out.
 */
#include "CodecEngines.h"

#include "icelp/Icelp.h"

#include <atomic>

namespace Zor::Platform
{

namespace
{
// Null selects the built-in set; the pointer owns nothing, so replacing it deletes no set.
std::atomic<CodecEngines*> s_pInstalled{nullptr};
} // namespace

std::unique_ptr<FrameDecoderEngine> CodecEngines::createFrameDecoder(CompressionType In_Compression)
{
    switch (In_Compression)
    {
    case COMPRESSION_G729A:
        return createG729Decoder();
    case COMPRESSION_G722_64:
        return createG722Decoder(64000);
    case COMPRESSION_G722_56:
        return createG722Decoder(56000);
    case COMPRESSION_G722_48:
        return createG722Decoder(48000);
    default:
        return nullptr;
    }
}

std::unique_ptr<FrameEncoderEngine> CodecEngines::createFrameEncoder(CompressionType In_Compression)
{
    switch (In_Compression)
    {
    case COMPRESSION_G729A:
        return createG729Encoder();
    case COMPRESSION_G722_64:
        return createG722Encoder();
    // G.722 at 56 and 48 kbit/s ends here too: those types have a decoder but no encoder.
    default:
        return nullptr;
    }
}

std::unique_ptr<PacketDecoderEngine> CodecEngines::createPacketDecoder(CompressionType In_Compression)
{
    switch (In_Compression)
    {
    case COMPRESSION_OPUS:
        return createOpusDecoder();
    case COMPRESSION_AMR_WB:
        return createAmrWbDecoder();
    default:
        return nullptr;
    }
}

SilkDecoder& CodecEngines::silkDecoder()
{
    return builtinSilkDecoder();
}

Icelp::IcelpDecoder* CodecEngines::createIcelpDecoder()
{
    return Icelp::icelpCreate(nullptr);
}

CodecEngines& CodecEngines::current()
{
    static CodecEngines s_Builtin;
    // Loaded once, so the null test and the dereference see the same pointer even when install
    // runs in between.
    CodecEngines* installed = s_pInstalled.load();
    return installed != nullptr ? *installed : s_Builtin;
}

void CodecEngines::install(CodecEngines* In_pEngines)
{
    s_pInstalled.store(In_pEngines);
}

} // namespace Zor::Platform
