/*
 * Exchanges messages as XML text, one Section per message. Reading parses a Section from the
 * stream, checks its size and wraps it in a SingleObjectMsg, or in the kind of message that the
 * prototype creates; writing accepts such messages if their value is a Section. The parser may
 * read beyond the end of a message, and those bytes stay in m_ReadBuffer, so peeking, reading and
 * the test for data all have to take the buffer into account.
 */
#include <Zor/XMLProtocol.h>

#include <Zor/LogModule.h>

#include "FrameBodyStream.h"
#include "library/LoadOrder.h"

#include <algorithm>
#include <cstring>

namespace Zor
{

TypeClass XMLProtocol::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_XML_PROTOCOL){
    "XMLProtocol", &MessageToByteStream::s_TypeClass, nullptr, 0};

XMLProtocol::XMLProtocol()
    : m_nType(0), m_nMode(MODE_COMMAND), m_ReadBuffer(ReadBufferSize),
      m_nMaxMessageSize(DefaultMaxMessageSize)
{
}

XMLProtocol::XMLProtocol(ByteStream* In_pStream, SyncObject* In_pCreator, SyncObject* In_pProcessor,
                         uint32_t In_nType, Mode In_nMode, SingleObjectMsg* In_pPrototype)
    : MessageToByteStream(In_pStream, In_pCreator, In_pProcessor), m_Prototype(In_pPrototype),
      m_nType(In_nType), m_nMode(In_nMode), m_ReadBuffer(ReadBufferSize),
      m_nMaxMessageSize(DefaultMaxMessageSize)
{
}

XMLProtocol::~XMLProtocol() = default;

MessageToByteStream::PEEKRESULT XMLProtocol::peekFormat(uint32_t& Out_nType)
{
    const char* start = nullptr;
    if (m_nMode == MODE_COMMAND)
        start = CommandStart;
    else if (m_nMode == MODE_DOCUMENT)
        start = DocumentStart;
    // The other modes have no start text, so they report success without looking at the stream.
    if (start)
    {
        const size_t wanted = std::strlen(start);
        // Must hold the longer of the two start texts, so neither may exceed 16 bytes.
        unsigned char bytes[16];
        // Bytes the reader took ahead belong to the next message: they are seen first.
        size_t have = std::min<size_t>(buffered(), wanted);
        // Copied without moving the buffer's position, so read() still finds these bytes. If 2 of
        // 5 wanted bytes are buffered, the other 3 are peeked from the stream.
        std::memcpy(bytes, m_ReadBuffer.data() + m_ReadBuffer.position(), have);
        if (have < wanted)
        {
            ByteStream* stream = GetStream();
            const unsigned long peeked =
                stream ? stream->readData(bytes + have, wanted - have, 1) : ByteStream::Failed;
            if (peeked == ByteStream::Failed)
                return PEEK_STREAM_FAILED;
            have += std::min<size_t>(peeked, wanted - have);
        }
        if (have == 0)
            return PEEK_NO_DATA;
        // A start text that has not fully arrived is not compared yet; the caller can ask again
        // later.
        if (have < wanted)
            return PEEK_INCOMPLETE;
        if (std::memcmp(bytes, start, wanted) != 0)
            return PEEK_WRONG_FORMAT;
    }
    Out_nType = m_nType;
    return PEEK_OK;
}

bool XMLProtocol::read(Message*& Out_pMessage)
{
    ByteStream* stream = GetStream();
    if (!stream)
        return false;
    // The reader takes at most one buffer ahead of the message's end.
    const uint64_t allowance = uint64_t(m_nMaxMessageSize) + m_ReadBuffer.capacity();
    // Bytes left over from the previous message count towards the size of this one.
    const uint32_t before = buffered();
    AutoPointer<FrameBodyStream> limited(new FrameBodyStream(stream, allowance));
    Section section;
    const bool ok = section.ReadTextFromStream(
        limited.ptr(), &m_ReadBuffer, m_nMode == MODE_COMMAND ? Section::ElementsOnly : Section::KeepAll,
        String::s_defaultCharset, String::s_defaultCharset);
    // Buffered bytes at the start plus bytes drawn from the stream, less what is still buffered:
    // 30 + 100 - 20 gives 110 bytes for this message.
    const uint64_t consumed = before + limited->consumed() - buffered();
    // Tested before the parser's result, so an oversized message is logged as such even if parsing
    // failed.
    if (consumed > m_nMaxMessageSize)
    {
        LogModule::_LOG(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_INFO,
                        "XMLProtocol::read message larger than %u bytes", m_nMaxMessageSize);
        return false;
    }
    if (!ok)
        return false;
    SingleObjectMsg* message =
        m_Prototype.isNull() ? new SingleObjectMsg(m_nType, section, GetCreator(), GetProcessor())
                             : m_Prototype->getNewMessage(m_nType, section, GetCreator(), GetProcessor());
    if (!message)
        return false;
    // The use belongs to the caller, who has to release the message.
    message->use();
    Out_pMessage = message;
    return true;
}

bool XMLProtocol::write(Message* In_pMessage)
{
    if (!In_pMessage || !In_pMessage->isInstanceOf(SingleObjectMsg::s_TypeClass))
    {
        LogModule::_LOG(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_INFO,
                        "XMLProtocol: only SingleObjectMsg is supported!");
        return false;
    }
    const Object& value = static_cast<SingleObjectMsg*>(In_pMessage)->GetValue();
    if (!value.isDataInstanceOf(Section::s_TypeClass))
    {
        LogModule::_LOG(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_INFO,
                        "XMLProtocol: only Section as Object is supported!");
        return false;
    }
    Section section;
    // The type check above makes this assignment through the base class valid; it gives a Section
    // handle on the message's value.
    static_cast<Object&>(section) = value;
    return writeSectionDirect(section);
}

bool XMLProtocol::writeSectionDirect(const Section& In_Section)
{
    ByteStream* stream = GetStream();
    if (!stream)
        return false;
    const bool command = m_nMode == MODE_COMMAND;
    // The flush is part of the result, so success means that the stream accepted the whole text.
    return In_Section.WriteTextToStream(stream, false, command, command, Section::s_defaultWriteCharset,
                                        String::s_defaultCharset) &&
           stream->flush();
}

bool XMLProtocol::clear()
{
    // Bytes read ahead belong to the input being discarded and would otherwise start the next
    // message.
    m_ReadBuffer.clear();
    return MessageToByteStream::clear();
}

bool XMLProtocol::close()
{
    m_ReadBuffer.clear();
    return MessageToByteStream::close();
}

bool XMLProtocol::isDataAvailable()
{
    // The buffer is asked first, because a whole message may wait there while the stream has
    // nothing more.
    return buffered() > 0 || MessageToByteStream::isDataAvailable();
}

} // namespace Zor
