/*
 * Frames messages on a byte stream with a header of five 32-bit words, followed by the body the
 * message writes itself. The words are body length, type relative to m_nBase, version, extra data
 * and a checksum over the first four. Reading verifies the checksum and the size limit, has the
 * registry create the message, and then lets it read its body within bounds. With m_bWithLength
 * set, a body that was not fully read is skipped so that the next frame can be found. An attached
 * object byte format is also told which protocol uses it, and that link follows attach and
 * destruction.
 */
#include <Zor/MessageProtocol1.h>

#include <Zor/ByteSum.h>
#include <Zor/LogModule.h>
#include <Zor/Message.h>
#include <Zor/ObjectsByteFormat.h>

#include "AsObjectsFormat.h"
#include "FrameBodyStream.h"
#include "LastError.h"
#include "library/LoadOrder.h"

#include <algorithm>

namespace Zor
{

TypeClass MessageProtocol1::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_MESSAGE_TYPES){
    "MessageProtocol1", &RegisteredMessageProtocol::s_TypeClass, nullptr, 0};

namespace
{

// Assembles the lowest byte first whatever the host's byte order: 34 12 00 00 gives 0x1234. The
// casts come before the shifts because a byte of 0x80 or more shifted by 24 would overflow a
// signed int.
uint32_t wordAt(const unsigned char* In_pBytes)
{
    return static_cast<uint32_t>(In_pBytes[0]) | static_cast<uint32_t>(In_pBytes[1]) << 8 |
           static_cast<uint32_t>(In_pBytes[2]) << 16 | static_cast<uint32_t>(In_pBytes[3]) << 24;
}

// The inverse of wordAt: 0x1234 is stored as 34 12 00 00.
void putWord(unsigned char* Out_pBytes, uint32_t In_nValue)
{
    for (int i = 0; i < 4; ++i)
        Out_pBytes[i] = static_cast<unsigned char>(In_nValue >> (8 * i));
}

} // namespace

// m_nLastType starts at 0xFFFFFFFF, so a checksum error before the first complete message logs the
// previous type as -1.
MessageProtocol1::MessageProtocol1(ByteStream* In_pStream, SyncObject* In_pCreator, SyncObject* In_pProcessor,
                                   MessageRegistry* In_pRegistry, uint32_t In_nBase, bool In_bWithLength)
    : RegisteredMessageProtocol(In_pStream, In_pCreator, In_pProcessor, In_pRegistry), m_nBase(In_nBase),
      m_nLastType(0xFFFFFFFFu), m_bWithLength(In_bWithLength), m_nMaxFrameSize(DefaultMaxFrameSize)
{
    linkFormat(In_pStream, true);
}

MessageProtocol1::MessageProtocol1(MessageRegistry* In_pRegistry, uint32_t In_nBase, bool In_bWithLength)
    : RegisteredMessageProtocol(In_pRegistry), m_nBase(In_nBase), m_nLastType(0xFFFFFFFFu),
      m_bWithLength(In_bWithLength), m_nMaxFrameSize(DefaultMaxFrameSize)
{
}

MessageProtocol1::MessageProtocol1(const MessageProtocol1& In_Other)
    : RegisteredMessageProtocol(In_Other), m_nBase(In_Other.m_nBase), m_nLastType(In_Other.m_nLastType),
      m_bWithLength(In_Other.m_bWithLength), m_nMaxFrameSize(In_Other.m_nMaxFrameSize)
{
}

MessageProtocol1& MessageProtocol1::operator=(const MessageProtocol1& In_Other)
{
    if (this != &In_Other)
    {
        // Unlinked before the base assignment, after which GetStream() may name another stream.
        linkFormat(GetStream(), false);
        RegisteredMessageProtocol::operator=(In_Other);
        m_nBase = In_Other.m_nBase;
        m_nLastType = In_Other.m_nLastType;
        m_bWithLength = In_Other.m_bWithLength;
        m_nMaxFrameSize = In_Other.m_nMaxFrameSize;
    }
    return *this;
}

MessageProtocol1::~MessageProtocol1()
{
    // Otherwise the format would go on naming a protocol that no longer exists.
    linkFormat(GetStream(), false);
}

