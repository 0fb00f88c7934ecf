#pragma once

#include <Zor/RegisteredMessageProtocol.h>

#include <cstdint>

namespace Zor
{

// Messages in frames of a 20-byte header (body length, type minus base, version, extra number,
// byte-sum checksum; u32 little-endian each) followed by the body.
class MessageProtocol1 : public RegisteredMessageProtocol
{
public:
    // Bytes of the header.
    static constexpr uint32_t HeaderLength = 20;
    // Default of the largest body length a frame may declare.
    static constexpr uint32_t DefaultMaxFrameSize = 16u * 1024 * 1024;
    // The longest piece in which the body of an unknown frame is skipped.
    static constexpr uint32_t SkipPiece = 32;

    // Type "MessageProtocol1", base "RegisteredMessageProtocol", no stream id.
    static TypeClass s_TypeClass;

    // Over the stream; with In_bWithLength the header carries the body length.
    MessageProtocol1(ByteStream* In_pStream, SyncObject* In_pCreator, SyncObject* In_pProcessor,
                     MessageRegistry* In_pRegistry, uint32_t In_nBase, bool In_bWithLength);
    // No stream yet.
    MessageProtocol1(MessageRegistry* In_pRegistry, uint32_t In_nBase, bool In_bWithLength);
    // The same stream, creator, processor, registry and settings.
    MessageProtocol1(const MessageProtocol1& In_Other);
    // Takes the other's stream, creator, processor, registry and settings.
    MessageProtocol1& operator=(const MessageProtocol1& In_Other);
    // Lets the attached object byte format forget this protocol.
    ~MessageProtocol1() override;

    // Type "MessageProtocol1" (or the derived protocol's type).
    const TypeClass& getType() const override { return s_TypeClass; }

    // Attaches the stream; an object byte format learns this protocol for nested messages.
    AutoPointer<ByteStream> attach(ByteStream* In_pStream) override;
    // Writes the message as one frame and flushes the stream.
    bool write(Message* In_pMessage) override;
    // Reads one frame into a new message of the registered kind (one use for the caller).
    bool read(Message*& Out_pMessage) override;
    // Whether a header with a valid checksum waits; the type is the type field plus the base.
    PEEKRESULT peekFormat(uint32_t& Out_nType) override;
    // The header and the body.
    uint32_t GetFrameLength(const Message* In_pMessage) override;

    // The base added to a frame's type field.
    uint32_t GetBase() const { return m_nBase; }
    // The type of the last message read successfully; 0xFFFFFFFF until then.
    uint32_t GetLastType() const { return m_nLastType; }
    // True when the header carries the body length.
    bool IsWithLength() const { return m_bWithLength; }
    // The largest body length a frame may declare; a larger frame is refused unread.
    uint32_t GetMaxFrameSize() const { return m_nMaxFrameSize; }
    // Sets the largest body length a frame may declare.
    void SetMaxFrameSize(uint32_t In_nBytes) { m_nMaxFrameSize = In_nBytes; }

protected:
    // Composes the header of the message and writes it.
    bool writeHeader(Message* In_pMessage);
    // Reads and drops In_nBytes bytes in pieces of at most SkipPiece; false when one came short.
    bool skip(uint64_t In_nBytes);
    // Reads the message's body, bounded by In_nBytes when In_bExact (else by the read limit);
    // answers the bytes the body took through Out_nConsumed (when it can be told).
    bool readBody(Message* In_pMessage, uint64_t In_nBytes, bool In_bExact, uint64_t& Out_nConsumed);
    // Points an attached object byte format at this protocol, or makes it forget it.
    void linkFormat(ByteStream* In_pStream, bool In_bLink);

    uint32_t m_nBase;
    uint32_t m_nLastType;
    bool m_bWithLength;
    uint32_t m_nMaxFrameSize;
};

} // namespace Zor
