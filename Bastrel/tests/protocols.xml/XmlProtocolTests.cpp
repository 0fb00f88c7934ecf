// The XML protocol: telling its messages apart, reading several from one stream, refusing what
// it cannot carry, and bounding a message that never ends.
#include <Zor/Int32.h>
#include <Zor/Section.h>
#include <Zor/SingleObjectTunnelMsg.h>
#include <Zor/String.h>
#include <Zor/XMLProtocol.h>

#include "ChildTool.h"
#include "PipeByteStream.h"
#include "UseCountOracle.h"

#include <gtest/gtest.h>

#include <string>

namespace Zor
{
namespace
{

using Testing::PipeByteStream;

// Each protocol is opened with this type and stamps it on the messages it reads.
constexpr uint32_t CommandType = 0x2001;

class XmlProtocolTest : public Testing::LeakCheckedTest
{
protected:
    void SetUp() override
    {
        LeakCheckedTest::SetUp();
        m_Pipe = new PipeByteStream();
    }
    void TearDown() override
    {
        // The protocol works on the pipe, so it goes first. Both are dropped before the base
        // class's TearDown, so the fixture holds neither when that runs.
        m_Protocol.clear();
        m_Pipe.clear();
        LeakCheckedTest::TearDown();
    }
    // Replaces the protocol of an earlier call, and with it any bytes that one had buffered, while
    // the pipe stays. The returned pointer is borrowed; the fixture keeps the object.
    XMLProtocol* open(XMLProtocol::Mode In_nMode, SingleObjectMsg* In_pPrototype = nullptr)
    {
        m_Protocol = new XMLProtocol(m_Pipe.ptr(), nullptr, nullptr, CommandType, In_nMode, In_pPrototype);
        return m_Protocol.ptr();
    }
    // Reads one message's Section; an invalid Section when the protocol refused.
    bool readSection(Section& Out_Section, uint32_t* Out_pType = nullptr)
    {
        Message* message = nullptr;
        if (!m_Protocol->read(message))
            return false;
        // The order matters: the holder takes its own use before the one handed out by read is
        // given back. The other way round the message could be destroyed before its type and value
        // are read.
        AutoPointer<Message> held(message);
        message->release();
        if (Out_pType)
            *Out_pType = message->GetType();
        // The cast is unchecked and relies on the protocol producing only SingleObjectMsg or
        // classes derived from it. The value is assigned through the Object base of the Section.
        static_cast<Object&>(Out_Section) = static_cast<SingleObjectMsg*>(message)->GetValue();
        return true;
    }

