/*
 * Checks that byte streams log through one logger registered under the name "ByteStream": separate
 * streams and their copies answer the same pointer, and a File's lines carry that name too. Output
 * is read back through a LogCapture that lives only around the calls under test. Because the
 * logger is shared by the process, a threshold changed through one stream affects the others, so
 * the test that raises it restores it on exit.
 */
#include <Zor/AutoPointer.h>
#include <Zor/ByteStream.h>
#include <Zor/File.h>
#include <Zor/LogObject.h>
#include <Zor/Section.h>

#include "UseCountOracle.h"

#include <gtest/gtest.h>

using Zor::AutoPointer;
using Zor::ByteStream;
using Zor::File;
using Zor::LogObject;
using Zor::Section;
using Zor::Testing::LogCapture;

namespace
{
// Puts the shared stream logger back to its default threshold however the test ends.
class StreamLoggerThreshold
{
public:
    ~StreamLoggerThreshold() { LogObject::getLogObject("ByteStream")->SetLogSeverity(Zor::LOG_TRACE); }
};
} // namespace

TEST(StreamLog, StreamsShareTheNamedStreamLogger)
{
    AutoPointer<ByteStream> stream(new ByteStream());
    LogObject* logger = stream->getLogObject();
    ASSERT_NE(logger, nullptr);
    EXPECT_EQ(logger, LogObject::getLogObject("ByteStream"));
    EXPECT_EQ(static_cast<LogObject*>(*stream), logger);
    const ByteStream& constStream = *stream;
    EXPECT_EQ(static_cast<LogObject*>(constStream), logger);
    AutoPointer<ByteStream> copy(new ByteStream(*stream));
    EXPECT_EQ(copy->getLogObject(), logger);
}

TEST(StreamLog, LinesCarryTheLoggerNameAndFollowItsThreshold)
{
    StreamLoggerThreshold restore;
    AutoPointer<File> file(new File());
    char byte = 0;
    {
        LogCapture log;
        EXPECT_EQ(file->readData(&byte, 1, 0), ByteStream::Failed);
        // The percent sign travels as the argument of "%s", so it has to come out as plain text
        // and not be taken for a format.
        file->Log(Zor::LOG_TYPE_INFO, __FILE__, __LINE__, Zor::LOG_INFO, "%s", "100% outside");
        // One line comes from the refused read, the other from the direct Log call.
        EXPECT_EQ(log.count("[ByteStream"), 2) << log.text();
        EXPECT_EQ(log.count("readData(..): no valid file"), 1) << log.text();
        EXPECT_EQ(log.count("100% outside"), 1) << log.text();
    }
    file->getLogObject()->SetLogSeverity(Zor::LOG_ALWAYS);
    {
        LogCapture log;
        file->Log(Zor::LOG_TYPE_INFO, __FILE__, __LINE__, Zor::LOG_INFO, "held back");
        EXPECT_EQ(log.text(), "");
    }
}

TEST(StreamLog, SectionsAreLoggedAsElementLines)
{
    Section root("job");
    root.add(Section::Value("id", "7"));
    AutoPointer<ByteStream> stream(new ByteStream());
    LogCapture log;
    stream->Log(Zor::LOG_TYPE_INFO, __FILE__, __LINE__, Zor::LOG_INFO, root);
    EXPECT_GE(log.count("[ByteStream"), 1) << log.text();
    // A closing "</job" does not match "<job", so one element counts once.
    EXPECT_EQ(log.count("<job"), 1) << log.text();
    EXPECT_EQ(log.count("<?xml"), 0) << log.text();
}
