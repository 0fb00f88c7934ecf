// The buffered byte stream: refills by the lower stream's features, sticky read failures,
// flushing at capacity, and peeks that see what the buffer already holds.
#include <Zor/ByteBufferStream.h>

#include "PipeByteStream.h"
#include "UseCountOracle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Zor
{
namespace
{

using Testing::PipeByteStream;

// A lower stream whose blocking can be switched; without blocking it may have nothing to give.
class SwitchingStream : public PipeByteStream
{
public:
    // The assignment replaces the features set by the base class, so blocking is the one feature
    // left and the buffer has to refill by switching it, not by probing.
    SwitchingStream() { features = FeatureBlocking; }
    bool setBlocking(bool In_bBlocking) override
    {
        // The switches are kept in order, so a test can see that blocking went off for a refill
        // and came back on afterwards.
        switches.push_back(In_bBlocking);
        blocking = In_bBlocking;
        return true;
    }
    unsigned long readData(void* Out_pBuffer, unsigned long In_nLength, int In_nMode) override
    {
        // Bytes may be queued and still none are given. The length is recorded here because this
        // path skips the base read, which otherwise records it.
        if (!blocking && nothingWithoutBlocking)
        {
            readLengths.push_back(In_nLength);
            return 0;
        }
        return PipeByteStream::readData(Out_pBuffer, In_nLength, In_nMode);
    }
    bool blocking = true;
    bool nothingWithoutBlocking = false;
    std::vector<bool> switches;
};

// A lower stream whose probe says nothing waits, though a blocking read gets bytes.
class SilentProbeStream : public PipeByteStream
{
public:
    unsigned long dataAvailable(int) override { return 0; }
};

class BufferedStreamTest : public Testing::LeakCheckedTest
{
};

// Returns just the bytes that arrived: a short read gives a shorter string and no data gives an
// empty one, while a failure gives the marker text, so the tests can tell the two apart. Mode 2
// consumes what it reads and mode 1 peeks.
std::string readBytes(ByteStream& In_Stream, unsigned long In_nLength, int In_nMode = 2)
{
    std::string out(In_nLength, '\0');
    const unsigned long got = In_Stream.readData(out.data(), In_nLength, In_nMode);
    // Failed shares its type with the byte count, so it must be sorted out before the result is
    // used as a size.
    if (got == ByteStream::Failed)
        return "<failed>";
    out.resize(got);
    return out;
}

TEST_F(BufferedStreamTest, ReadsTheWholeLengthFromALowerStreamThatGivesThreeAtATime)
{
    AutoPointer<PipeByteStream> lower(new PipeByteStream());
    // With no features the buffer can neither switch blocking nor probe, so it has to repeat plain
    // reads. Three reads of 3 bytes give only 9 of the 10 wanted, hence at least four reads.
    lower->features = 0;
    lower->perRead = 3;
    lower->feed("0123456789abc");
    AutoPointer<ByteBufferStream> stream(new ByteBufferStream(lower.ptr(), 64));
    EXPECT_EQ(readBytes(*stream, 10), "0123456789");
    EXPECT_GE(lower->readLengths.size(), 4u) << "several refills";
}

TEST_F(BufferedStreamTest, RefillsByTheLowerStreamsFeatures)
{
    {
        SCOPED_TRACE("switchable blocking: takes what waits without waiting");
        AutoPointer<SwitchingStream> lower(new SwitchingStream());
        lower->feed(std::string(100, 'x'));
        AutoPointer<ByteBufferStream> stream(new ByteBufferStream(lower.ptr(), 64));
        EXPECT_EQ(readBytes(*stream, 10), std::string(10, 'x'));
        // Blocking must be on again after the refill, or later reads would return early with too
        // little.
        EXPECT_EQ(lower->switches, (std::vector<bool>{false, true}));
        // Only 10 bytes were asked for, but the refill asks for the whole capacity of 64, as a
        // read without blocking cannot hang on the surplus.
        EXPECT_EQ(lower->readLengths, (std::vector<unsigned long>{64}));
        // The first refill left 64 - 10 = 54 bytes in the buffer, so these 50 need no further read
        // below.
        EXPECT_EQ(readBytes(*stream, 50), std::string(50, 'x'));
        EXPECT_EQ(lower->readLengths.size(), 1u) << "served from the buffer";
    }
    {
        SCOPED_TRACE("switchable blocking with nothing waiting: a blocking read of what is needed");
        AutoPointer<SwitchingStream> lower(new SwitchingStream());
        lower->nothingWithoutBlocking = true;
        lower->feed(std::string(100, 'y'));
        AutoPointer<ByteBufferStream> stream(new ByteBufferStream(lower.ptr(), 64));
        EXPECT_EQ(readBytes(*stream, 10), std::string(10, 'y'));
        // The attempt without blocking asks for 64 and gets 0. The blocking read after it asks for
        // just the 10 missing bytes, since asking for more could wait for data the caller does not
        // need.
        EXPECT_EQ(lower->readLengths, (std::vector<unsigned long>{64, 10}));
        EXPECT_TRUE(lower->blocking);
    }
    {
        SCOPED_TRACE("probe: reads what the probe reports, at most the capacity");
        AutoPointer<PipeByteStream> lower(new PipeByteStream());
        lower->feed(std::string(100, 'z'));
        AutoPointer<ByteBufferStream> stream(new ByteBufferStream(lower.ptr(), 64));
        EXPECT_EQ(readBytes(*stream, 10), std::string(10, 'z'));
        // The probe sees 100 bytes waiting and the buffer holds 64, so the smaller number is read.
        EXPECT_EQ(lower->readLengths, (std::vector<unsigned long>{64}));
    }
    {
        SCOPED_TRACE("probe reporting nothing: a blocking read of what is needed");
        AutoPointer<SilentProbeStream> lower(new SilentProbeStream());
        lower->feed(std::string(100, 'w'));
        AutoPointer<ByteBufferStream> stream(new ByteBufferStream(lower.ptr(), 64));
        EXPECT_EQ(readBytes(*stream, 10), std::string(10, 'w'));
        // A probe result of 0 is not taken as the end of the data: the 10 bytes needed are still
        // requested.
        EXPECT_EQ(lower->readLengths, (std::vector<unsigned long>{10}));
    }
}

TEST_F(BufferedStreamTest, FailedReadStaysFailedUntilClose)
{
    AutoPointer<PipeByteStream> lower(new PipeByteStream());
    lower->feed("abcdef");
    lower->failing = true;
    AutoPointer<ByteBufferStream> stream(new ByteBufferStream(lower.ptr(), 64));
    EXPECT_EQ(readBytes(*stream, 2), "<failed>");
    lower->failing = false;
    // The lower stream works again, but the buffer remembers the failure and answers reads and
    // availability questions with it.
    EXPECT_EQ(readBytes(*stream, 2), "<failed>");
    EXPECT_EQ(stream->dataAvailable(1), ByteStream::Failed);
    EXPECT_TRUE(stream->close());
    // Closing clears the remembered failure. The failed reads took nothing from the lower stream,
    // so reading starts at its first byte.
    EXPECT_EQ(readBytes(*stream, 2), "ab");
}

TEST_F(BufferedStreamTest, WritesFlushWhenTheBufferIsFull)
{
    // 16 fills the buffer exactly and 17 passes it by one. Both must flush once: a full buffer is
    // sent at once, without waiting for the next byte.
    for (unsigned long length : {16ul, 17ul})
    {
        SCOPED_TRACE(length);
        AutoPointer<PipeByteStream> lower(new PipeByteStream());
        AutoPointer<ByteBufferStream> stream(new ByteBufferStream(lower.ptr(), 16));
        const std::string data(length, 'q');
        EXPECT_EQ(stream->writeData(data.data(), length, 2), length);
        EXPECT_EQ(lower->flushes, 1);
        EXPECT_EQ(lower->bytes.size(), 16u);
        // For 16 bytes nothing stays behind; for 17 the last byte waits in the buffer.
        EXPECT_EQ(stream->getWriteBuffer().getBuffered(), length - 16);
    }
}

TEST_F(BufferedStreamTest, FailedFlushAnswersFalseAndDropsTheBuffer)
{
    AutoPointer<PipeByteStream> lower(new PipeByteStream());
    AutoPointer<ByteBufferStream> stream(new ByteBufferStream(lower.ptr(), 64));
    ASSERT_EQ(stream->writeData("lost", 4, 2), 4u);
    // The 4 bytes are far below the capacity of 64, so they are still only in the buffer when the
    // lower stream starts to fail.
    lower->failing = true;
    EXPECT_FALSE(stream->flush());
    EXPECT_EQ(stream->getWriteBuffer().getBuffered(), 0u);
    lower->failing = false;
    // This flush succeeds because there is nothing left to send. The empty lower stream then shows
    // that the dropped bytes were not tried again.
    EXPECT_TRUE(stream->flush());
    EXPECT_EQ(lower->bytes, "");
}

TEST_F(BufferedStreamTest, WriteThroughKeepsTheOrderOfTheBytes)
{
    AutoPointer<PipeByteStream> lower(new PipeByteStream());
    AutoPointer<ByteBufferStream> stream(new ByteBufferStream(lower.ptr(), 64));
    ASSERT_EQ(stream->writeData("ab", 2, 2), 2u);
    // Mode 4 writes through to the lower stream. The buffered "ab" has to go down first, or the
    // result would be "cdab".
    ASSERT_EQ(stream->writeData("cd", 2, 4), 2u);
    EXPECT_EQ(lower->bytes, "abcd");
}

TEST_F(BufferedStreamTest, PeekSeesBufferedBytesFirstAndConsumesNothing)
{
    AutoPointer<PipeByteStream> lower(new PipeByteStream());
    lower->feed("ABCDEFGH");
    // A capacity of 4 is smaller than the later peek of 6, so the peek cannot be answered from the
    // buffer alone.
    AutoPointer<ByteBufferStream> stream(new ByteBufferStream(lower.ptr(), 4));
    EXPECT_EQ(readBytes(*stream, 2), "AB");
    EXPECT_EQ(lower->left(), 4u) << "the buffer holds CD";
    // The peek joins CD from the buffer with EFGH from the lower stream, and neither may lose its
    // bytes.
    EXPECT_EQ(readBytes(*stream, 6, 1), "CDEFGH");
    EXPECT_EQ(readBytes(*stream, 6, 1), "CDEFGH") << "a peek consumes nothing";
    // Available data counts both places: 2 bytes in the buffer and 4 below.
    EXPECT_EQ(stream->dataAvailable(0), 6u);
    EXPECT_EQ(readBytes(*stream, 6), "CDEFGH");
    // At the end of the data a peek gives zero bytes, which is not a failure.
    EXPECT_EQ(readBytes(*stream, 1, 1), "");
}

TEST_F(BufferedStreamTest, AttachingAnotherStreamDropsTheBuffer)
{
    AutoPointer<PipeByteStream> first(new PipeByteStream());
    first->feed("12345678");
    AutoPointer<PipeByteStream> second(new PipeByteStream());
    second->feed("abcd");
    AutoPointer<ByteBufferStream> stream(new ByteBufferStream(first.ptr(), 64));
    EXPECT_EQ(readBytes(*stream, 2), "12");
    // The first read already moved all 8 bytes into the buffer. Were it dropped here, "34" could
    // not be read any more.
    EXPECT_TRUE(stream->attach(first.ptr()));
    EXPECT_EQ(readBytes(*stream, 2), "34") << "the same stream keeps the buffer";
    // The unread "5678" belongs to the first stream and must not come before the second stream's
    // bytes.
    EXPECT_TRUE(stream->attach(second.ptr()));
    EXPECT_EQ(readBytes(*stream, 2), "ab");
    // Attaching null detaches the lower stream. Reads and flushes then fail, and the null target
    // below is not written to.
    EXPECT_TRUE(stream->attach(nullptr));
    EXPECT_EQ(stream->readData(nullptr, 1, 2), ByteStream::Failed);
    EXPECT_FALSE(stream->flush());
}

} // namespace
} // namespace Zor
