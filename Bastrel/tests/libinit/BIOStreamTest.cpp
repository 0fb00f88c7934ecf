#include "MemoryByteStream.h"

#include <Zor/AutoPointer.h>
#include <Zor/BIOStream.h>

#include <openssl/bio.h>

#include <gtest/gtest.h>
#include <string>

using namespace Zor;
using Zor::Testing::MemoryByteStream;

namespace
{

TEST(BIOStreamTest, MethodBuiltAtLoad)
{
    BIO_METHOD* method = BIO_s_stream();
    ASSERT_NE(method, nullptr);
    BIO* bio = BIO_new(method);
    ASSERT_NE(bio, nullptr);
    EXPECT_EQ(BIO_method_type(bio), 1285);
    EXPECT_STREQ(BIO_method_name(bio), "socket");
    // Without a stream nothing moves (OpenSSL refuses an uninitialised BIO itself).
    char buffer[4];
    EXPECT_LE(BIO_write(bio, "x", 1), 0);
    EXPECT_LE(BIO_read(bio, buffer, sizeof buffer), 0);
    BIO_free(bio);
}

TEST(BIOStreamTest, BytesGoThroughTheStream)
{
    AutoPointer<MemoryByteStream> stream(new MemoryByteStream());
    stream->toRead = "from the peer";
    BIO* bio = BIO_new(BIO_s_stream());
    BIO_attach_stream(bio, stream.ptr());
    EXPECT_EQ(stream->getUseCount(), 2);

    EXPECT_EQ(BIO_write(bio, "hello ", 6), 6);
    EXPECT_EQ(BIO_puts(bio, "world"), 5);
    EXPECT_EQ(stream->written, "hello world");
    char buffer[64] = {};
    EXPECT_EQ(BIO_read(bio, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer), "from");
    for (int mode : stream->modes)
        EXPECT_EQ(mode, 2);

    // Nothing to read yet (a non-blocking stream answers 0): OpenSSL is told to retry, not
    // that the stream ended.
    stream->readAt = stream->toRead.size();
    EXPECT_EQ(BIO_read(bio, buffer, 4), -1);
    EXPECT_TRUE(BIO_should_retry(bio));
    EXPECT_TRUE(BIO_should_read(bio));
    stream->toRead += "more";
    EXPECT_EQ(BIO_read(bio, buffer, 4), 4);
    EXPECT_FALSE(BIO_should_retry(bio));

    EXPECT_EQ(BIO_flush(bio), 1);
    EXPECT_EQ(BIO_ctrl(bio, BIO_CTRL_DUP, 0, nullptr), 1);
    EXPECT_EQ(BIO_ctrl(bio, BIO_CTRL_PENDING, 0, nullptr), 0);
    EXPECT_EQ(BIO_ctrl(bio, BIO_CTRL_EOF, 0, nullptr), 0);

    // A failing stream reads as -1.
    stream->failAfter = 0;
    EXPECT_EQ(BIO_write(bio, "x", 1), -1);

    // Rebinding releases the stream held; freeing the BIO releases the last one.
    AutoPointer<MemoryByteStream> other(new MemoryByteStream());
    BIO_attach_stream(bio, other.ptr());
    EXPECT_EQ(stream->getUseCount(), 1);
    EXPECT_EQ(other->getUseCount(), 2);
    BIO_free(bio);
    EXPECT_EQ(other->getUseCount(), 1);
}

} // namespace
