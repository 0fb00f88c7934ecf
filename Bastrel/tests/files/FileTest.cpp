/*
 * Checks file access, path handling, disk space and directory listing against a real temporary
 * directory. Expected values come from plain system calls, from df or from small helper functions,
 * so the classes are not measured by their own answers. Many path calls return a result code and
 * also fill in the path that caused it; the tests compare both, since the reported path is often a
 * parent of the one asked for. The steps of a test build on the files that earlier steps made or
 * removed, so their order matters.
 */
#include <Zor/AutoPointer.h>
#include <Zor/File.h>
#include <Zor/FindFile.h>

#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>

using Zor::AutoPointer;
using Zor::ByteStream;
using Zor::File;
using Zor::FindFile;
using Zor::String;
using ZorTest::readAll;
using ZorTest::TempDir;
using ZorTest::writeAll;

namespace
{
// Goes through the C string, so a text would end at an embedded zero byte; text() passes the size
// and keeps such bytes.
String str(const std::string& In_sText)
{
    return String(In_sText.c_str());
}

std::string text(const String& In_sText)
{
    return std::string(In_sText.c_str(), In_sText.size());
}

// The output of a shell command.
std::string run(const std::string& In_sCommand)
{
    // If the command cannot be started the result is empty, which the caller notices when it
    // parses the numbers.
    std::string out;
    FILE* pipe = popen(In_sCommand.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    pclose(pipe);
    return out;
}
} // namespace

TEST(File, ReadWritePeekAndClosedFile)
{
    TempDir dir;
    const std::string path = dir.file("data.bin");
    {
        AutoPointer<File> file(
            new File(path.c_str(), Zor::ShareStream::ModeWrite, Zor::ShareStream::ShareDenyNone, 0));
        ASSERT_TRUE(file->isOpen());
        EXPECT_EQ(file->writeData("0123456789", 10, 2), 10UL);
        EXPECT_TRUE(file->close());
        EXPECT_FALSE(file->isOpen());
        // Calls on a closed file give Failed, not a count of 0. The read passes no buffer at all,
        // because the answer has to come before one is used.
        EXPECT_EQ(file->writeData("x", 1, 2), ByteStream::Failed);
        EXPECT_EQ(file->readData(nullptr, 1, 0), ByteStream::Failed);
        EXPECT_EQ(file->dataAvailable(0), ByteStream::Failed);
    }
    EXPECT_EQ(readAll(path), "0123456789");

    AutoPointer<File> file(new File());
    ASSERT_TRUE(file->open(path.c_str(), Zor::ShareStream::ModeRead, Zor::ShareStream::ShareDenyNone, 0));
    EXPECT_EQ(file->dataAvailable(0), 10UL);
    char buffer[8] = {};
    // The first read only peeks, so 10 bytes remain. The second takes 4 and leaves 6, the third
    // wants 8 and gets those 6, and the one after it finds the end and gives Failed.
    EXPECT_EQ(file->readData(buffer, 4, 1), 4UL);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(file->dataAvailable(0), 10UL);
    EXPECT_EQ(file->readData(buffer, 4, 2), 4UL);
    EXPECT_EQ(file->dataAvailable(0), 6UL);
    EXPECT_EQ(file->readData(buffer, 8, 0), 6UL);
    EXPECT_EQ(file->readData(buffer, 8, 0), ByteStream::Failed);
    EXPECT_TRUE(file->clear());
    EXPECT_FALSE(file->isOpen());

    AutoPointer<File> missing(
        new File(dir.file("none").c_str(), Zor::ShareStream::ModeRead, Zor::ShareStream::ShareDenyNone, 0));
    // The constructor reports a file it cannot open through isOpen() and throws nothing, so
    // callers have to ask.
    EXPECT_FALSE(missing->isOpen());
}

TEST(File, AccessAndPaths)
{
    TempDir dir;
    const std::string a = dir.file("a");
    ASSERT_EQ(mkdir(a.c_str(), 0700), 0);
    writeAll(a + "/f.txt", "x");
    // Starts with a text so that the check after the first call proves that success empties it.
    String failing("unchanged");

    EXPECT_EQ(File::access(str(a + "/f.txt"), 1, failing), File::ACCESS_OK);
    EXPECT_TRUE(failing.isEmpty());
    // The directory exists and only the file is missing, so the result names the file and gives
    // its full path.
    EXPECT_EQ(File::access(str(a + "/g.txt"), 0, failing), File::FILE_NOT_FOUND);
    EXPECT_EQ(text(failing), a + "/g.txt");
    // A missing directory higher up is what is reported.
    EXPECT_EQ(File::access(str(a + "/b/c/f.txt"), 0, failing), File::PATH_NOT_FOUND);
    EXPECT_EQ(text(failing), a + "/b");
    // Only the part before the last separator is examined, so whether f.txt exists plays no role.
    // A name without a separator has no such part and counts as a path not found, with nothing to
    // report.
    EXPECT_EQ(File::accessPath(str(a + "/b/f.txt"), 1, failing), File::PATH_NOT_FOUND);
    EXPECT_EQ(text(failing), a + "/b");
    EXPECT_EQ(File::accessPath(str(a + "/f.txt"), 1, failing), File::ACCESS_OK);
    EXPECT_EQ(File::accessPath(String("no-separator"), 1, failing), File::PATH_NOT_FOUND);
    EXPECT_TRUE(failing.isEmpty());
    // Both separators are accepted.
    EXPECT_EQ(File::access(str(dir.path() + "\\a\\f.txt"), 0), File::ACCESS_OK);

    // assertPath makes every missing level from the top.
    const std::string deep = a + "/x/y/z";
    EXPECT_EQ(File::assertPath(str(deep), failing), File::ACCESS_OK);
    EXPECT_TRUE(failing.isEmpty());
    struct stat st;
    EXPECT_EQ(stat(deep.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // A path that already exists is a success, and a separator at its end does no harm.
    EXPECT_EQ(File::assertPath(str(deep + "/"), failing), File::ACCESS_OK);
    // A file in the way is a failure, not a success.
    EXPECT_NE(File::assertPath(str(a + "/f.txt/sub"), failing), File::ACCESS_OK);
    EXPECT_EQ(text(failing), a + "/f.txt/sub");
    EXPECT_NE(File::makePath(str(a + "/f.txt/sub"), failing), File::ACCESS_OK);
    // makePath creates a single level. It accepts a directory that is already there, but fails for
    // q/r because q is missing, where assertPath would create both.
    EXPECT_EQ(File::makePath(str(a + "/single"), failing), File::ACCESS_OK);
    EXPECT_EQ(File::makePath(str(a + "/single"), failing), File::ACCESS_OK);
    EXPECT_EQ(File::makePath(str(a + "/q/r"), failing), File::PATH_NOT_FOUND);

    // Removal of files and directories.
    EXPECT_EQ(File::remove(str(a + "/x"), failing), File::PATH_NOT_EMPTY);
    EXPECT_EQ(text(failing), a + "/x");
    EXPECT_EQ(File::remove(str(deep)), File::ACCESS_OK);
    EXPECT_EQ(File::remove(str(a + "/f.txt"), failing), File::ACCESS_OK);
    EXPECT_EQ(File::remove(str(a + "/f.txt"), failing), File::FILE_NOT_FOUND);
    EXPECT_EQ(text(failing), a + "/f.txt");
    // With the directory itself missing, the result is a missing path and names that directory,
    // unlike the missing file just before.
    EXPECT_EQ(File::remove(str(a + "/nope/f.txt"), failing), File::PATH_NOT_FOUND);
    EXPECT_EQ(text(failing), a + "/nope");
}

TEST(File, TextsRootsAndPaths)
{
    EXPECT_EQ(text(File::getErrorText(File::ACCESS_OK, "p")), "There was no error.");
    EXPECT_EQ(text(File::getErrorText(File::FILE_NOT_FOUND, "p")), "The file 'p' was not found!");
    EXPECT_EQ(text(File::getErrorText(File::PATH_NOT_EMPTY, "d")), "The path 'd' is not empty!");
    // The message takes its code from errno, so errno has to be set directly before the call.
    errno = 13;
    EXPECT_EQ(text(File::getErrorText(File::FILE_ACCESS_FAILED, "f")),
              "The access to file 'f' failed with code '13'!");
    // A value outside the enumeration still gets a text, which shows the number.
    EXPECT_EQ(text(File::getErrorText(static_cast<File::ACCESS_RESULT>(42), "f")),
              "An unknown failure code '42' was given for 'f'!");

    // Pairs of path and expected root. A doubled separator at the start keeps the host name, a
    // drive keeps its separator only if one follows, and a relative path has no root. In the
    // literals each backslash is written twice, so the first key reads \\srv\share\dir.
    const std::map<std::string, std::string> roots = {{"\\\\srv\\share\\dir", "\\\\srv"},
                                                      {"C:", "C:"},
                                                      {"C:\\dir", "C:\\"},
                                                      {"\\dir", "\\"},
                                                      {"dir\\f", ""},
                                                      {"", ""},
                                                      {"/usr/lib", "/"},
                                                      {"//host/share", "//host"},
                                                      {"\\\\srv", "\\\\srv"}};
    for (const auto& [path, root] : roots)
        EXPECT_EQ(text(File::getRoot(str(path))), root) << path;
    // The cut is at the last separator of either kind, and that separator is dropped.
    EXPECT_EQ(text(File::getPath("a/b\\c.txt")), "a/b");
    EXPECT_EQ(text(File::getPath("c.txt")), "");
    EXPECT_TRUE(File::isDirSeparator('/'));
    EXPECT_TRUE(File::isDirSeparator('\\'));
    EXPECT_FALSE(File::isDirSeparator(':'));
}

TEST(File, DiskSpaceAgreesWithDf)
{
    TempDir dir;
    uint64_t total = 0;
    uint64_t free = 0;
    ASSERT_TRUE(File::DiskSpaceInfo(dir.path().c_str(), total, free));
    // -B1 makes df count in bytes, and tail drops the heading line. The "avail" column is what
    // ordinary users can still fill, which is the figure compared with free.
    const std::string df = run("df -B1 --output=size,avail '" + dir.path() + "' | tail -1");
    unsigned long long dfTotal = 0;
    unsigned long long dfFree = 0;
    ASSERT_EQ(sscanf(df.c_str(), "%llu %llu", &dfTotal, &dfFree), 2) << df;
    EXPECT_EQ(total, dfTotal);
    // Others may write meanwhile: the free space agrees within 1 %.
    const double difference = static_cast<double>(free > dfFree ? free - dfFree : dfFree - free);
    // The tolerance is a hundredth of the total, not of the free space, plus a million bytes so
    // that small file systems have some slack too.
    EXPECT_LE(difference, 0.01 * static_cast<double>(dfTotal) + 1e6);
    EXPECT_EQ(File::MaxSpace(dir.path().c_str()), total);

    // The highest value marks a failure, because 0 is a valid amount of free space. A failed
    // DiskSpaceInfo() also overwrites the total left from the first call.
    const uint64_t none = ~uint64_t(0);
    EXPECT_EQ(File::FreeSpace(dir.file("missing/deeper").c_str()), none);
    EXPECT_EQ(File::MaxSpace(dir.file("missing/deeper").c_str()), none);
    EXPECT_FALSE(File::DiskSpaceInfo(dir.file("missing").c_str(), total, free));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(total, none);
}

TEST(FindFile, ListsEveryEntryWithItsDetails)
{
    TempDir dir;
    const std::string logs = dir.file("logs");
    ASSERT_EQ(mkdir(logs.c_str(), 0700), 0);
    writeAll(logs + "/a.log", "12345");
    writeAll(logs + "/.hidden", "");
    ASSERT_EQ(mkdir((logs + "/sub").c_str(), 0700), 0);
    writeAll(logs + "/readonly.txt", "r");
    ASSERT_EQ(chmod((logs + "/readonly.txt").c_str(), 0444), 0);

    // The same directory spelled three ways: plain, with a separator at the end, and with a
    // backslash. The paths of the entries come out the same for each.
    for (const std::string& start : {logs, logs + "/", dir.path() + "\\logs"})
    {
        FindFile find;
        ASSERT_TRUE(find.Find(start.c_str())) << start;
        std::map<std::string, std::string> seen;
        // Find() only starts the listing; the first FindNext() moves to the first entry.
        while (find.FindNext())
        {
            // One character per property, in fixed order: directory, dots, hidden, read-only,
            // regular file. So ".hidden" gives "--h-f", while "." gives "d.---": the dot entries
            // do not count as hidden.
            std::string flags;
            flags += find.IsDirectory() ? "d" : "-";
            flags += find.IsDots() ? "." : "-";
            flags += find.IsHidden() ? "h" : "-";
            flags += find.IsReadOnly() ? "r" : "-";
            flags += find.IsRegularFile() ? "f" : "-";
            // Keyed by name, because a directory returns its entries in no fixed order.
            seen[text(find.GetFileName())] = flags;
            EXPECT_EQ(text(find.GetFilePath()), logs + "/" + text(find.GetFileName()));
            if (text(find.GetFileName()) == "a.log")
            {
                uint64_t size = 0;
                EXPECT_TRUE(find.GetFileSize(&size));
                EXPECT_EQ(size, 5U);
                EXPECT_EQ(find.GetLength(), 5U);
                Zor::FILETIME written{};
                ASSERT_TRUE(find.GetLastWriteTime(&written));
                struct stat st;
                ASSERT_EQ(stat((logs + "/a.log").c_str(), &st), 0);
                // The two 32-bit halves form one count of 100 ns steps since 1601. The high half
                // is widened first, as a 32-bit value cannot be shifted by 32. Dividing by
                // 10000000 gives seconds, and taking off the 11644473600 seconds between 1601 and
                // 1970 gives Unix time.
                const uint64_t ticks = (uint64_t(written.dwHighDateTime) << 32) | written.dwLowDateTime;
                EXPECT_EQ(ticks / 10000000ULL - 11644473600ULL, static_cast<uint64_t>(st.st_mtime));
                EXPECT_EQ(std::string(find.GetFileURL()), "file://" + logs + "/a.log");
            }
        }
        const std::map<std::string, std::string> expected = {
            {".", "d.---"},       {"..", "d.---"},           {"a.log", "----f"},
            {".hidden", "--h-f"}, {"readonly.txt", "---rf"}, {"sub", "d----"}};
        EXPECT_EQ(seen, expected) << start;
        // Past the last entry the search stays at its end, and the details of the previous entry
        // are gone.
        EXPECT_FALSE(find.FindNext());
        EXPECT_FALSE(find.IsDirectory());
        EXPECT_TRUE(find.GetFileName().isEmpty());
    }

    FindFile withoutSeparator;
    ASSERT_TRUE(withoutSeparator.Find(logs.c_str()));
    // The root is what stands before the last separator of the start path: the parent directory
    // for "logs", but logs itself for "logs/".
    EXPECT_EQ(text(withoutSeparator.GetRoot()), dir.path());
    FindFile withSeparator;
    ASSERT_TRUE(withSeparator.Find((logs + "/").c_str()));
    EXPECT_EQ(text(withSeparator.GetRoot()), logs);
}

TEST(FindFile, EmptyAndMissingDirectories)
{
    TempDir dir;
    FindFile find;
    // Without a Find() there is no listing, and FindNext() simply returns false.
    EXPECT_FALSE(find.FindNext());
    ASSERT_TRUE(find.Find(dir.path().c_str()));
    int entries = 0;
    while (find.FindNext())
    {
        EXPECT_TRUE(find.IsDots());
        ++entries;
    }
    // An empty directory still lists "." and "..".
    EXPECT_EQ(entries, 2);
    EXPECT_FALSE(find.Find(dir.file("missing").c_str()));
    EXPECT_FALSE(find.FindNext());
    writeAll(dir.file("plain"), "");
    EXPECT_FALSE(find.Find(dir.file("plain").c_str()));
}
