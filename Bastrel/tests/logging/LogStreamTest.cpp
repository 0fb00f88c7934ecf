/*
 * Checks both ends of the log stream format: the sink that writes entries into a byte stream, and
 * Process, which reads such a stream and logs its records again. A record is a 32-bit length, a
 * 32-bit type, both with the low byte first, and then the bytes of the line; a length of 0 marks
 * the end. The helpers here read and build that format themselves, so an error in the library's
 * own encoding cannot cancel itself out. A stream in memory takes the place of a connection, and a
 * capturing sink shows the lines the front end produced.
 */
#include "LogCapture.h"
#include "MemoryByteStream.h"

#include <Zor/AutoPointer.h>
#include <Zor/LogModule.h>
#include <Zor/LogModuleStream.h>

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace Zor;
using Zor::Testing::MemoryByteStream;
using ZorTest::CaptureSink;

namespace
{

struct Record
{
    uint32_t type;
    std::string line;
};

uint32_t u32(const std::string& In_sBytes, size_t In_nAt)
{
    uint32_t value = 0;
    // Goes from the highest byte down, so the bytes 15 00 00 00 (hex) give 21. The cast to
    // unsigned char keeps a byte above 7f from being sign-extended into the upper bits.
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(In_sBytes[In_nAt + static_cast<size_t>(i)]);
    return value;
}

std::string le32(uint32_t In_nValue)
{
    std::string bytes(4, '\0');
    // The reverse of u32: 21 becomes the bytes 15 00 00 00 (hex).
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<size_t>(i)] = static_cast<char>(In_nValue >> (8 * i));
    return bytes;
}

// Reads records until the end mark; In_bEnded tells whether the mark was there.
std::vector<Record> parse(const std::string& In_sBytes, bool& In_bEnded)
{
    std::vector<Record> records;
    In_bEnded = false;
    size_t at = 0;
    // Data that stops without a mark leaves the loop here, with In_bEnded still false.
    while (at + 4 <= In_sBytes.size())
    {
        const uint32_t length = u32(In_sBytes, at);
        if (length == 0)
        {
            // The mark counts only if it is the very last thing written; bytes after it leave
            // In_bEnded false.
            In_bEnded = at + 4 == In_sBytes.size();
            break;
        }
        records.push_back({u32(In_sBytes, at + 4), In_sBytes.substr(at + 8, length)});
        // The length covers the line alone, not the two numbers before it: a line of 21 bytes
        // moves on by 29.
        at += 8 + length;
    }
    return records;
}

class LogStreamTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ZorTest::resetLogging();
        capture = new CaptureSink();
    }
    void TearDown() override { ZorTest::resetLogging(); }
    CaptureSink* capture = nullptr;
};

TEST_F(LogStreamTest, RecordsCarryTypeAndWholeLine)
{
    AutoPointer<MemoryByteStream> stream(new MemoryByteStream());
    // The test keeps its own reference to the stream, so it can still look at the bytes after the
    // sink has been deleted.
    LogModuleStream* sink = LogModuleStream::create(stream.ptr(), LOG_INFO);
    ASSERT_NE(sink, nullptr);
    LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_INFO, "first %d", 1);
    LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_DEBUG, "below the stream's threshold");
    LogModule::_LOG(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_TRACE, "an error");
    // Deleting the sink writes the end mark and closes the stream, so this must come before the
    // bytes are parsed.
    delete sink;

    bool ended = false;
    const auto records = parse(stream->written, ended);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(stream->closed);
    // The debug entry stays below the stream's LOG_INFO, while the error is written although its
    // severity is only LOG_TRACE.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].type, static_cast<uint32_t>(LOG_TYPE_INFO));
    // Comparing with the other sink's line avoids having to know the time stamp.
    EXPECT_EQ(records[0].line, capture->entries[0].line);
    EXPECT_EQ(records[1].type, static_cast<uint32_t>(LOG_TYPE_ERROR));
    EXPECT_EQ(records[1].line, capture->entries.back().line);
    EXPECT_TRUE(std::all_of(stream->modes.begin(), stream->modes.end(), [](int mode) { return mode == 2; }));
}

