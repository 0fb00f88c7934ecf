#pragma once

#include <Zor/MessageProtocol1.h>

#include <cstdint>

namespace Zor
{

// Messages in "NetFormat2" frames: 0xFE 0x0E, the encryption byte 0, the header delimiter 0,
// the type minus base in one byte, the body (text parameters end in '|'), then 0xFF 0xFD.
class MessageProtocol2 : public MessageProtocol1
{
public:
    // Start, mode and end bytes of a frame.
    static constexpr unsigned char StartByte = 0xFE;
    static constexpr unsigned char ModeByte = 0x0E;
    static constexpr unsigned char EndByte1 = 0xFF;
    static constexpr unsigned char EndByte2 = 0xFD;
    // Bytes of a frame besides the body.
    static constexpr uint32_t FrameOverhead = 7;

    // Type "MessageProtocol2", base "MessageProtocol1", no stream id.
    static TypeClass s_TypeClass;

    // Over the stream.
    MessageProtocol2(ByteStream* In_pStream, SyncObject* In_pCreator, SyncObject* In_pProcessor,
                     MessageRegistry* In_pRegistry, uint32_t In_nBase);
    // No stream yet.
    MessageProtocol2(MessageRegistry* In_pRegistry, uint32_t In_nBase);
    // The same stream, creator, processor, registry and base.
    MessageProtocol2(const MessageProtocol2& In_Other);
    // Takes the other's stream, creator, processor, registry and base.
    MessageProtocol2& operator=(const MessageProtocol2& In_Other);
    // Nothing of its own to release.
    ~MessageProtocol2() override;

    // Type "MessageProtocol2".
    const TypeClass& getType() const override { return s_TypeClass; }

    // Writes the message as one frame and flushes; a type whose difference to the base does
    // not fit one byte is refused.
    bool write(Message* In_pMessage) override;
    // Reads one frame into a new message of the registered kind (version 0).
    bool read(Message*& Out_pMessage) override;
    // Whether a frame start waits; the type is the type byte (without the base).
    PEEKRESULT peekFormat(uint32_t& Out_nType) override;
    // The frame bytes and the body.
    uint32_t GetFrameLength(const Message* In_pMessage) override;

    // The parameter delimiter '|'.
    static unsigned char GetParamDelimiter() { return '|'; }
    // Writes the parameter delimiter.
    static bool WriteParamDelimiter(ByteStream* In_pStream);
    // Reads one byte; true when it is the parameter delimiter (another byte is logged).
    static bool ReadParamDelimiter(ByteStream* In_pStream);
};

} // namespace Zor
