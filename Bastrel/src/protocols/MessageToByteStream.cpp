/*
 * Ties a message protocol to one byte stream and to the creator and processor objects that its
 * messages receive. Closing, clearing and the test for waiting data are passed on to the attached
 * stream, and a protocol without a stream answers them as closed, cleared and empty. Copies and
 * moves alike take over the three handles, so both objects then work on the same stream.
 */
#include <Zor/MessageToByteStream.h>

#include <Zor/Message.h>

#include "library/LoadOrder.h"

namespace Zor
{

TypeClass MessageToByteStream::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_MESSAGE_TYPES){
    "MessageToByteStream", &MessageStream::s_TypeClass, nullptr, 0};

MessageToByteStream::MessageToByteStream() = default;

MessageToByteStream::MessageToByteStream(ByteStream* In_pStream, SyncObject* In_pCreator,
                                         SyncObject* In_pProcessor)
    : m_Stream(In_pStream), m_Creator(In_pCreator), m_Processor(In_pProcessor)
{
}

MessageToByteStream::MessageToByteStream(const MessageToByteStream& In_Other)
    : MessageStream(), m_Stream(In_Other.m_Stream), m_Creator(In_Other.m_Creator),
      m_Processor(In_Other.m_Processor)
{
}

MessageToByteStream::MessageToByteStream(MessageToByteStream&& In_Other) : MessageToByteStream(In_Other) {}

MessageToByteStream& MessageToByteStream::operator=(const MessageToByteStream& In_Other)
{
    m_Stream = In_Other.m_Stream;
    m_Creator = In_Other.m_Creator;
    m_Processor = In_Other.m_Processor;
    return *this;
}

MessageToByteStream& MessageToByteStream::operator=(MessageToByteStream&& In_Other)
{
    return *this = static_cast<const MessageToByteStream&>(In_Other);
}

MessageToByteStream::~MessageToByteStream() = default;

bool MessageToByteStream::close()
{
    ByteStream* stream = m_Stream.ptr();
    return stream ? stream->close() : true;
}

bool MessageToByteStream::clear()
{
    m_Creator.clear();
    m_Processor.clear();
    ByteStream* stream = m_Stream.ptr();
    return stream ? stream->clear() : true;
}

bool MessageToByteStream::isDataAvailable()
{
    ByteStream* stream = m_Stream.ptr();
    // One byte is enough for a yes; without a stream the answer is no.
    return stream && stream->dataAvailable(1) != 0;
}

AutoPointer<ByteStream> MessageToByteStream::attach(ByteStream* In_pStream)
{
    // Kept before the member is overwritten, so the caller gets the former stream back and can
    // attach it again.
    AutoPointer<ByteStream> previous = m_Stream;
    m_Stream = In_pStream;
    return previous;
}

uint32_t MessageToByteStream::GetFrameLength(const Message* In_pMessage)
{
    return In_pMessage ? In_pMessage->GetByteLength(m_Stream.ptr()) : 0;
}

MessageToByteStream::PEEKRESULT MessageToByteStream::checkFormat(ByteStream* In_pStream, uint32_t& Out_nType)
{
    // peekFormat works on m_Stream, so the foreign stream stands in for one call and the own
    // stream is put back before the result is returned.
    AutoPointer<ByteStream> own = m_Stream;
    m_Stream = In_pStream;
    const PEEKRESULT result = peekFormat(Out_nType);
    m_Stream = own;
    return result;
}

} // namespace Zor