TEST_F(LogStreamTest, FailedWriteRemovesTheSink)
{
    AutoPointer<MemoryByteStream> stream(new MemoryByteStream());
    // The text alone has 31 characters and the record adds 8 bytes and the line's prefix, so the
    // write is sure to pass the limit.
    stream->failAfter = 30;
    LogModuleStream* sink = LogModuleStream::create(stream.ptr(), LOG_TRACE);
    LogModule::_LOG(LOG_TYPE_WARNING, __FILE__, __LINE__, LOG_INFO, "longer than thirty bytes in all");
    // The sink may be destroyed by now, so the pointer is only compared and never followed.
    EXPECT_EQ(std::find(LogModule::s_LoggerList.begin(), LogModule::s_LoggerList.end(), sink),
              LogModule::s_LoggerList.end());
    // The other sink got the entry and keeps getting entries.
    LogModule::_LOG(LOG_TYPE_WARNING, __FILE__, __LINE__, LOG_INFO, "after");
    EXPECT_EQ(capture->entries.size(), 2u);
    // Losing one sink must not switch logging off while another one is left.
    EXPECT_FALSE(LogModule::s_bDisabledAll);
}

TEST_F(LogStreamTest, ProcessLogsEveryRecordAgain)
{
    // Process logs at LOG_TRACE, as the T in the expected lines shows, so the info entries need
    // the lowest global threshold to appear.
    LogModule::SetGlobalInfoSeverity(LOG_TRACE);
    LogModule::EnableTime(false);
    AutoPointer<MemoryByteStream> stream(new MemoryByteStream());
    // 100 characters more than a line may have, so this record has to be cut.
    const std::string huge(LogModuleStream::s_nMaxLine + 100, 'h');
    stream->toRead = le32(21) + le32(LOG_TYPE_WARNING) + "sender's line, whole." +
                     le32(static_cast<uint32_t>(huge.size())) + le32(LOG_TYPE_INFO) + huge + le32(4) +
                     le32(LOG_TYPE_ERROR) + "last" + le32(0) + le32(9) + le32(LOG_TYPE_ERROR) + "after end";
    LogModuleStream::Process(stream.ptr());

    const auto& entries = capture->entries;
    // The opening line, three records and the closing line. The record placed behind the end mark
    // must not be read.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].line, " T I [GLOBAL                   ] --OPENED--");
    EXPECT_EQ(entries[1].line, " T W [GLOBAL                   ] sender's line, whole.");
    EXPECT_EQ(entries[1].type, LOG_TYPE_WARNING);
    // The oversized record is cut, and the stream stays in step for the next one.
    EXPECT_EQ(entries[2].line.substr(entries[2].line.size() - 10), "<overflow>");
    EXPECT_EQ(entries[3].line, " T E [GLOBAL                   ] last");
    EXPECT_EQ(entries[4].line, " T I [GLOBAL                   ] --CLOSED--");
    EXPECT_FALSE(LogModule::s_bDisabledAll);
}

TEST_F(LogStreamTest, ProcessLeavesSwitchedOffLoggingOff)
{
    AutoPointer<MemoryByteStream> stream(new MemoryByteStream());
    stream->toRead = le32(3) + le32(LOG_TYPE_ERROR) + "abc" + le32(0);
    // As after Enable switched every standard sink off.
    LogModule::s_bDisabledAll = true;
    // Process must neither log the record nor turn logging on again as a side effect.
    LogModuleStream::Process(stream.ptr());
    EXPECT_TRUE(LogModule::s_bDisabledAll);
    EXPECT_TRUE(capture->entries.empty());
    LogModule::s_bDisabledAll = false;

    // A short record ends the reading.
    stream->toRead = le32(10) + le32(LOG_TYPE_ERROR) + "short";
    // Rewinds the stream, since the first run has moved the reading position.
    stream->readAt = 0;
    LogModule::SetGlobalInfoSeverity(LOG_TRACE);
    LogModuleStream::Process(stream.ptr());
    // Only the opening and closing lines: the incomplete record itself is not logged.
    ASSERT_EQ(capture->entries.size(), 2u);
    EXPECT_NE(capture->entries[1].line.find("--CLOSED--"), std::string::npos);
}

} // namespace