    // One pipe serves both directions: what the protocol writes is what it reads back.
    AutoPointer<PipeByteStream> m_Pipe;
    AutoPointer<XMLProtocol> m_Protocol;
};

TEST_F(XmlProtocolTest, PeekTellsItsMessagesApart)
{
    struct Case
    {
        const char* name;
        XMLProtocol::Mode mode;
        const char* bytes;
        MessageToByteStream::PEEKRESULT result;
    };
    // A beginning that still fits, such as "<Comm", is incomplete and may become a command with
    // more bytes. "<Answer" can no longer become one, so it is the wrong format at once.
    const Case cases[] = {
        {"0: nothing", XMLProtocol::MODE_COMMAND, "", MessageToByteStream::PEEK_NO_DATA},
        {"0: five bytes of <Command", XMLProtocol::MODE_COMMAND, "<Comm",
         MessageToByteStream::PEEK_INCOMPLETE},
        {"0: another element", XMLProtocol::MODE_COMMAND, "<Answer id=\"1\"/>",
         MessageToByteStream::PEEK_WRONG_FORMAT},
        {"0: a command with attributes", XMLProtocol::MODE_COMMAND, "<Command id=\"1\" cmd=\"go\"/>",
         MessageToByteStream::PEEK_OK},
        {"1: a document", XMLProtocol::MODE_DOCUMENT, "<?xml version=\"1.0\"?><Command/>",
         MessageToByteStream::PEEK_OK},
        {"1: a bare command", XMLProtocol::MODE_DOCUMENT, "<Command/>",
         MessageToByteStream::PEEK_WRONG_FORMAT},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_Pipe->bytes = c.bytes;
        m_Pipe->readAt = 0;
        // A new protocol for each case, so that no bytes peeked in the case before can answer this
        // one.
        open(c.mode);
        uint32_t type = 0;
        EXPECT_EQ(m_Protocol->peekFormat(type), c.result);
        // The type is checked only when the peek recognised a message.
        if (c.result == MessageToByteStream::PEEK_OK)
        {
            EXPECT_EQ(type, CommandType);
        }
        // A peek may look at the bytes but must leave the pipe's read position alone.
        EXPECT_EQ(m_Pipe->readAt, 0u);
    }
    // The last case's bytes still wait in the pipe, yet a failing stream has to be reported as
    // such and not as missing data or a wrong format.
    m_Pipe->failing = true;
    uint32_t type = 0;
    EXPECT_EQ(m_Protocol->peekFormat(type), MessageToByteStream::PEEK_STREAM_FAILED);
}

TEST_F(XmlProtocolTest, MessagesSentBackToBackReadOneByOne)
{
    open(XMLProtocol::MODE_COMMAND);
    Section first("Command");
    first("id") = String("1");
    Section second("Command");
    second("id") = String("2");
    // The ampersand has to be escaped on writing and restored on reading, or the comparison with
    // the second Section below would fail.
    second.add(Section("Item"))("name") = String("x & y");
    ASSERT_TRUE(m_Protocol->writeSectionDirect(first));
    ASSERT_TRUE(m_Protocol->writeSectionDirect(second));
    // In command mode the text starts with the element itself, with no XML declaration before it.
    EXPECT_EQ(m_Pipe->bytes.rfind("<Command", 0), 0u);

    Section back;
    uint32_t type = 0;
    ASSERT_TRUE(readSection(back, &type));
    EXPECT_EQ(type, CommandType);
    EXPECT_EQ(back.compare(first), 0);
    // The first read drained the pipe, so the availability check and the peek below can succeed
    // only by looking into the protocol's own buffer.
    EXPECT_EQ(m_Pipe->left(), 0u) << "the second message waits in the read buffer";
    EXPECT_TRUE(m_Protocol->isDataAvailable());
    EXPECT_EQ(m_Protocol->peekFormat(type), MessageToByteStream::PEEK_OK) << "a peek sees the read buffer";
    ASSERT_TRUE(readSection(back));
    EXPECT_EQ(back.compare(second), 0);
    EXPECT_FALSE(readSection(back)) << "nothing is left";
}

TEST_F(XmlProtocolTest, OnlySectionsInSingleObjectMessagesAreWritten)
{
    open(XMLProtocol::MODE_COMMAND);
    Testing::LogCapture log;
    // The right message class with the wrong content: a String where a Section is needed. The
    // plain Message below has the wrong class, and each refusal logs its own line.
    AutoPointer<SingleObjectMsg> text(new SingleObjectMsg(CommandType, String("text"), nullptr, nullptr));
    EXPECT_FALSE(m_Protocol->write(text.ptr()));
    AutoPointer<Message> plain(new Message(CommandType, nullptr, nullptr));
    EXPECT_FALSE(m_Protocol->write(plain.ptr()));
    EXPECT_EQ(log.count("XMLProtocol: only Section as Object is supported!"), 1);
    EXPECT_EQ(log.count("XMLProtocol: only SingleObjectMsg is supported!"), 1);
    // Both refusals come before any output, so no half message reaches the stream.
    EXPECT_EQ(m_Pipe->bytes, "");
}

TEST_F(XmlProtocolTest, PrototypeMakesTheMessages)
{
    // The prototype has type 0, which makes it visible where each property comes from: the class
    // is the prototype's, the type is the one the protocol was opened with.
    AutoPointer<SingleObjectMsg> prototype(new SingleObjectTunnelMsg(0, 0, nullptr));
    open(XMLProtocol::MODE_COMMAND, prototype.ptr());
    m_Pipe->feed("<Command id=\"7\"/>");
    Message* message = nullptr;
    ASSERT_TRUE(m_Protocol->read(message));
    EXPECT_TRUE(message->isInstanceOf(SingleObjectTunnelMsg::s_TypeClass));
    EXPECT_EQ(message->GetType(), CommandType);
    message->release();
}

TEST_F(XmlProtocolTest, DocumentsAreWellFormedXml)
{
    open(XMLProtocol::MODE_DOCUMENT);
    Section command("Command");
    // This value holds the characters that XML escapes in attributes: angle brackets, both kinds
    // of quotes and the ampersand.
    command("text") = String("<\"quoted\" & 'apostrophe'>");
    command.add(Section("Child")).add(Section(Section::Comment, " a comment "));
    AutoPointer<SingleObjectMsg> message(new SingleObjectMsg(CommandType, command, nullptr, nullptr));
    ASSERT_TRUE(m_Protocol->write(message.ptr()));
    EXPECT_EQ(m_Pipe->bytes.rfind("<?xml ", 0), 0u);
    std::string output;
    // A separate parser judges the output, so an error shared by the protocol's writer and reader
    // would not go unnoticed. The dash makes it read standard input.
    EXPECT_TRUE(Testing::runTool({"xmllint", "--noout", "-"}, m_Pipe->bytes, output))
        << "xmllint (installed by scripts/bootstrap.sh) refused:\n"
        << m_Pipe->bytes;

    uint32_t type = 0;
    EXPECT_EQ(m_Protocol->peekFormat(type), MessageToByteStream::PEEK_OK);
    Section back;
    ASSERT_TRUE(readSection(back));
    // In document mode the Section read stands for the document and the command is its child. In
    // command mode the Section is the command itself.
    EXPECT_STREQ(back.getSection("Command").getValue("text").getString().c_str(),
                 "<\"quoted\" & 'apostrophe'>");
}

TEST_F(XmlProtocolTest, MessageLargerThanTheLimitIsRefused)
{
    open(XMLProtocol::MODE_COMMAND);
    // 2 MiB in a single attribute value is twice the limit of 1048576 bytes, so the limit is
    // passed long before the element ends.
    const std::string big(2 * 1024 * 1024, 'x');
    m_Pipe->feed("<Command a=\"" + big + "\"/>");
    Testing::LogCapture log;
    Section back;
    EXPECT_FALSE(readSection(back));
    EXPECT_EQ(log.count("XMLProtocol::read message larger than 1048576 bytes"), 1);
    // Reading goes in blocks, so it may pass the limit a little; up to two read buffers are
    // allowed.
    EXPECT_LE(m_Pipe->readAt, 1024u * 1024 + 2 * XMLProtocol::ReadBufferSize)
        << "reading stopped at the limit";

    // After a refusal the protocol is closed, so that the same object can start afresh on the new
    // bytes.
    m_Protocol->close();
    // Half the limit, 524288 bytes of value, which must come back in full.
    m_Pipe->bytes = "<Command a=\"" + std::string(512 * 1024, 'y') + "\"/>";
    m_Pipe->readAt = 0;
    ASSERT_TRUE(readSection(back)) << "a message within the limit reads";
    EXPECT_EQ(back.getValue("a").getString().size(), 512u * 1024);
}

} // namespace
} // namespace Zor