void MessageProtocol1::linkFormat(ByteStream* In_pStream, bool In_bLink)
{
    ObjectsByteFormat* format = asObjectsFormat(In_pStream);
    if (!format)
        return;
    // Linking replaces whatever protocol the format named before. Unlinking clears it only if it
    // is still this one, so a protocol that took over the format later keeps its link.
    if (In_bLink)
        format->SetProtocol(this);
    else if (format->GetProtocol() == this)
        format->SetProtocol(nullptr);
}

AutoPointer<ByteStream> MessageProtocol1::attach(ByteStream* In_pStream)
{
    AutoPointer<ByteStream> previous = RegisteredMessageProtocol::attach(In_pStream);
    // The old stream is unlinked only when it really changes; previous keeps hold of it for this
    // and for the caller.
    if (previous.ptr() != In_pStream)
        linkFormat(previous.ptr(), false);
    linkFormat(In_pStream, true);
    return previous;
}

bool MessageProtocol1::writeHeader(Message* In_pMessage)
{
    ByteStream* stream = GetStream();
    // Without lengths the field is sent as 0, and the size check below then has nothing to refuse.
    const uint32_t length = m_bWithLength ? In_pMessage->GetByteLength(stream) : 0;
    if (length > m_nMaxFrameSize)
    {
        // The peer would refuse the frame unread.
        LogModule::_LOG(
            LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_INFO,
            "MessageProtocol1::write message type %u of %u bytes exceeds the frame size of %u bytes",
            In_pMessage->GetType(), length, m_nMaxFrameSize);
        return false;
    }
    unsigned char header[HeaderLength];
    putWord(header, length);
    // The subtraction wraps modulo 2^32 and read() adds the base back, so the type survives even
    // below the base: base 10 and type 7 send 0xFFFFFFFD, which becomes 7 again.
    putWord(header + 4, In_pMessage->GetType() - m_nBase);
    putWord(header + 8, In_pMessage->GetVersion());
    putWord(header + 12, In_pMessage->GetExtraData());
    // Computed last, because it covers the 16 bytes filled in above.
    putWord(header + 16, getCRC(header, 16));
    return stream->write(header, HeaderLength, 2);
}

bool MessageProtocol1::write(Message* In_pMessage)
{
    ByteStream* stream = GetStream();
    if (!In_pMessage || !stream)
        return false;
    AutoPointer<Message> hold(In_pMessage);
    // Stops at the first step that fails, so a refused header sends no body. The flush pushes the
    // finished frame out of any buffering stream.
    return writeHeader(In_pMessage) && In_pMessage->Write(stream) && stream->flush();
}

// Reads and throws away the bytes in pieces, so a large frame needs no buffer of its size: with a
// SkipPiece of 1024, 2500 bytes would go as 1024, 1024 and 452. A short read ends it with false.
// The stream must not be null, which read() has checked.
bool MessageProtocol1::skip(uint64_t In_nBytes)
{
    ByteStream* stream = GetStream();
    unsigned char piece[SkipPiece];
    while (In_nBytes > 0)
    {
        const unsigned long length = static_cast<unsigned long>(std::min<uint64_t>(In_nBytes, SkipPiece));
        if (stream->readData(piece, length, 2) != length)
            return false;
        In_nBytes -= length;
    }
    return true;
}

// Lets the message read its body and reports how far it got. An object byte format is bounded by a
// read window, any other stream by a FrameBodyStream, and only when the length is exact. Without
// an exact length on such a stream the message reads unbounded and Out_nConsumed stays 0.
// Exceptions from the message become false, because read() must still skip the rest of the frame
// and release the message.
bool MessageProtocol1::readBody(Message* In_pMessage, uint64_t In_nBytes, bool In_bExact,
                                uint64_t& Out_nConsumed)
{
    ByteStream* stream = GetStream();
    Out_nConsumed = 0;
    bool ok = false;
    if (ObjectsByteFormat* format = asObjectsFormat(stream))
    {
        // Without a declared length the format's own read limit is the bound.
        ObjectsByteFormat::ReadWindow window(format, In_bExact ? In_nBytes : format->getReadLimit());
        try
        {
            ok = In_pMessage->Read(stream);
        }
        catch (...)
        {
            ok = false;
        }
        Out_nConsumed = window.consumed();
        return ok;
    }
    if (!In_bExact)
    {
        try
        {
            return In_pMessage->Read(stream);
        }
        catch (...)
        {
            return false;
        }
    }
    AutoPointer<FrameBodyStream> body(new FrameBodyStream(stream, In_nBytes));
    try
    {
        ok = In_pMessage->Read(body.ptr());
    }
    catch (...)
    {
        ok = false;
    }
    Out_nConsumed = body->consumed();
    return ok;
}

