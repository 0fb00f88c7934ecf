/*
 * Checks a file stream that adds sharing rules, its own error codes and stricter opening to the
 * usual stream operations. A test opens one or more streams on files in a temporary directory,
 * then looks at is_open() and lastError(), and finally reads the file by other means to see what
 * really reached the disk. Streams are closed before that last look, as written data may still sit
 * in a buffer. Sharing is tested by keeping one stream open while others try the same file.
 */
#include <Zor/ShareStream.h>
#include <Zor/SharedFolder.h>

#include "TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/stat.h>

using Zor::ShareStream;
using ZorTest::readAll;
using ZorTest::TempDir;
using ZorTest::writeAll;

namespace
{
// The mode values are flags joined with |, while one sharing value is passed as an argument of its
// own.
constexpr int kRead = ShareStream::ModeRead;
constexpr int kWrite = ShareStream::ModeWrite;
constexpr int kTrunc = ShareStream::ModeTruncate;
constexpr int kDenyNone = ShareStream::ShareDenyNone;
constexpr int kDenyWrite = ShareStream::ShareDenyWrite;
constexpr int kDenyAll = ShareStream::ShareDenyReadWrite;
} // namespace

TEST(ShareStream, WriteWithoutTruncateCreatesMissingAndKeepsExisting)
{
    TempDir dir;
    const std::string missing = dir.file("new.bin");
    {
        // A reader never creates the file, so the name is still free and the error is ENOENT.
        ShareStream reader(missing.c_str(), kRead, kDenyNone, 0);
        EXPECT_FALSE(reader.is_open());
        EXPECT_EQ(reader.lastError(), ENOENT);
    }
    for (int mode : {kWrite, kRead | kWrite})
    {
        // The mode is part of the name, so each round starts with a file that does not exist yet.
        const std::string path = dir.file("f" + std::to_string(mode));
        ShareStream created(path.c_str(), mode, kDenyNone, 0);
        ASSERT_TRUE(created.is_open());
        created << "abc";
        EXPECT_TRUE(created.close());
        EXPECT_EQ(readAll(path), "abc");

        // Opening again without truncation writes over the start and keeps the rest.
        writeAll(path, "0123456789");
        ShareStream again(path.c_str(), mode, kDenyNone, 0);
        ASSERT_TRUE(again.is_open());
        // The two letters replace "01" at the start and the other eight digits stay, giving
        // "xy23456789".
        again << "xy";
        EXPECT_TRUE(again.close());
        EXPECT_EQ(readAll(path), "xy23456789");

        // Opening alone empties the file, as nothing is written before the close.
        ShareStream truncating(path.c_str(), mode | kTrunc, kDenyNone, 0);
        ASSERT_TRUE(truncating.is_open());
        EXPECT_TRUE(truncating.close());
        EXPECT_EQ(readAll(path), "");
    }
}

TEST(ShareStream, OpenOnOpenStreamChangesNothing)
{
    TempDir dir;
    writeAll(dir.file("a"), "first");
    writeAll(dir.file("b"), "second");
    ShareStream stream(dir.file("a").c_str(), kRead, kDenyNone, 0);
    ASSERT_TRUE(stream.is_open());
    const int fd = stream.get_fd();
    // The mode asks for truncation on purpose: had this open been carried out, b would be empty.
    // The read below also proves that the ignored call left no error state, since a failed stream
    // would deliver nothing.
    stream.open(dir.file("b").c_str(), kRead | kWrite | kTrunc, kDenyNone, 0);
    EXPECT_EQ(stream.get_fd(), fd);
    std::string text;
    stream >> text;
    EXPECT_EQ(text, "first");
    EXPECT_EQ(readAll(dir.file("b")), "second");
}

TEST(ShareStream, RefusedOpenNeverEmptiesTheFile)
{
    // An exclusive holder makes every other open fail; a truncating open must not have
    // emptied the file before it learnt that.
    TempDir dir;
    const std::string path = dir.file("held.log");
    writeAll(path, "precious");
    ShareStream holder(path.c_str(), kRead, kDenyAll, 0);
    ASSERT_TRUE(holder.is_open());
    for (int mode : {kWrite, kWrite | kTrunc, kRead | kWrite | kTrunc, kRead | kWrite})
    {
        ShareStream other(path.c_str(), mode, kDenyWrite, 0);
        EXPECT_FALSE(other.is_open()) << mode;
        // EWOULDBLOCK shows that the sharing rule refused the open, at once and without waiting
        // for the holder.
        EXPECT_EQ(other.lastError(), EWOULDBLOCK);
        EXPECT_TRUE(other.fail());
    }
    EXPECT_EQ(readAll(path), "precious");
}

TEST(ShareStream, ShareFlagsAsAdvisoryLocks)
{
    TempDir dir;
    const std::string path = dir.file("live.log");
    ShareStream writer(path.c_str(), kRead | kWrite, kDenyWrite, 0);
    ASSERT_TRUE(writer.is_open());

    // Readers that allow writing get in; one that denies writing, or an exclusive one, does not.
    ShareStream sharing(path.c_str(), kRead, kDenyNone, 0);
    EXPECT_TRUE(sharing.is_open());
    // A stream that denies writing cannot join while a writer is open, although it only wants to
    // read.
    ShareStream denyingWrite(path.c_str(), kRead, kDenyWrite, 0);
    EXPECT_FALSE(denyingWrite.is_open());
    ShareStream exclusive(path.c_str(), kRead, kDenyAll, 0);
    EXPECT_FALSE(exclusive.is_open());

    EXPECT_TRUE(writer.close());
    // The stream named sharing is still open here and yet the exclusive open succeeds: a reader
    // that denies nothing does not stand in its way.
    ShareStream afterClose(path.c_str(), kRead, kDenyAll, 0);
    EXPECT_TRUE(afterClose.is_open());
}

