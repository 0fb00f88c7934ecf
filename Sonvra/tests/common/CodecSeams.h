#pragma once

// Test seams of the codec classes: an engine set whose parts tests replace (installed for the
// object's lifetime), an ICELP engine with synthetic tables, and a registered TETRA engine.

#include "CodecEngines.h"
#include "IcelpSyntheticTables.h"
#include "icelp/Icelp.h"
#include "tetra/TetraDecoder.h"

#include <functional>
#include <memory>

namespace Zor::Testing
{

class TestEngines : public Platform::CodecEngines
{
public:
    TestEngines() { Platform::CodecEngines::install(this); }
    ~TestEngines() override { Platform::CodecEngines::install(nullptr); }
    TestEngines(const TestEngines&) = delete;
    TestEngines& operator=(const TestEngines&) = delete;

    std::function<std::unique_ptr<Platform::FrameDecoderEngine>(CompressionType)> frameDecoder;
    std::function<std::unique_ptr<Platform::FrameEncoderEngine>(CompressionType)> frameEncoder;
    std::function<std::unique_ptr<Platform::PacketDecoderEngine>(CompressionType)> packetDecoder;
    Platform::SilkDecoder* silk = nullptr;
    const Icelp::IcelpTables* icelpTables = nullptr;

    std::unique_ptr<Platform::FrameDecoderEngine> createFrameDecoder(CompressionType In_Type) override
    {
        return frameDecoder ? frameDecoder(In_Type) : CodecEngines::createFrameDecoder(In_Type);
    }
    std::unique_ptr<Platform::FrameEncoderEngine> createFrameEncoder(CompressionType In_Type) override
    {
        return frameEncoder ? frameEncoder(In_Type) : CodecEngines::createFrameEncoder(In_Type);
    }
    std::unique_ptr<Platform::PacketDecoderEngine> createPacketDecoder(CompressionType In_Type) override
    {
        return packetDecoder ? packetDecoder(In_Type) : CodecEngines::createPacketDecoder(In_Type);
    }
    Platform::SilkDecoder& silkDecoder() override
    {
        return silk != nullptr ? *silk : CodecEngines::silkDecoder();
    }
    Icelp::IcelpDecoder* createIcelpDecoder() override
    {
        return icelpTables != nullptr ? Icelp::icelpCreateWithTables(icelpTables, nullptr)
                                      : CodecEngines::createIcelpDecoder();
    }
};

// A SILK decoder stand-in: a packet's first byte is its frame count; each call writes one 20 ms
// frame (160 samples) of the packet's second byte and sets the more-frames flag until the count
// is reached.
class StubSilkDecoder : public Platform::SilkDecoder
{
public:
    int calls = 0;

    int getDecoderSize(int32_t* Out_pSize) override
    {
        *Out_pSize = 64;
        return 0;
    }
    int initDecoder(void* InOut_pState) override
    {
        *static_cast<int32_t*>(InOut_pState) = 0;
        return 0;
    }
    int decode(void* InOut_pState, Control* InOut_pControl, int, const uint8_t* In_pPacket, int32_t In_nBytes,
               int16_t* Out_pSamples, int16_t* Out_pCount) override
    {
        ++calls;
        int32_t& frame = *static_cast<int32_t*>(InOut_pState);
        const int frames = In_nBytes > 0 ? In_pPacket[0] : 0;
        const int16_t value = In_nBytes > 1 ? In_pPacket[1] : 0;
        for (int i = 0; i < 160; ++i)
            Out_pSamples[i] = value;
        *Out_pCount = 160;
        ++frame;
        InOut_pControl->frameSize = 160;
        InOut_pControl->moreInternalFrames = frame < frames ? 1 : 0;
        if (frame >= frames)
            frame = 0;
        return 0;
    }
};

// A TETRA speech engine that writes a ramp, registered for the object's lifetime.
class RegisteredTetraEngine
{
public:
    RegisteredTetraEngine() { Tetra::tetraRegisterEngineFactory(&make); }
    ~RegisteredTetraEngine() { Tetra::tetraRegisterEngineFactory(nullptr); }

private:
    class Engine : public Tetra::TetraSpeechEngine
    {
    public:
        void reset(Tetra::TetraDecoderMemory&) override {}
        void decode(Tetra::TetraDecoderMemory&, bool, const int16_t* In_pParameters,
                    int16_t* Out_pSamples) override
        {
            for (int i = 0; i < Tetra::kTetraSamples; ++i)
                Out_pSamples[i] = static_cast<int16_t>(i + In_pParameters[0]);
        }
    };
    static std::unique_ptr<Tetra::TetraSpeechEngine> make() { return std::make_unique<Engine>(); }
};

} // namespace Zor::Testing
