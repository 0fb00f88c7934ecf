#pragma once

#include <Zor/AutoPointer.h>
#include <Zor/ByteStream.h>
#include <Zor/MessageStream.h>
#include <Zor/SyncObject.h>

#include <cstdint>

namespace Zor
{

class Message;

// A message stream that writes messages to and reads them from a byte stream, and that can
// tell without consuming anything whether a complete message of its format waits.
class MessageToByteStream : public MessageStream
{
public:
    // What peekFormat found on the stream.
    enum PEEKRESULT
    {
        // A complete message of this format waits; the out value is filled.
        PEEK_OK = 0,
        // The waiting bytes are not this format.
        PEEK_WRONG_FORMAT = 1,
        // No bytes wait.
        PEEK_NO_DATA = 2,
        // Bytes of this format wait, but not yet enough.
        PEEK_INCOMPLETE = 3,
        // The stream failed.
        PEEK_STREAM_FAILED = 4
    };

    // Type "MessageToByteStream", base "MessageStream", no stream id.
    static TypeClass s_TypeClass;

    // No stream, creator or processor.
    MessageToByteStream();
    // Over the stream; read messages get the creator and the processor.
    MessageToByteStream(ByteStream* In_pStream, SyncObject* In_pCreator, SyncObject* In_pProcessor);
    // The same stream, creator and processor.
    MessageToByteStream(const MessageToByteStream& In_Other);
    // The same stream, creator and processor.
    MessageToByteStream(MessageToByteStream&& In_Other);
    // Takes the other's stream, creator and processor.
    MessageToByteStream& operator=(const MessageToByteStream& In_Other);
    // Takes the other's stream, creator and processor.
    MessageToByteStream& operator=(MessageToByteStream&& In_Other);
    // Releases stream, creator and processor.
    ~MessageToByteStream() override;

    // Type "MessageToByteStream" (or the derived protocol's type).
    const TypeClass& getType() const override { return s_TypeClass; }

    // Closes the byte stream; true without one.
    bool close() override;
    // Drops creator and processor, then clears the byte stream; true without one.
    bool clear() override;
    // True when a byte stream exists and reports bytes (or a failure) without blocking.
    bool isDataAvailable() override;
    // Makes the stream the one messages go through; answers the one attached before.
    virtual AutoPointer<ByteStream> attach(ByteStream* In_pStream);
    // Whether a complete message of this format waits on the stream; nothing is consumed.
    virtual PEEKRESULT peekFormat(uint32_t& Out_nType) = 0;
    // The bytes the whole frame of the message takes on this protocol's stream (its body
    // alone for a protocol without a frame).
    virtual uint32_t GetFrameLength(const Message* In_pMessage);

    // peekFormat on another stream: the protocol's stream is replaced for the one call.
    PEEKRESULT checkFormat(ByteStream* In_pStream, uint32_t& Out_nType);

    // The byte stream.
    ByteStream* GetStream() const { return m_Stream.ptr(); }
    // Sets the byte stream (without anything attach does besides).
    void SetStream(ByteStream* In_pStream) { m_Stream = In_pStream; }
    // The creator given to the factories of read messages.
    SyncObject* GetCreator() const { return m_Creator.ptr(); }
    // Sets the creator.
    void SetCreator(SyncObject* In_pCreator) { m_Creator = In_pCreator; }
    // The processor of read messages.
    SyncObject* GetProcessor() const { return m_Processor.ptr(); }
    // Sets the processor.
    void SetProcessor(SyncObject* In_pProcessor) { m_Processor = In_pProcessor; }

private:
    AutoPointer<ByteStream> m_Stream;
    AutoPointer<SyncObject> m_Creator;
    AutoPointer<SyncObject> m_Processor;
};

} // namespace Zor
