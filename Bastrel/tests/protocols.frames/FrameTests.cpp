// Message protocols 1 and 2: the frames of the format's examples, agreeing with
// tests/peers/net/frames.py, peeking, and frames that are refused or skipped.
#include <Zor/Int32.h>
#include <Zor/MessageProtocol1.h>
#include <Zor/MessageProtocol2.h>
#include <Zor/MessageRegistry.h>
#include <Zor/ObjectsByteFormat.h>
#include <Zor/RegistryData.h>
#include <Zor/SingleObjectMsg.h>
#include <Zor/SingleObjectTunnelMsg.h>
#include <Zor/String.h>

#include "LastError.h"
#include "PipeByteStream.h"
#include "UseCountOracle.h"
#include "ValueJson.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Zor
{
namespace
{

using Testing::PipeByteStream;
using Testing::ValueJson;

// Frames carry the type less this base: 0x1005 travels as 5. Protocol 2 has a single byte for it.
constexpr uint32_t Base = 0x1000;
// 4101 in decimal, the form used in the oracle's JSON.
constexpr uint32_t SingleType = 0x1005;
// 4103 in decimal.
constexpr uint32_t TunnelType = 0x1007;
constexpr uint32_t ThrowingType = 0x1008;

// A message whose body read throws.
class ThrowingMsg : public SingleObjectMsg
{
public:
    explicit ThrowingMsg(SyncObject* In_pCreator) : SingleObjectMsg(ThrowingType, 0, In_pCreator) {}
    using SingleObjectMsg::Read;
    // Throws a string literal, so a handler for std::exception alone would not catch it. The using
    // declaration above keeps the other Read overloads visible, which this override would
    // otherwise hide.
    bool Read(ObjectsByteFormat*) override { throw "broken body"; }
};

// This and the next two functions are what the registry entries call to create an empty message of
// their type when a frame arrives.
Message* makeSingle(SyncObject* In_pCreator)
{
    return new SingleObjectMsg(SingleType, 0, In_pCreator);
}
Message* makeTunnel(SyncObject* In_pCreator)
{
    return new SingleObjectTunnelMsg(TunnelType, 0, In_pCreator);
}
Message* makeThrowing(SyncObject* In_pCreator)
{
    return new ThrowingMsg(In_pCreator);
}

std::string hexOf(const std::string& In_Bytes)
{
    return ValueJson::hex(In_Bytes);
}

// A registry of the test kinds, a pipe, an object byte format over it and both protocols.
class FrameTest : public Testing::LeakCheckedTest
{
protected:
    // The base class goes first so that everything created afterwards falls under its leak check.
    // The registry must exist before the entries, which are given its pointer.
    void SetUp() override
    {
        LeakCheckedTest::SetUp();
        m_Registry = new MessageRegistry();
        m_Entries.push_back(std::make_unique<RegistryData>(SingleType, 0, makeSingle, m_Registry.ptr()));
        m_Entries.push_back(std::make_unique<RegistryData>(TunnelType, 0, makeTunnel, m_Registry.ptr()));
        m_Entries.push_back(std::make_unique<RegistryData>(ThrowingType, 0, makeThrowing, m_Registry.ptr()));
        m_Pipe = new PipeByteStream();
        m_Format = new ObjectsByteFormat(m_Pipe.ptr());
    }
    // Lets go in the reverse order of use: the protocol before the format it is attached to, the
    // format before its pipe, the entries before their registry. The base class comes last, when
    // the fixture no longer holds any object.
    void TearDown() override
    {
        m_Protocol.clear();
        m_Format.clear();
        m_Pipe.clear();
        m_Entries.clear();
        m_Registry.clear();
        LeakCheckedTest::TearDown();
    }

    // Without a stream the protocol is attached to the fixture's format. The returned pointer is
    // owned by m_Protocol and is valid only until that is cleared or replaced.
    MessageProtocol1* protocol1(bool In_bWithLength, ByteStream* In_pStream = nullptr)
    {
        m_Protocol = new MessageProtocol1(m_Registry.ptr(), Base, In_bWithLength);
        m_Protocol->attach(In_pStream ? In_pStream : m_Format.ptr());
        return static_cast<MessageProtocol1*>(m_Protocol.ptr());
    }
    MessageProtocol2* protocol2(ByteStream* In_pStream = nullptr)
    {
        m_Protocol = new MessageProtocol2(m_Registry.ptr(), Base);
        m_Protocol->attach(In_pStream ? In_pStream : m_Format.ptr());
        return static_cast<MessageProtocol2*>(m_Protocol.ptr());
    }
    // Writes the message (held for the call) and answers the bytes that reached the pipe.
    std::string written(Message* In_pMessage, bool* Out_pOk = nullptr)
    {
        // Callers pass a message straight from new; this reference keeps it alive during the write
        // and frees it on return.
        AutoPointer<Message> hold(In_pMessage);
        // The pipe keeps the bytes of earlier writes, so the frame is cut out from the old end
        // onwards.
        const size_t before = m_Pipe->bytes.size();
        const bool ok = m_Protocol->write(In_pMessage);
        if (Out_pOk)
            *Out_pOk = ok;
        return m_Pipe->bytes.substr(before);
    }
    // Reads one message; null when the protocol refused.
    AutoPointer<Message> readOne()
    {
        Message* message = nullptr;
        if (!m_Protocol->read(message))
            return AutoPointer<Message>();
        // The protocol hands out a message with a reference that belongs to the caller. The
        // AutoPointer takes its own first and then the handed one is dropped; the other way round
        // the message could be destroyed in between.
        AutoPointer<Message> held(message);
        message->release();
        return held;
    }
    // The oracle's answer to one request.
    std::string oracle(const std::string& In_Request)
    {
        std::vector<std::string> answers;
        std::string error;
        // The failure is returned as text, so the comparison in the test fails and shows the
        // reason.
        if (!Testing::runFrames({In_Request}, answers, error))
            return "error " + error;
        return answers[0];
    }

    AutoPointer<MessageRegistry> m_Registry;
    // Each entry ties a type to its creating function in the registry and has to live as long as
    // messages are read.
    std::vector<std::unique_ptr<RegistryData>> m_Entries;
    AutoPointer<PipeByteStream> m_Pipe;
    AutoPointer<ObjectsByteFormat> m_Format;
    // Held by the common base, so readOne, written and the peek tests work with either protocol.
    AutoPointer<MessageToByteStream> m_Protocol;
};

const char* const SingleJson =
    R"({"kind":"single","type":4101,"version":0,"extra":0,"value":{"t":"Int32","v":7}})";

// The frame is a header of 20 bytes and the body, all numbers with the low byte first. The header
// has the body length 8, the type 5, two zero fields and the checksum 0x0d, the sum of its first
// 16 bytes: 8 + 5 = 13. The body is the stream id 11 of Int32 and the value 7.
TEST_F(FrameTest, Protocol1WritesTheExampleFrameAndReadsItBack)
{
    protocol1(true);
    const std::string frame = written(new SingleObjectMsg(SingleType, Int32(7), nullptr, nullptr));
    EXPECT_EQ(hexOf(frame), "08000000"
                            "05000000"
                            "00000000"
                            "00000000"
                            "0d000000"
                            "0b000000"
                            "07000000");
    EXPECT_EQ(
        oracle(std::string(R"({"op":"frame1","base":4096,"withLength":true,"msg":)") + SingleJson + "}"),
        "ok " + hexOf(frame));
    // Decodes in the other direction. The oracle has no registry, so "kinds" tells it how to read
    // the body of type 4101, and an empty "rest" shows that the frame ends where the bytes do.
    EXPECT_EQ(
        oracle(R"({"op":"unframe1","base":4096,"withLength":true,"kinds":{"4101":"single"},"hex":")" +
               hexOf(frame) + "\"}"),
        std::string(
            R"(value {"msg": {"kind": "single", "type": 4101, "version": 0, "extra": 0, "value": {"t": "Int32", "v": 7}}, "rest": ""})"));

    AutoPointer<Message> back = readOne();
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back->GetType(), SingleType);
    EXPECT_EQ(static_cast<SingleObjectMsg*>(back.ptr())->GetValue().compare(Int32(7)), 0);
    // The last type is reported with the base added again, not as the 5 in the frame.
    EXPECT_EQ(static_cast<MessageProtocol1*>(m_Protocol.ptr())->GetLastType(), SingleType);
    EXPECT_EQ(m_Pipe->left(), 0u);
}

