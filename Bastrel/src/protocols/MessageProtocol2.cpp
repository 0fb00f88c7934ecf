/*
 * Frames messages with single marker bytes instead of a binary header: StartByte, ModeByte, two
 * zero bytes, one type byte, the body, then EndByte1 and EndByte2. It builds on MessageProtocol1
 * with lengths switched off, so stream, registry and base handling are shared while the frame
 * itself is written and read here. The frame carries neither length, version nor checksum, so a
 * reader relies on each message consuming exactly its own body. Messages can separate their
 * parameters with the delimiter helpers at the end.
 */
#include <Zor/MessageProtocol2.h>

#include <Zor/LogModule.h>
#include <Zor/Message.h>
#include <Zor/ObjectsByteFormat.h>

#include "LastError.h"
#include "library/LoadOrder.h"

#include <optional>

namespace Zor
{

TypeClass MessageProtocol2::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_MESSAGE_TYPES){
    "MessageProtocol2", &MessageProtocol1::s_TypeClass, nullptr, 0};

namespace
{

// The caller passes its own line, as __LINE__ in here would name this helper. The text goes
// through "%s" so that a percent sign in it is not taken as a format.
void logError(int In_nLine, const char* In_pText)
{
    LogModule::_LOG(LOG_TYPE_ERROR, __FILE__, In_nLine, LOG_INFO, "%s", In_pText);
}

// Holds the one use a read message carries until it is handed to the caller.
class PendingMessage
{
public:
    // Takes over the use that GetMessageFor() added and does not add another.
    explicit PendingMessage(Message* In_pMessage) : m_pMessage(In_pMessage) {}
    // Releases the message on each early return and also when its Read throws.
    ~PendingMessage()
    {
        if (m_pMessage)
            m_pMessage->release();
    }
    Message* get() const { return m_pMessage; }
    // Clears the pointer, so the destructor no longer releases the message and the use belongs to
    // the caller.
    Message* handOver()
    {
        Message* message = m_pMessage;
        m_pMessage = nullptr;
        return message;
    }
    // A copy would release the same single use a second time.
    PendingMessage(const PendingMessage&) = delete;
    PendingMessage& operator=(const PendingMessage&) = delete;

private:
    Message* m_pMessage;
};

} // namespace

MessageProtocol2::MessageProtocol2(ByteStream* In_pStream, SyncObject* In_pCreator, SyncObject* In_pProcessor,
                                   MessageRegistry* In_pRegistry, uint32_t In_nBase)
    : MessageProtocol1(In_pStream, In_pCreator, In_pProcessor, In_pRegistry, In_nBase, false)
{
}

MessageProtocol2::MessageProtocol2(MessageRegistry* In_pRegistry, uint32_t In_nBase)
    : MessageProtocol1(In_pRegistry, In_nBase, false)
{
}

MessageProtocol2::MessageProtocol2(const MessageProtocol2& In_Other) : MessageProtocol1(In_Other) {}

MessageProtocol2& MessageProtocol2::operator=(const MessageProtocol2& In_Other)
{
    MessageProtocol1::operator=(In_Other);
    return *this;
}

MessageProtocol2::~MessageProtocol2() = default;

bool MessageProtocol2::write(Message* In_pMessage)
{
    ByteStream* stream = GetStream();
    if (!In_pMessage || !stream)
        return false;
    AutoPointer<Message> hold(In_pMessage);
    const uint32_t offset = In_pMessage->GetType() - m_nBase;
    // The unsigned difference catches types below the base as well. With base 100, type 355 gives
    // 255 and fits, 356 gives 256 and is refused, and 99 wraps to 0xFFFFFFFF and is refused.
    if (offset > 0xFF)
    {
        // One byte cannot carry it: sent cut, it would arrive as another message type.
        LogModule::_LOG(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_INFO,
                        "MessageProtocol2::write message type %u does not fit one byte above the base %u",
                        In_pMessage->GetType(), m_nBase);
        return false;
    }
    const unsigned char head[] = {StartByte, ModeByte, 0, 0, static_cast<unsigned char>(offset)};
    // Sent byte by byte; a failure partway ends the write with the bytes before it already handed
    // to the stream.
    for (unsigned char byte : head)
    {
        if (!stream->put(byte, 2))
            return false;
    }
    if (!In_pMessage->Write(stream))
        return false;
    return stream->put(EndByte1, 2) && stream->put(EndByte2, 2) && stream->flush();
}