bool MessageProtocol1::read(Message*& Out_pMessage)
{
    ByteStream* stream = GetStream();
    if (!stream)
        return false;
    unsigned char header[HeaderLength];
    if (!stream->read(header, HeaderLength, 2))
        return false;
    const uint32_t length = wordAt(header);
    const uint32_t typeField = wordAt(header + 4);
    const uint32_t version = wordAt(header + 8);
    const uint32_t extra = wordAt(header + 12);
    // Checked before any field is acted on, since a damaged length or type would misdirect
    // everything below.
    if (getCRC(header, 16) != wordAt(header + 16))
    {
        LogModule::_LOG(
            LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_INFO,
            "MessageProtocol1::read CRC-Error in message type %d 0x%x : previous message: %d 0x%x ",
            static_cast<int>(typeField), typeField, static_cast<int>(m_nLastType), m_nLastType);
        return false;
    }
    if (length > m_nMaxFrameSize)
    {
        // Neither read nor skipped: the caller closes the connection.
        LogModule::_LOG(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_INFO,
                        "MessageProtocol1::read frame of %u bytes exceeds the frame size of %u bytes", length,
                        m_nMaxFrameSize);
        return false;
    }
    const uint32_t type = typeField + m_nBase;
    MessageRegistry* registry = GetRegistry();
    // The message arrives with one use already taken by the registry; it is released on failure or
    // passes to the caller on success.
    Message* message = registry ? registry->GetMessageFor(GetCreator(), type, version) : nullptr;
    if (!message)
    {
        LogModule::_LOG(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_INFO,
                        "MessageProtocol1::read Not registered message type %d 0x%x", static_cast<int>(type),
                        type);
        LastError::set(ERROR_INVALID_MESSAGENAME);
        // The body of an unknown type is still consumed, so the next read starts at a header.
        skip(length);
        return false;
    }
    message->SetProcessor(GetProcessor());
    message->SetExtraData(extra);
    uint64_t consumed = 0;
    bool ok = readBody(message, length, m_bWithLength, consumed);
    // A message that reads less than its frame holds counts as failed even if its Read succeeded:
    // 12 of 16 bytes taken means 4 are skipped and false is returned. The comparison also keeps
    // the subtraction below from wrapping. Without declared lengths there is nothing to skip by.
    if (m_bWithLength && consumed < length)
    {
        if (ok)
            LogModule::_LOG(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_INFO,
                            "MessageProtocol1::read message type %d 0x%x took %u of its %u bytes",
                            static_cast<int>(type), type, static_cast<uint32_t>(consumed), length);
        // The rest of the frame goes, so the stream stands at the next frame.
        skip(length - consumed);
        ok = false;
    }
    if (!ok)
    {
        message->release();
        return false;
    }
    Out_pMessage = message;
    m_nLastType = type;
    return true;
}

// Looks at the header in peek mode, so the bytes stay in the stream for read(). A partial header
// is reported as incomplete rather than wrong, and the caller can try again later. Neither the
// size limit nor the registry is consulted, so PEEK_OK does not promise that read() will succeed.
MessageToByteStream::PEEKRESULT MessageProtocol1::peekFormat(uint32_t& Out_nType)
{
    ByteStream* stream = GetStream();
    if (!stream)
        return PEEK_STREAM_FAILED;
    unsigned char header[HeaderLength];
    const unsigned long peeked = stream->readData(header, HeaderLength, 1);
    if (peeked == ByteStream::Failed)
        return PEEK_STREAM_FAILED;
    if (peeked == 0)
        return PEEK_NO_DATA;
    if (peeked < HeaderLength)
        return PEEK_INCOMPLETE;
    if (getCRC(header, 16) != wordAt(header + 16))
        return PEEK_WRONG_FORMAT;
    Out_nType = wordAt(header + 4) + m_nBase;
    return PEEK_OK;
}

uint32_t MessageProtocol1::GetFrameLength(const Message* In_pMessage)
{
    return In_pMessage ? HeaderLength + In_pMessage->GetByteLength(GetStream()) : 0;
}

} // namespace Zor