// There is neither a length nor a checksum here. Five header bytes, the last of them the type 4101
// - 4096 = 5, are followed directly by the body, and the two bytes ff fd close the frame.
TEST_F(FrameTest, Protocol2WritesTheExampleFrameAndReadsItBack)
{
    protocol2();
    const std::string frame = written(new SingleObjectMsg(SingleType, Int32(7), nullptr, nullptr));
    EXPECT_EQ(hexOf(frame), "fe0e000005"
                            "0b000000"
                            "07000000"
                            "fffd");
    EXPECT_EQ(oracle(std::string(R"({"op":"frame2","base":4096,"msg":)") + SingleJson + "}"),
              "ok " + hexOf(frame));

    AutoPointer<Message> back = readOne();
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back->GetType(), SingleType);
    EXPECT_EQ(static_cast<SingleObjectMsg*>(back.ptr())->GetValue().compare(Int32(7)), 0);
}

TEST_F(FrameTest, PeekTellsWithoutConsuming)
{
    const std::string frame1 = Testing::ValueJson::unhex("08000000050000000000000000000000"
                                                         "0d0000000b00000007000000");
    std::string badSum = frame1;
    // Byte 16 is the low byte of the checksum; 14 no longer agrees with the sum of 13.
    badSum[16] = 0x0E;
    struct Case
    {
        const char* name;
        bool second;
        std::string bytes;
        bool failing;
        MessageToByteStream::PEEKRESULT result;
        // Compared only when the result is PEEK_OK; the zeros in the other rows are fillers.
        uint32_t type;
    };
    // The short rows stop one byte before a full header, 19 of 20 bytes for protocol 1 and 4 of 5
    // for protocol 2. A header alone is enough for protocol 2 to answer PEEK_OK.
    const Case cases[] = {
        {"1: nothing", false, "", false, MessageToByteStream::PEEK_NO_DATA, 0},
        {"1: 19 bytes", false, frame1.substr(0, 19), false, MessageToByteStream::PEEK_INCOMPLETE, 0},
        {"1: bad checksum", false, badSum, false, MessageToByteStream::PEEK_WRONG_FORMAT, 0},
        {"1: a frame", false, frame1, false, MessageToByteStream::PEEK_OK, SingleType},
        {"1: failed stream", false, frame1, true, MessageToByteStream::PEEK_STREAM_FAILED, 0},
        {"2: 4 bytes", true, ValueJson::unhex("fe0e0000"), false, MessageToByteStream::PEEK_INCOMPLETE, 0},
        {"2: a frame start", true, ValueJson::unhex("fe0e000005"), false, MessageToByteStream::PEEK_OK, 5},
        {"2: another start byte", true, ValueJson::unhex("fd0e000005"), false,
         MessageToByteStream::PEEK_WRONG_FORMAT, 0},
        {"2: encrypted", true, ValueJson::unhex("fe0e010005"), false, MessageToByteStream::PEEK_WRONG_FORMAT,
         0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AutoPointer<PipeByteStream> pipe(new PipeByteStream());
        pipe->feed(c.bytes);
        pipe->failing = c.failing;
        AutoPointer<ObjectsByteFormat> format(new ObjectsByteFormat(pipe.ptr()));
        if (c.second)
            protocol2(format.ptr());
        else
            protocol1(true, format.ptr());
        uint32_t type = 0;
        EXPECT_EQ(m_Protocol->peekFormat(type), c.result);
        if (c.result == MessageToByteStream::PEEK_OK)
        {
            EXPECT_EQ(type, c.type) << "protocol 2 reports the type byte without the base";
        }
        // Peeking must leave the bytes in the pipe itself, not merely move them into the format's
        // read buffer.
        EXPECT_EQ(pipe->left(), c.bytes.size()) << "nothing consumed";
        // The protocol is a member and would outlive the format and pipe of this pass, so it has
        // to go before they do.
        m_Protocol.clear();
    }
}

// Reading the first frame pulls both into the format's buffer and empties the pipe. A peek that
// asked only the pipe would report no data although a whole frame is waiting.
TEST_F(FrameTest, PeekAfterABufferedReadSeesTheWaitingFrame)
{
    protocol1(true);
    written(new SingleObjectMsg(SingleType, Int32(1), nullptr, nullptr));
    written(new SingleObjectMsg(SingleType, Int32(2), nullptr, nullptr));
    ASSERT_FALSE(readOne().isNull());
    EXPECT_EQ(m_Pipe->left(), 0u) << "the second frame waits in the format's read buffer";
    uint32_t type = 0;
    EXPECT_EQ(m_Protocol->peekFormat(type), MessageToByteStream::PEEK_OK);
    EXPECT_EQ(type, SingleType);
    EXPECT_TRUE(m_Protocol->isDataAvailable());
    AutoPointer<Message> second = readOne();
    ASSERT_FALSE(second.isNull());
    EXPECT_EQ(static_cast<SingleObjectMsg*>(second.ptr())->GetValue().compare(Int32(2)), 0);
}

// The header of a protocol-1 frame with the given length and type field.
std::string header1(uint32_t In_nLength, uint32_t In_nTypeField)
{
    // Bytes 8 to 15 stay zero and so add nothing to the checksum.
    unsigned char bytes[20] = {};
    for (int i = 0; i < 4; ++i)
    {
        // Low byte first: a length of 100 becomes 64 00 00 00.
        bytes[i] = static_cast<unsigned char>(In_nLength >> (8 * i));
        bytes[4 + i] = static_cast<unsigned char>(In_nTypeField >> (8 * i));
    }
    // Sums the 16 bytes before the checksum field, so length and type must already be in place.
    // For length 100 and type 0x99 the sum is 100 + 153 = 253. It cannot exceed 16 * 255 = 4080.
    uint32_t sum = 0;
    for (int i = 0; i < 16; ++i)
        sum += bytes[i];
    for (int i = 0; i < 4; ++i)
        bytes[16 + i] = static_cast<unsigned char>(sum >> (8 * i));
    return std::string(reinterpret_cast<const char*>(bytes), 20);
}

TEST_F(FrameTest, UnregisteredFrameIsSkippedWholeInSmallPieces)
{
    // Straight on the pipe, so every read of the protocol shows.
    protocol1(true, m_Pipe.ptr());
    // The type 0x99 plus the base gives the 0x1099, or 4249, that the log line names. The second
    // header is there only to show where the stream stands afterwards.
    m_Pipe->feed(header1(100, 0x0099) + std::string(100, 'u') + header1(0, 0x0099));
    // Cleared so that the error found below stems from this read.
    LastError::set(0);
    Testing::LogCapture log;
    EXPECT_TRUE(readOne().isNull());
    EXPECT_EQ(LastError::get(), ERROR_INVALID_MESSAGENAME);
    EXPECT_EQ(log.count("MessageProtocol1::read Not registered message type 4249 0x1099"), 1);
    EXPECT_EQ(m_Pipe->left(), 20u) << "the stream stands at the next frame";
    unsigned long skipped = 0;
    // Entry 0 is the read of the header. The later ones are the pieces of the skipped body, each
    // at most SkipPiece long and together exactly the declared 100 bytes.
    for (size_t i = 1; i < m_Pipe->readLengths.size(); ++i)
    {
        EXPECT_LE(m_Pipe->readLengths[i], MessageProtocol1::SkipPiece);
        skipped += m_Pipe->readLengths[i];
    }
    EXPECT_EQ(skipped, 100u);
}

// Unlike a frame of an unknown type, one that is too large is not skipped: only the header is
// consumed. The next read would therefore start inside the body, and the stream is no longer at a
// frame boundary.
TEST_F(FrameTest, FrameLargerThanTheMaximumIsRefusedUnread)
{
    MessageProtocol1* protocol = protocol1(true);
    protocol->SetMaxFrameSize(64);
    m_Pipe->feed(header1(100, SingleType - Base) + std::string(100, 'b'));
    Testing::LogCapture log;
    EXPECT_TRUE(readOne().isNull());
    EXPECT_EQ(log.count("exceeds the frame size of 64 bytes"), 1);
    // The format may have pulled part of the body into its buffer, so both places count. Of the
    // 120 bytes fed, only the 20 of the header are gone.
    EXPECT_EQ(m_Format->getReadBuffer().getBuffered() + m_Pipe->left(), 100u)
        << "the body is neither read nor skipped";
}

// Each part feeds a frame whose body does not match its length, followed by a good one. The bad
// frame must be refused and the good one still read, which proves that the stream moved on by
// exactly the declared length.
TEST_F(FrameTest, BodyMustFillItsDeclaredLength)
{
    protocol1(true);
    const std::string body = ValueJson::unhex("0b00000007000000");
    // Carries 9 where the broken frames carry other content, so the message read after a refusal
    // is known to be this one.
    const std::string next = header1(8, SingleType - Base) + ValueJson::unhex("0b00000009000000");
    {
        SCOPED_TRACE("shorter than declared: the rest is skipped");
        // The value takes 8 of the declared 12 bytes, and "junk" is the remainder that has to be
        // skipped.
        m_Pipe->feed(header1(12, SingleType - Base) + body + "junk" + next);
        EXPECT_TRUE(readOne().isNull());
        AutoPointer<Message> after = readOne();
        ASSERT_FALSE(after.isNull());
        EXPECT_EQ(static_cast<SingleObjectMsg*>(after.ptr())->GetValue().compare(Int32(9)), 0);
    }
    {
        SCOPED_TRACE("longer than declared: never read past the frame");
        // The body ends after the stream id. A read not limited to the frame would take the first
        // four bytes of the next header, its length 8, as the value and lose the frame boundary.
        m_Pipe->feed(header1(4, SingleType - Base) + body.substr(0, 4) + next);
        EXPECT_TRUE(readOne().isNull());
        AutoPointer<Message> after = readOne();
        ASSERT_FALSE(after.isNull());
        EXPECT_EQ(static_cast<SingleObjectMsg*>(after.ptr())->GetValue().compare(Int32(9)), 0);
    }
    {
        SCOPED_TRACE("a hostile count inside a small frame");
        // Stream id 17 is a ByteBuffer, and its count reads 0x7FFFFFFF, or 2147483647, while only
        // four bytes remain in the frame. The count has to be refused and the following frame must
        // stay readable.
        m_Pipe->feed(header1(12, SingleType - Base) + ValueJson::unhex("11000000ffffff7f01020304") + next);
        EXPECT_TRUE(readOne().isNull());
        EXPECT_FALSE(readOne().isNull());
    }
}

TEST_F(FrameTest, ChecksumErrorsAndThrowingBodiesAreRefused)
{
    protocol1(true);
    std::string bad = header1(0, 0x0005);
    // Turns the checksum 5 into 4 and leaves length and type intact.
    bad[16] ^= 1;
    m_Pipe->feed(bad);
    Testing::LogCapture log;
    EXPECT_TRUE(readOne().isNull());
    // The type is logged as it stands in the frame, without the base. No message was read before,
    // hence the -1.
    EXPECT_EQ(
        log.count("MessageProtocol1::read CRC-Error in message type 5 0x5 : previous message: -1 0xffffffff"),
        1);
    EXPECT_EQ(m_Pipe->left() + m_Format->getReadBuffer().getBuffered(), 0u);

    // ThrowingMsg reads nothing before it throws, so its eight body bytes are all left for the
    // protocol to skip before the good frame can be read.
    m_Pipe->feed(header1(8, ThrowingType - Base) + ValueJson::unhex("0b00000007000000") +
                 header1(8, SingleType - Base) + ValueJson::unhex("0b00000007000000"));
    EXPECT_TRUE(readOne().isNull()) << "the exception is caught";
    EXPECT_FALSE(readOne().isNull()) << "and the stream stands at the next frame";
}

TEST_F(FrameTest, Protocol2RefusesBrokenFramesWithItsLines)
{
    struct Case
    {
        const char* bytes;
        const char* line;
        // Bytes taken up to and including the one that was refused.
        size_t consumed;
    };
    // Each row goes wrong at one place, and the count shows how far reading went. The closing
    // bytes come after 5 header and 8 body bytes, so they are numbers 14 and 15. The unregistered
    // type 6 stops after the header: without a length in the frame the body cannot be skipped.
    const Case cases[] = {
        {"fd0e000005", "NetFormat2: Wrong start byte", 1},
        {"fe0d000005", "NetFormat2: Only CMP mode is supported", 2},
        {"fe0e010005", "NetFormat2: Not yet supported encryption", 3},
        {"fe0e020005", "NetFormat2: Unknown encryption", 3},
        {"fe0e000105", "NetFormat2: Wrong Header Delimiter", 4},
        {"fe0e0000050b00000007000000fefd", "NetFormat2: Wrong Frame Delimiter 1", 14},
        {"fe0e0000050b00000007000000fffe", "NetFormat2: Wrong Frame Delimiter 2", 15},
        {"fe0e0000060b00000007000000fffd", "NetFormat2::read Not registered message type 6 0x6", 5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        // A refused row can leave bytes behind, so each gets its own pipe and format.
        AutoPointer<PipeByteStream> pipe(new PipeByteStream());
        pipe->feed(ValueJson::unhex(c.bytes));
        AutoPointer<ObjectsByteFormat> format(new ObjectsByteFormat(pipe.ptr()));
        protocol2(format.ptr());
        LastError::set(0);
        Testing::LogCapture log;
        EXPECT_TRUE(readOne().isNull());
        EXPECT_EQ(log.count(c.line), 1) << log.text();
        // The format reads ahead, so what it still buffers is taken off the pipe's position. If
        // all 5 bytes of the first row were pulled and 4 are still buffered, 1 was consumed.
        EXPECT_EQ(pipe->readAt - format->getReadBuffer().getBuffered(), c.consumed);
        if (std::string(c.line).find("Not registered") != std::string::npos)
        {
            EXPECT_EQ(LastError::get(), ERROR_INVALID_MESSAGENAME);
        }
        m_Protocol.clear();
    }
}

// 0x1100 less the base is 256, one more than a byte can hold. The write must fail before a single
// byte reaches the pipe, since half a frame would upset the reader. The log names the full type,
// 4352.
TEST_F(FrameTest, Protocol2RefusesATypeThatDoesNotFitOneByte)
{
    protocol2();
    Testing::LogCapture log;
    // Starts as true so that the false below has to come from the write.
    bool ok = true;
    EXPECT_EQ(written(new SingleObjectMsg(0x1100, Int32(7), nullptr, nullptr), &ok), "");
    EXPECT_FALSE(ok);
    EXPECT_EQ(log.count("MessageProtocol2::write message type 4352 does not fit"), 1);
}

// The inner message is written as a frame of its own inside the body of the outer one, by the same
// protocol. The bytes are checked against the oracle and then read back with both messages intact.
TEST_F(FrameTest, TunnelCarriesAWholeNestedFrame)
{
    for (bool second : {false, true})
    {
        SCOPED_TRACE(second ? "protocol 2" : "protocol 1");
        if (second)
            protocol2();
        else
            protocol1(true);
        // Held here as well, because the test still owns it while the outer message, owned by
        // written, refers to it.
        AutoPointer<Message> inner(new SingleObjectMsg(SingleType, Int32(7), nullptr, nullptr));
        const std::string frame =
            written(new SingleObjectTunnelMsg(TunnelType, String("outer"), inner.ptr(), nullptr, nullptr));
        // One text serves both protocols and differs only in the operation. The hex digits are the
        // bytes of "outer".
        const std::string request =
            std::string(R"({"op":")") + (second ? "frame2" : "frame1") +
            R"(","base":4096,"withLength":true,"msg":{"kind":"tunnel","type":4103,"value":{"t":"String","hex":"6f75746572"},"inner":)" +
            SingleJson + "}}";
        EXPECT_EQ(oracle(request), "ok " + hexOf(frame));
        if (!second)
        {
            // Two bytes of the length field are enough for a frame this small; a body of 65536
            // bytes or more would need the others too.
            const uint32_t declared =
                static_cast<unsigned char>(frame[0]) | static_cast<unsigned char>(frame[1]) << 8;
            EXPECT_EQ(declared, frame.size() - 20) << "the declared length is the bytes that follow";
        }
        AutoPointer<Message> back = readOne();
        ASSERT_FALSE(back.isNull());
        ASSERT_EQ(back->GetType(), TunnelType);
        auto* tunnel = static_cast<SingleObjectTunnelMsg*>(back.ptr());
        EXPECT_EQ(tunnel->GetValue().compare(String("outer")), 0);
        ASSERT_NE(tunnel->GetInner(), nullptr);
        EXPECT_EQ(tunnel->GetInner()->GetType(), SingleType);
        EXPECT_EQ(static_cast<SingleObjectMsg*>(tunnel->GetInner())->GetValue().compare(Int32(7)), 0);
        // Nothing may remain in the pipe or the buffer, so the reader took the closing parts of
        // the inner and the outer frame as well.
        EXPECT_EQ(m_Pipe->left() + m_Format->getReadBuffer().getBuffered(), 0u);
        m_Protocol.clear();
    }
}

// A tunnel gets the protocol for its inner frame from the format it is written to, so the write
// fails as long as none is attached. Attaching one registers it with the format, and destroying it
// must reset that pointer, or a later tunnel would use a dead protocol.
TEST_F(FrameTest, TunnelWithoutProtocolCannotNest)
{
    AutoPointer<Message> inner(new SingleObjectMsg(SingleType, Int32(7), nullptr, nullptr));
    AutoPointer<SingleObjectTunnelMsg> tunnel(
        new SingleObjectTunnelMsg(TunnelType, String("outer"), inner.ptr(), nullptr, nullptr));
    EXPECT_EQ(m_Format->GetProtocol(), nullptr);
    // The cast selects the Write overload that takes a ByteStream.
    EXPECT_FALSE(tunnel->Write(static_cast<ByteStream*>(m_Format.ptr())));
    protocol1(true);
    EXPECT_EQ(m_Format->GetProtocol(), m_Protocol.ptr());
    m_Protocol.clear();
    EXPECT_EQ(m_Format->GetProtocol(), nullptr) << "a destroyed protocol is forgotten";
}

} // namespace
} // namespace Zor