// Checks the frame strictly in order, one byte at a time, and returns false at the first mismatch
// without skipping anything, because no length says where the frame ends. A negative get() means
// that no byte could be read and is not logged here. Out_pMessage is set only after both end bytes
// have matched.
bool MessageProtocol2::read(Message*& Out_pMessage)
{
    ByteStream* stream = GetStream();
    if (!stream)
        return false;
    int byte = stream->get(2);
    if (byte < 0)
        return false;
    if (byte != StartByte)
    {
        logError(__LINE__, "NetFormat2: Wrong start byte");
        return false;
    }
    if ((byte = stream->get(2)) < 0)
        return false;
    if (byte != ModeByte)
    {
        logError(__LINE__, "NetFormat2: Only CMP mode is supported");
        return false;
    }
    if ((byte = stream->get(2)) < 0)
        return false;
    // The value 1 is told apart from other nonzero values for the log text alone; both are
    // refused.
    if (byte == 1)
    {
        logError(__LINE__, "NetFormat2: Not yet supported encryption");
        return false;
    }
    if (byte != 0)
    {
        logError(__LINE__, "NetFormat2: Unknown encryption");
        return false;
    }
    if ((byte = stream->get(2)) < 0)
        return false;
    if (byte != 0)
    {
        logError(__LINE__, "NetFormat2: Wrong Header Delimiter");
        return false;
    }
    const int typeByte = stream->get(2);
    if (typeByte < 0)
        return false;
    MessageRegistry* registry = GetRegistry();
    // The frame has no version field, so version 0 is looked up and a type must be registered
    // under it to be found. The base that write() subtracted is added back: base 100 and type byte
    // 5 look up type 105.
    PendingMessage message(
        registry ? registry->GetMessageFor(GetCreator(), static_cast<uint32_t>(typeByte) + m_nBase, 0)
                 : nullptr);
    if (!message.get())
    {
        LastError::set(ERROR_INVALID_MESSAGENAME);
        LogModule::_LOG(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_INFO,
                        "NetFormat2::read Not registered message type %d 0x%x", typeByte, typeByte);
        return false;
    }
    message.get()->SetProcessor(GetProcessor());
    bool ok = false;
    {
        // Without a declared length the body is bounded by the format's read limit.
        std::optional<ObjectsByteFormat::ReadWindow> window;
        if (stream->isInstanceOf(ObjectsByteFormat::s_TypeClass))
        {
            ObjectsByteFormat* format = static_cast<ObjectsByteFormat*>(stream);
            window.emplace(format, format->getReadLimit());
        }
        // Exceptions are not caught here, unlike in MessageProtocol1. They pass to the caller
        // after the window and the pending message are cleaned up.
        ok = message.get()->Read(stream);
    }
    if (!ok)
        return false;
    if ((byte = stream->get(2)) < 0)
        return false;
    if (byte != EndByte1)
    {
        logError(__LINE__, "NetFormat2: Wrong Frame Delimiter 1");
        return false;
    }
    if ((byte = stream->get(2)) < 0)
        return false;
    // Reached only after a complete body, so a mismatch here can mean that the message read more
    // or less than the sender wrote.
    if (byte != EndByte2)
    {
        logError(__LINE__, "NetFormat2: Wrong Frame Delimiter 2");
        return false;
    }
    Out_pMessage = message.handOver();
    return true;
}

MessageToByteStream::PEEKRESULT MessageProtocol2::peekFormat(uint32_t& Out_nType)
{
    ByteStream* stream = GetStream();
    if (!stream)
        return PEEK_STREAM_FAILED;
    unsigned char head[5];
    // Peeks the five bytes in front of the body, so read() still finds the whole frame.
    const unsigned long peeked = stream->readData(head, sizeof(head), 1);
    if (peeked == ByteStream::Failed)
        return PEEK_STREAM_FAILED;
    if (peeked == 0)
        return PEEK_NO_DATA;
    if (peeked < sizeof(head))
        return PEEK_INCOMPLETE;
    if (head[0] != StartByte || head[1] != ModeByte)
        return PEEK_WRONG_FORMAT;
    // Both bytes must be 0, the same values read() insists on.
    if (head[2] != 0 || head[3] != 0)
        return PEEK_WRONG_FORMAT;
    Out_nType = head[4];
    return PEEK_OK;
}

uint32_t MessageProtocol2::GetFrameLength(const Message* In_pMessage)
{
    // FrameOverhead stands for the bytes around the body; write() puts five before it and two
    // after it.
    return In_pMessage ? FrameOverhead + In_pMessage->GetByteLength(GetStream()) : 0;
}

// A message calls this between parameters while writing, and ReadParamDelimiter at the same places
// while reading; otherwise the two sides lose step.
bool MessageProtocol2::WriteParamDelimiter(ByteStream* In_pStream)
{
    return In_pStream && In_pStream->put(GetParamDelimiter(), 2);
}

bool MessageProtocol2::ReadParamDelimiter(ByteStream* In_pStream)
{
    // A null stream is turned into -1 and so shares the failure path of a get() that found no
    // byte.
    const int byte = In_pStream ? In_pStream->get(2) : -1;
    if (byte < 0)
        return false;
    if (byte != GetParamDelimiter())
    {
        logError(__LINE__, "NetFormat2: Wrong Param Delimiter");
        return false;
    }
    return true;
}

} // namespace Zor