TEST(ShareStream, SeekingAndMixedReadWrite)
{
    TempDir dir;
    const std::string path = dir.file("rw.bin");
    ShareStream stream(path.c_str(), kRead | kWrite, kDenyNone, 0);
    ASSERT_TRUE(stream.is_open());
    // With the repeating alphabet each position has a known letter: position 5 holds 'f', so three
    // bytes from there read "fgh".
    std::string big(200000, 'x');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>('a' + i % 26);
    stream.write(big.data(), static_cast<std::streamsize>(big.size()));
    stream.seekg(5);
    char buffer[4] = {};
    stream.read(buffer, 3);
    EXPECT_STREQ(buffer, "fgh");

    // The probe of the bytes left: to the end and back leaves the read position.
    const auto pos = stream.tellg();
    stream.seekg(0, std::ios::end);
    EXPECT_EQ(static_cast<long long>(stream.tellg()), 200000);
    stream.seekg(pos);
    stream.read(buffer, 3);
    EXPECT_STREQ(buffer, "ijk");

    // Writing after reading continues at the read position.
    stream.seekp(stream.tellg());
    stream << "XYZ";
    stream.seekg(0);
    std::string head(14, '\0');
    stream.read(head.data(), 14);
    EXPECT_EQ(head, "abcdefghijkXYZ");
    EXPECT_TRUE(stream.close());
    const std::string onDisk = readAll(path);
    EXPECT_EQ(onDisk.size(), big.size());
    EXPECT_EQ(onDisk.substr(0, 14), "abcdefghijkXYZ");
    // The size is unchanged and the text from position 14 on is the old one, so the write in the
    // middle touched just its three bytes.
    EXPECT_EQ(onDisk.substr(14), big.substr(14));
}

TEST(ShareStream, DirectoryOrEmptyNameFails)
{
    TempDir dir;
    // Reading is in the list because the system call itself lets a directory be opened for
    // reading; the stream has to turn it down on its own.
    for (int mode : {kRead, kRead | kWrite, kWrite})
    {
        ShareStream onDir(dir.path().c_str(), mode, kDenyNone, 0);
        EXPECT_FALSE(onDir.is_open()) << mode;
        EXPECT_EQ(onDir.lastError(), EISDIR) << mode;
    }
    ShareStream unnamed("", kRead, kDenyNone, 0);
    EXPECT_FALSE(unnamed.is_open());
}

TEST(ShareStream, BackslashSeparatorsAreAccepted)
{
    TempDir dir;
    std::string path = dir.file("sub");
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    // On Linux a backslash is an ordinary character in a name. Left as it is, it would create a
    // file called "sub\name.txt" beside the directory, and the read at the end would not find the
    // text.
    std::string windowsStyle = path + "\\name.txt";
    ShareStream stream(windowsStyle.c_str(), kWrite, kDenyNone, 0);
    ASSERT_TRUE(stream.is_open());
    stream << "ok";
    EXPECT_TRUE(stream.close());
    EXPECT_EQ(readAll(path + "/name.txt"), "ok");
}

// A writer never goes through a link (the folder may be one a group shares), a reader only when
// it asks to; nobody waits on a FIFO in a file's place.
TEST(ShareStream, LinksAreFollowedOnlyByReadersAndFifosAreRefusedAtOnce)
{
    TempDir dir;
    const std::string target = dir.file("target");
    writeAll(target, "target's own");
    ASSERT_EQ(::symlink(target.c_str(), dir.file("link").c_str()), 0);
    // A writer that followed this link would create the missing target; the last check of the test
    // makes sure that it was not created.
    ASSERT_EQ(::symlink(dir.file("missing").c_str(), dir.file("dangling").c_str()), 0);
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0666), 0);
    // Each row gives a name, an open mode and the expected error. A refused link is ELOOP, while a
    // FIFO has its own code, whatever the mode.
    const struct
    {
        const char* name;
        int mode;
        int error; // 0: opened
    } cases[] = {
        {"link", kRead, 0},
        {"link", kRead | ShareStream::ModeNoFollow, ELOOP},
        {"link", kWrite, ELOOP},
        {"link", kRead | kWrite | kTrunc, ELOOP},
        {"dangling", kWrite, ELOOP},
        {"dangling", kRead | kWrite, ELOOP},
        {"fifo", kRead, Zor::SharedFolder::NotAFile},
        {"fifo", kRead | ShareStream::ModeNoFollow, Zor::SharedFolder::NotAFile},
        {"fifo", kWrite, Zor::SharedFolder::NotAFile},
        {"fifo", kRead | kWrite, Zor::SharedFolder::NotAFile},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " in mode " + std::to_string(c.mode));
        // A plain open of a FIFO for reading waits for a writer, so a stream that did not refuse
        // it would hang the test here. The stream ends with its round, so its sharing rule does
        // not affect the next row.
        ShareStream stream(dir.file(c.name).c_str(), c.mode, kDenyWrite, 0);
        EXPECT_EQ(stream.is_open(), c.error == 0);
        EXPECT_EQ(stream.lastError(), c.error);
        if (stream.is_open())
        {
            std::string text;
            // getline takes the whole text, where >> would stop at the space.
            std::getline(stream, text);
            EXPECT_EQ(text, "target's own");
        }
    }
    // One of the rows asks for truncation through the link, so an intact text shows that it never
    // reached the target.
    EXPECT_EQ(readAll(target), "target's own");
    struct stat info = {};
    EXPECT_NE(::lstat(dir.file("missing").c_str(), &info), 0);
}
