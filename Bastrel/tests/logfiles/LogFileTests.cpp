/*
 * Runs LogFile on real folders and checks the bytes, names, modes and counters it leaves behind.
 * The tests go from ring writing with its control file through rotation, packing and the deletion
 * of old archives to the queue of the writer thread. Packing and queued writing happen on other
 * threads, so results are awaited with waitUntil or forced by closing the file before it is read.
 * The queue wait and the hook before a queued write are static members of LogFile, shared by the
 * whole process, so a test that changes them has to put them back. Cases that need a resource
 * limit or another user run in a forked child, which answers through its exit status.
 */
#include <Zor/DateTime.h>
#include <Zor/LogFile.h>
#include <Zor/SyncObject.h>

#include "LogFileTestHelpers.h"
#include "logging/LogFileNames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <map>
#include <random>
#include <set>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>

namespace Zor
{
namespace
{

using Testing::endsWith;
using Testing::exists;
using Testing::gunzip;
using Testing::gzipTestPasses;
using Testing::listNames;
using Testing::readFile;
using Testing::writeFile;

using Testing::waitUntil;

class LogFileTest : public ::testing::Test
{
protected:
    // Loggers wait for room in a full queue before they drop a line: long enough here that no
    // line is lost to a writer the machine's load held back.
    void SetUp() override { LogFile::s_nQueueWaitMs = ZorTest::s_nWaitLimitMs; }
    // The wait is static, so without this a later test outside the fixture would inherit the long
    // one.
    void TearDown() override { LogFile::s_nQueueWaitMs = 2000; }

    std::string base() const { return m_Dir / "app"; }
    std::string logPath() const { return m_Dir / "app.log"; }
    std::string controlPath() const { return m_Dir / "app.ctrl"; }
    std::string history() const { return m_Dir / "history"; }

    // The rotated log files of the folder, by name.
    std::map<std::string, std::string> rotatedFiles(const std::string& In_sFolder) const
    {
        // Archives ending in .log.gz do not count as rotated files. An empty map therefore means
        // that no source is left to pack, even where the archives lie beside the log.
        std::map<std::string, std::string> files;
        for (const std::string& name : listNames(In_sFolder))
            if (LogFileNames::isRotatedName(name, "app", ".log"))
                files[name] = readFile(In_sFolder + "/" + name);
        return files;
    }

    // The write position recorded in the control file (its maximum must be In_nMax).
    long long controlPosition(long long In_nMax) const
    {
        // The file holds two numbers as text: "500\n1000\n" gives position 500 and maximum 1000.
        // With a missing or empty file both stay at -1, and the check of the maximum fails.
        std::istringstream control(readFile(controlPath()));
        long long position = -1;
        long long max = -1;
        control >> position >> max;
        EXPECT_EQ(max, In_nMax);
        return position;
    }

    // As a member of the fixture it outlives the LogFile objects local to a test, so they are
    // closed before the folder is removed.
    Testing::TempFolder m_Dir;
};

// The first character tells the lines of a test apart. The length excludes the line break, so 149
// makes 150 bytes in the file, and it must be at least 1 because the first character is
// overwritten.
std::string numberedLine(char In_cFirst, size_t In_nLength)
{
    std::string line(In_nLength, 'a');
    line[0] = In_cFirst;
    return line;
}

TEST_F(LogFileTest, RingModeWrapsAtTheMaximumWithASwitchLineAndBlanksOlderText)
{
    LogFile file;
    ASSERT_TRUE(file.open(base().c_str(), 1000, false));
    // First pass: lines of 150 bytes; the first one ending at or beyond byte 1000 is the last.
    long long last = controlPosition(1000);
    char first = 'A';
    // The position recorded after a line grows until the log wraps, so the first fall marks the
    // end of the pass. Reading it after every call also requires that the control file is up to
    // date when out returns.
    for (;; ++first)
    {
        ASSERT_LT(first, 'Z');
        ASSERT_TRUE(file.out(numberedLine(first, 149).c_str()));
        const long long now = controlPosition(1000);
        if (now < last)
            break;
        last = now;
    }
    std::string text = readFile(logPath());
    const size_t passEnd = text.size();
    // The last line starts before byte 1000 and is written whole, not split. With 150 bytes it can
    // end at byte 1149 at the latest.
    EXPECT_GE(passEnd, 1000u);
    EXPECT_LT(passEnd, 1150u);
    EXPECT_EQ(text.substr(passEnd - 150), numberedLine(first, 149) + "\n");
    // "SWITCH LINE" at position 0, after an empty line, with the marker columns.
    ASSERT_EQ(text[0], '\n');
    const size_t markerEnd = text.find('\n', 1);
    EXPECT_NE(text.substr(0, markerEnd).find("SWITCH LINE"), std::string::npos) << text.substr(0, markerEnd);
    // These columns show how the log is written: two dashes stand for direct writing, while the
    // asynchronous test further down expects a star between them.
    EXPECT_EQ(text.substr(22, 5), " - - ");
    // The position is already behind the marker, so the next line overwrites the oldest text from
    // there and leaves the marker readable.
    EXPECT_EQ(controlPosition(1000), static_cast<long long>(markerEnd + 1));

    // Second pass with shorter lines: the wrap comes before the old end, and the older text from
    // there to the file's last byte turns into blanks.
    last = controlPosition(1000);
    long long wrapAt = 0;
    for (char next = 'a';; ++next)
    {
        ASSERT_LT(next, 'z');
        ASSERT_TRUE(file.out(numberedLine(next, 49).c_str()));
        const long long now = controlPosition(1000);
        if (now < last)
        {
            // The control file already shows the new pass, so the end of the old one is derived:
            // the position before the last line plus its 49 characters and line break. With last
            // at 960 the pass would end at 1010.
            wrapAt = last + 50;
            break;
        }
        last = now;
    }
    text = readFile(logPath());
    // The second pass writes over the first in place, so the size stays that of the longer pass.
    ASSERT_EQ(text.size(), passEnd);
    ASSERT_LT(static_cast<size_t>(wrapAt), passEnd - 1);
    // The blanks stop one byte before the end, because the old final line break is kept and the
    // file still ends with a complete line.
    EXPECT_EQ(text.substr(wrapAt, passEnd - 1 - wrapAt), std::string(passEnd - 1 - wrapAt, ' '));
    EXPECT_EQ(text.back(), '\n');
}

TEST_F(LogFileTest, RingModeRestartContinuesWhereTheControlFileSays)
{
    writeFile(logPath(), std::string(999, 'x') + "\n");
    writeFile(controlPath(), "500\n1000\n");
    LogFile file;
    ASSERT_TRUE(file.open(base().c_str(), 1000, false));
    ASSERT_TRUE(file.out("next"));
    const std::string text = readFile(logPath());
    // The marker and "next" fit into the 500 bytes behind the stored position, so the file does
    // not grow.
    EXPECT_EQ(text.size(), 1000u);
    EXPECT_EQ(text.substr(0, 500), std::string(500, 'x'));
    // The position lies in the middle of the old x's. The line break written first ends that cut
    // line, so that the marker starts on a line of its own.
    EXPECT_EQ(text[500], '\n');
    const size_t markerEnd = text.find('\n', 501);
    EXPECT_NE(text.substr(500, markerEnd - 500).find("FIRST LINE"), std::string::npos);
    EXPECT_EQ(text.substr(markerEnd + 1, 5), "next\n");
}

TEST_F(LogFileTest, FilesAtOpenAreEmptiedOnlyOnRequestAndOversizedOnesAreMovedAside)
{
    struct Case
    {
        // Null means that no control file exists when the log is opened.
        const char* pControl;
        size_t nSize;
        bool bAllowTruncate;
        bool bKeptInPlace;
        bool bMovedAside;
    };
    const Case cases[] = {
        // A larger stored maximum with truncation allowed: emptied, as configured.
        {"500\n2000\n", 1000, true, false, false},
        // The same without truncation: kept, the maximum grows to the stored one.
        {"500\n2000\n", 1000, false, true, false},
        // Far beyond the maximum: moved aside under a rotated name, never emptied.
        {nullptr, 5000, false, false, true},
        // A control file pointing beyond the end (lines lost in a crash): continued at the end.
        {"900\n1000\n", 600, false, true, false},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.nSize);
        // Files of the case before would otherwise be opened again or counted as moved aside.
        for (const std::string& name : listNames(m_Dir.path()))
            unlink((m_Dir / name).c_str());
        const std::string old = std::string(test.nSize - 1, 'y') + "\n";
        writeFile(logPath(), old);
        if (test.pControl)
            writeFile(controlPath(), test.pControl);
        {
            // The inner block closes the log before its files are read.
            LogFile file;
            ASSERT_TRUE(file.open(base().c_str(), 1000, test.bAllowTruncate));
            ASSERT_TRUE(file.out("after"));
        }
        const std::string text = readFile(logPath());
        // The first 100 bytes are enough to recognise the old text: where it is kept, writing goes
        // on at byte 500 or 600 and does not touch them.
        EXPECT_EQ(text.find(old.substr(0, 100)) != std::string::npos, test.bKeptInPlace);
        EXPECT_NE(text.find("after"), std::string::npos);
        const auto rotated = rotatedFiles(m_Dir.path());
        EXPECT_EQ(rotated.size(), test.bMovedAside ? 1u : 0u);
        if (test.bMovedAside && !rotated.empty())
        {
            // The file has to be moved whole, with its 5000 bytes unchanged.
            EXPECT_EQ(rotated.begin()->second, old);
        }
    }
}

TEST_F(LogFileTest, RotationUsesTimeStampedNamesAndNeverReplacesAnEarlierFile)
{
    LogFile file;
    file.setFileName(base().c_str());
    file.setHistoryPath(history().c_str());
    file.setMaxFileSize(100);
    file.setLoggingMode(1);
    file.stopPacking();
    // Names of this second and the next two are taken already, plain and with "[1]".
    const uint64_t now = Time64();
    std::set<std::string> taken;
    for (int second = 0; second < 3; ++second)
    {
        // The time is in milliseconds, so 1000 moves the stamp on by one second. Three seconds are
        // covered because the clock may pass into the next one before the log rotates.
        const std::string stamp = LogFileNames::timeStamp(now + 1000 * second);
        for (const char* index : {"", "[1]"})
        {
            const std::string name = "app." + stamp + index + ".log";
            writeFile(m_Dir / name, "keep " + name);
            taken.insert(name);
        }
    }
    // From here on each line of 150 characters is by itself longer than the maximum of 100, so
    // these few lines force rotations onto names that are already taken.
    ASSERT_TRUE(file.open());
    for (char c = 'A'; c < 'F'; ++c)
        ASSERT_TRUE(file.out(numberedLine(c, 150).c_str()));
    file.close();

    // Which file a line lands in depends on the rotation, so the live file and the new rotated
    // files are searched as one text. The planted files are left out and must still hold their own
    // names.
    std::string all = readFile(logPath());
    for (const auto& [name, text] : rotatedFiles(m_Dir.path()))
    {
        if (taken.count(name))
            EXPECT_EQ(text, "keep " + name) << "replaced";
        else
            all += text;
    }
    for (char c = 'A'; c < 'F'; ++c)
    {
        const std::string line = numberedLine(c, 150) + "\n";
        const size_t at = all.find(line);
        EXPECT_NE(at, std::string::npos) << c;
        // A second find from just behind the first shows a line that was written twice, for
        // example before and after a rotation.
        EXPECT_EQ(all.find(line, at + 1), std::string::npos) << c;
    }
    for (const std::string& name : listNames(m_Dir.path()))
        EXPECT_TRUE(name == "app.log" || LogFileNames::isRotatedName(name, "app", ".log")) << name;
    EXPECT_FALSE(exists(controlPath())) << "rotation mode has no control file";
}

TEST_F(LogFileTest, ArchivesPassGzipTestAndUnpackToTheRotatedBytes)
{
    LogFile file;
    file.setFileName(base().c_str());
    file.setHistoryPath(history().c_str());
    file.setMaxFileSize(4096);
    file.setLoggingMode(1);
    // Packing is held back so that the rotated bytes can be read first; they are what the archives
    // are compared with.
    file.stopPacking();
    ASSERT_TRUE(file.open());
    // The lines take 97 to 99 bytes, about 29 KB together, which at 4096 bytes a file is enough
    // for more than the three rotated files required below.
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(file.out(("line " + std::to_string(i) + std::string(90, '.')).c_str()));
    const auto rotated = rotatedFiles(m_Dir.path());
    ASSERT_GE(rotated.size(), 3u);
    file.resumePacking(true);
    // A source may go only after its archive is in place. The archive checks below rely on this
    // order, as they start once the last source has gone.
    ASSERT_TRUE(waitUntil([&] { return rotatedFiles(m_Dir.path()).empty(); }));
    for (const auto& [name, bytes] : rotated)
    {
        const std::string archive = history() + "/" + name.substr(0, name.size() - 4) + ".log.gz";
        // Cutting four characters removes ".log": "app.X.log" becomes "app.X" and then
        // "app.X.log.gz".
        ASSERT_TRUE(exists(archive)) << archive;
        EXPECT_TRUE(gzipTestPasses(archive)) << archive;
        EXPECT_EQ(gunzip(archive), bytes) << archive;
    }
    for (const std::string& name : listNames(history()))
        EXPECT_TRUE(endsWith(name, ".log.gz")) << "left behind: " << name;
    EXPECT_EQ(file.getPendingCount(), 0);
}

TEST_F(LogFileTest, TheLogsFilesInAFolderItsGroupSharesAreTheGroupsWhateverTheUmask)
{
    // Shared without the set-group-id bit, so that the files start in their maker's group; as
    // root, by a group of its own that no name stands for.
    const gid_t group = geteuid() == 0 ? gid_t(43100) : getegid();
    struct UmaskForTheTest
    {
        // A umask of 022 takes the group's write bit, so a file created with 0660 would end up as
        // 0640. The 0660 expected in the shared folder thus needs the mode to be set explicitly.
        mode_t saved = umask(022);
        // The umask belongs to the whole process. The destructor restores it even when a failed
        // ASSERT leaves the test early.
        ~UmaskForTheTest() { umask(saved); }
    } mask;
    // Columns: the folder, its mode, the mode of the log and its control file (outside a shared
    // folder what the umask leaves), the archives' mode (outside one their own 0640).
    const struct
    {
        const char* folder;
        mode_t mode;
        mode_t log;
        mode_t archive;
        bool shared;
    } folders[] = {{"shared", 0770, 0660, 0660, true}, {"private", 0700, 0640, 0640, false}};
    for (const auto& c : folders)
    {
        SCOPED_TRACE(c.folder);
        const std::string folder = m_Dir / c.folder;
        ASSERT_EQ(mkdir(folder.c_str(), c.mode), 0);
        // mkdir is subject to the umask and would make 0750 out of 0770, so the mode is set again.
        ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
        if (c.shared)
        {
            ASSERT_EQ(chown(folder.c_str(), static_cast<uid_t>(-1), group), 0);
        }
        const auto expectHeld = [&](const std::string& In_sPath, mode_t In_nMode)
        {
            struct stat info = {};
            ASSERT_EQ(stat(In_sPath.c_str(), &info), 0) << In_sPath;
            // The mask 07777 includes the set-id and sticky bits, so a stray one fails the
            // comparison too.
            EXPECT_EQ(info.st_mode & 07777, In_nMode) << In_sPath;
            if (c.shared)
            {
                EXPECT_EQ(info.st_gid, group) << In_sPath;
            }
        };
        {
            // The ring mode's log and control file.
            LogFile ring;
            ASSERT_TRUE(ring.open((folder + "/ring").c_str(), 1000, false));
            ASSERT_TRUE(ring.out("a line"));
            // The ring log is still open here: the mode and group must be right while it is being
            // written, not just after closing.
            expectHeld(folder + "/ring.log", c.log);
            expectHeld(folder + "/ring.ctrl", c.log);
        }
        // Rotation with archives beside the log.
        LogFile file;
        file.setFileName((folder + "/app").c_str());
        file.setHistoryPath(folder.c_str());
        file.setMaxFileSize(1024);
        file.setLoggingMode(1);
        file.stopPacking();
        ASSERT_TRUE(file.open());
        // Thirty lines come to about 2.9 KB, well over the maximum of 1024, so at least one
        // rotation must follow.
        for (int i = 0; i < 30; ++i)
            ASSERT_TRUE(file.out(("line " + std::to_string(i) + std::string(90, '.')).c_str()));
        ASSERT_FALSE(rotatedFiles(folder).empty());
        file.resumePacking(true);
        ASSERT_TRUE(waitUntil([&] { return rotatedFiles(folder).empty(); }));
        file.close();
        expectHeld(folder + "/app.log", c.log);
        size_t archives = 0;
        for (const std::string& name : listNames(folder))
            if (endsWith(name, ".log.gz"))
            {
                expectHeld(folder + "/" + name, c.archive);
                ++archives;
            }
        // Without this the loop above would pass even if it had found no archive.
        EXPECT_GT(archives, 0u);
    }
}

TEST_F(LogFileTest, ADiskFullWhilePackingKeepsTheSourceAndRemovesThePartialArchive)
{
    const std::string name = "app.2024-05-17T10-20-30.log";
    // Random hexadecimal digits carry 4 bits in each byte, so 4 MiB still pack to about 2 MiB, far
    // beyond the limit of 256 KiB. The fixed seed gives the same bytes in every run.
    std::mt19937 random(7);
    std::string bytes;
    bytes.reserve(4 << 20);
    while (bytes.size() < (4u << 20))
        bytes += "0123456789abcdef"[random() % 16];
    writeFile(m_Dir / name, bytes);
    mkdir(history().c_str(), 0755);
    // The size limit holds for a whole process and a lowered hard limit cannot normally be raised
    // again, so it is set in a child.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // Every write beyond 256 KiB fails with EFBIG, as on a full disk.
        rlimit limit{256 * 1024, 256 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        // By default this signal ends the process at the limit. Ignored, it lets the write return
        // an error that the packer has to handle.
        signal(SIGXFSZ, SIG_IGN);
        LogFile file;
        file.setFileName(base().c_str());
        file.setHistoryPath(history().c_str());
        // Exit status 0 stands for the expected refusal. _exit runs no destructors, so the child
        // does not remove the temporary folder the parent still needs.
        _exit(file.compressLogfile(name) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a failed archive was reported as packed";
    EXPECT_EQ(readFile(m_Dir / name), bytes) << "the source must stay";
    EXPECT_TRUE(listNames(history()).empty()) << "no archive, no temporary file";
}

TEST_F(LogFileTest, OnlyRealRotatedFilesArePackedAndOnlyMatchingArchivesDeleted)
{
    struct Case
    {
        int nDeleteMode;
        // Mode 1 deletes old archives of the log's own base name, mode 2 those of other base names
        // as well. A file without a time stamp in its name stays in both.
        bool bOtherDeleted;
    };
    for (const Case test : {Case{1, false}, Case{2, true}})
    {
        SCOPED_TRACE(test.nDeleteMode);
        Testing::TempFolder dir;
        const std::string hist = dir / "history";
        mkdir(hist.c_str(), 0755);
        const std::string real = "app.2024-05-17T10-20-30.log";
        // The three names miss the pattern in different ways: extra text before the stamp, an
        // ending after ".log", and no stamp.
        const std::vector<std::string> lookAlikes = {"app.crash-report-2024-05-17T10-20-30.log",
                                                     "app.2024-05-17T10-20-30.log.bak", "app.backup.log"};
        writeFile(dir / real, "real lines\n");
        for (const std::string& name : lookAlikes)
            writeFile(dir / name, "not a rotated log");
        // Old archives: one of this base name, one of another, and a file no pattern matches.
        const std::string ownOld = "app.2020-01-01T00-00-00.log.gz";
        const std::string otherOld = "other.2020-01-01T00-00-00.log.gz";
        for (const std::string& name : {ownOld, otherOld, std::string("crash.log.gz")})
        {
            writeFile(hist + "/" + name, std::string(1000, 'z'));
            // Both times lie years back, so these files are older than the archive that is packed
            // during the test.
            timeval old[2] = {{1577836800, 0}, {1577836800, 0}};
            utimes((hist + "/" + name).c_str(), old);
        }
        {
            LogFile file;
            file.setFileName((dir / "app").c_str());
            file.setHistoryPath(hist.c_str());
            file.setHistoryDeleteMode(test.nDeleteMode);
            // The limit of 500 is below the size of a single old archive, while the archive of one
            // short line stays under it. The old ones have to go and the new one may stay.
            file.setMaxLogHistorySize(500);
            file.setLoggingMode(1);
            // The log is not opened at all: files that were already in the folder must be packed
            // without a line being written. The wait stays inside the block because the packer
            // works for as long as the LogFile exists.
            ASSERT_TRUE(waitUntil([&] { return !exists(dir / real); }));
            ASSERT_TRUE(waitUntil([&] { return !exists(hist + "/" + ownOld); }));
        }
        for (const std::string& name : lookAlikes)
            EXPECT_EQ(readFile(dir / name), "not a rotated log") << name;
        EXPECT_TRUE(exists(hist + "/app.2024-05-17T10-20-30.log.gz"));
        EXPECT_TRUE(exists(hist + "/crash.log.gz"));
        EXPECT_EQ(exists(hist + "/" + otherOld), !test.bOtherDeleted);
    }
}

TEST_F(LogFileTest, ASourceThatCannotBeDeletedIsPackedOnceAndDoesNotHoldThePacker)
{
    const std::string logs = m_Dir / "logs";
    // mkdtemp makes the folder accessible to its owner alone. The child may run as another user
    // and has to pass through it.
    chmod(m_Dir.path().c_str(), 0755);
    mkdir(logs.c_str(), 0755);
    mkdir(history().c_str(), 0777);
    chmod(history().c_str(), 0777);
    const std::string name = "app.2024-05-17T10-20-30.log";
    writeFile(logs + "/" + name, "lines that stay\n");
    chmod((logs + "/" + name).c_str(), 0644);
    // Deleting a file needs write permission on its folder, not on the file. With 0555 the source
    // can be read and packed but not removed.
    chmod(logs.c_str(), 0555);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // Root would ignore the folder's mode, so the child gives up its rights, the group first,
    // because after setuid it may no longer change it. Exit status 3 keeps a failure to do so
    // apart from a failure of the packer.
    if (child == 0)
    {
        // Without the right to change the folder (as another user when the test runs as root).
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        LogFile file;
        file.setFileName((logs + "/app").c_str());
        file.setHistoryPath(history().c_str());
        // The first call packs the file and has to return although the source is still there. The
        // second must recognise it as done and not pack it again.
        file.processPacking();
        file.processPacking();
        _exit(0);
    }
    int status = 0;
    // WNOHANG keeps the parent from blocking, so a packer that tries the same file forever becomes
    // a test failure and not a hanging run.
    const bool ended = waitUntil([&] { return waitpid(child, &status, WNOHANG) == child; });
    if (!ended)
    {
        kill(child, SIGKILL);
        // Collects the killed child, which would otherwise remain as a zombie.
        waitpid(child, &status, 0);
        FAIL() << "the packer did not come to an end";
    }
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(exists(logs + "/" + name));
    const std::vector<std::string> archives = listNames(history());
    ASSERT_EQ(archives.size(), 1u) << "packed exactly once";
    EXPECT_EQ(gunzip(history() + "/" + archives[0]), "lines that stay\n");
}

// Logs In_nPerThread numbered lines from each of In_nThreads threads and checks that every one
// of them is found once in the live file, the rotated files and the unpacked archives.
void stressWithoutLoss(const Testing::TempFolder& In_Dir, int In_nThreads, int In_nPerThread, int In_nMaxSize,
                       bool In_bFlush)
{
    const std::string hist = In_Dir / "history";
    // Created with new so that it can be deleted at a chosen point, after the packer has finished
    // and before the files are read.
    auto* file = new LogFile(true);
    file->setFileName((In_Dir / "app").c_str());
    file->setHistoryPath(hist.c_str());
    file->setMaxFileSize(In_nMaxSize);
    file->flushing(In_bFlush);
    file->setAsyncWriting(10 << 20, 1024);
    file->setLoggingMode(1);
    ASSERT_TRUE(file->open());
    std::vector<std::thread> threads;
    for (int t = 0; t < In_nThreads; ++t)
        threads.emplace_back(
            [file, t, In_nPerThread]
            {
                char line[128];
                for (int i = 0; i < In_nPerThread; ++i)
                {
                    const int length =
                        snprintf(line, sizeof line, "T%02d L%07d the quick brown fox jumps", t, i);
                    file->out(line, static_cast<uint32_t>(length));
                }
            });
    for (std::thread& thread : threads)
        thread.join();
    // The loggers have been joined, so no line can arrive after the close, and the count of
    // dropped lines is final.
    file->close();
    EXPECT_EQ(file->getDroppedLines(), 0u);
    // Packing goes on after the close. Reading earlier could miss a file that is on its way from a
    // rotated name to its archive.
    EXPECT_TRUE(waitUntil(
        [&]
        {
            for (const std::string& name : listNames(In_Dir.path()))
                if (LogFileNames::isRotatedName(name, "app", ".log"))
                    return false;
            return true;
        },
        120000))
        << "the packer did not finish";
    delete file;

    std::string all = readFile(In_Dir / "app.log");
    int archives = 0;
    for (const std::string& name : listNames(hist))
    {
        ASSERT_TRUE(endsWith(name, ".log.gz")) << name;
        EXPECT_TRUE(gzipTestPasses(hist + "/" + name)) << name;
        all += gunzip(hist + "/" + name);
        ++archives;
    }
    EXPECT_GE(archives, 1);
    // One counter for each thread and line number. The order in which the archives are read
    // therefore does not matter.
    std::vector<std::vector<uint8_t>> seen(In_nThreads, std::vector<uint8_t>(In_nPerThread, 0));
    // Counts sightings beyond the first: a line found three times adds 2.
    size_t duplicates = 0;
    for (size_t at = 0; at < all.size();)
    {
        size_t end = all.find('\n', at);
        if (end == std::string::npos)
            end = all.size();
        // One line at a time: sscanf on the whole rest would measure all of it for every line.
        const std::string line = all.substr(at, std::min<size_t>(end - at, 100));
        int t = -1;
        int i = -1;
        char tail[64] = {};
        if (sscanf(line.c_str(), "T%2d L%7d %40[^\n]", &t, &i, tail) == 3 && t >= 0 && t < In_nThreads &&
            i >= 0 && i < In_nPerThread && std::string(tail) == "the quick brown fox jumps")
            duplicates += seen[t][i]++ != 0;
        at = end + 1;
    }
    size_t missing = 0;
    for (const auto& perThread : seen)
        for (uint8_t count : perThread)
            missing += count == 0;
    EXPECT_EQ(missing, 0u);
    EXPECT_EQ(duplicates, 0u);
}

TEST_F(LogFileTest, EightThreadsThroughTheWriterLoseNoLine)
{
    // 160000 lines of 39 bytes make about 6 MB, so at 64 KiB a file the log rotates some 95 times
    // while the threads are writing.
    stressWithoutLoss(m_Dir, 8, 20000, 64 * 1024, true);
}

TEST_F(LogFileTest, AMillionLinesFromEightThreadsWithRotationAtOneMegabyteAreAllKept)
{
    stressWithoutLoss(m_Dir, 8, 125000, 1 << 20, false);
}

TEST_F(LogFileTest, StopWritesAFullQueueAndEndsWithinABound)
{
    LogFile file;
    file.setFileName(base().c_str());
    file.setMaxFileSize(1 << 30);
    file.setAsyncWriting(10 << 20, 1024);
    ASSERT_TRUE(file.open());
    // A line takes 96 bytes with its break, so all of them come to 9.6 MB, less than the 10 MiB
    // given to setAsyncWriting. The text would fit even if the writer had not taken a line yet.
    constexpr int Lines = 100000;
    char line[128];
    for (int i = 0; i < Lines; ++i)
    {
        const int length = snprintf(line, sizeof line, "queued %07d %s", i, std::string(80, '-').c_str());
        file.out(line, static_cast<uint32_t>(length));
    }
    // The clock covers the stop alone, which has to write whatever is still queued before it
    // returns.
    const auto start = std::chrono::steady_clock::now();
    file.stopAsyncThread();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(ZorTest::s_nWaitLimitMs))
        << "a generous bound for a stop that normally takes well under 2 s";
    file.close();
    const std::string text = readFile(logPath());
    EXPECT_EQ(text.substr(22, 5), " -*- ") << "the first marker shows asynchronous writing";
    int found = 0;
    for (size_t at = text.find("queued "); at != std::string::npos; at = text.find("queued ", at + 1))
        ++found;
    EXPECT_EQ(found, Lines);
}

// The hook is a lambda without captures, so it reads its state from here. The value is atomic
// because the writer thread polls it while the test changes it.
std::atomic<bool> g_bHoldWriter{false};

TEST_F(LogFileTest, AStuckWriterNeverHoldsTheLoggingThreadsAndItsLossIsCountedOnce)
{
    // Replaces the fixture's long wait, so that lines are dropped soon after the queue is full.
    LogFile::s_nQueueWaitMs = 100;
    LogFile::s_pBeforeQueuedWrite = [] { waitUntil([] { return !g_bHoldWriter.load(); }); };
    g_bHoldWriter = true;
    {
        LogFile file;
        file.setFileName(base().c_str());
        file.setMaxFileSize(1 << 30);
        // The 20000 lines of 91 bytes come to about 1.8 MB against 64 KiB here, so a held writer
        // must lead to dropped lines.
        file.setAsyncWriting(64 * 1024, 1024);
        ASSERT_TRUE(file.open());
        constexpr int Threads = 4;
        constexpr int PerThread = 5000;
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> threads;
        for (int t = 0; t < Threads; ++t)
            threads.emplace_back(
                [&file, t]
                {
                    char line[128];
                    for (int i = 0; i < PerThread; ++i)
                    {
                        const int length =
                            snprintf(line, sizeof line, "T%d L%05d %s", t, i, std::string(80, '=').c_str());
                        file.out(line, static_cast<uint32_t>(length));
                    }
                });
        for (std::thread& thread : threads)
            thread.join();
        // A wait of 100 ms for every line would keep a thread with 5000 lines busy for 500
        // seconds.
        EXPECT_LT(std::chrono::steady_clock::now() - start,
                  std::chrono::milliseconds(ZorTest::s_nWaitLimitMs))
            << "the loggers never wait for the stuck writer line by line";
        // Read after the loggers have ended and before the writer is released, so the number no
        // longer changes while the queue drains.
        const uint64_t dropped = file.getDroppedLines();
        EXPECT_GT(dropped, 0u);
        g_bHoldWriter = false;
        // A line counts once its ending and line break are in the file, so one that is half
        // written during a read is left out.
        const std::string tail = " " + std::string(80, '=') + "\n";
        const auto completeLines = [&tail](const std::string& text)
        {
            uint64_t complete = 0;
            for (size_t at = text.find(tail); at != std::string::npos; at = text.find(tail, at + 1))
                ++complete;
            return complete;
        };
        // Wait until the writer has drained its queue, so that the next line finds room however
        // slowly the writer thread is scheduled.
        ASSERT_TRUE(
            waitUntil([&] { return completeLines(readFile(logPath())) + dropped == Threads * PerThread; }));
        file.out("after the stall");
        file.close();
        const std::string text = readFile(logPath());
        EXPECT_NE(text.find("lines dropped, the log writer did not keep up"), std::string::npos);
        EXPECT_NE(text.find("after the stall"), std::string::npos);
        // Each line is either in the file or in the count: with 1500 dropped, 18500 must be found.
        EXPECT_EQ(completeLines(text) + dropped, static_cast<uint64_t>(Threads * PerThread));
    }
    // The LogFile has been destroyed with the block above, so its writer no longer calls the hook
    // when it is taken away.
    LogFile::s_pBeforeQueuedWrite = nullptr;
    LogFile::s_nQueueWaitMs = 2000;
}

TEST_F(LogFileTest, AWriterClosedWithTheProcessHandsOverToDirectWriting)
{
    LogFile file;
    file.setFileName(base().c_str());
    file.setMaxFileSize(1 << 30);
    file.setAsyncWriting(1 << 20, 1024);
    ASSERT_TRUE(file.open());
    for (int i = 0; i < 1000; ++i)
        file.out(("before " + std::to_string(i)).c_str());
    // Ends the writer from outside the LogFile, which is not told to stop. The lines that follow
    // must still reach the file, now without a queue.
    ASSERT_TRUE(SyncObject::CleanUp(ZorTest::s_nWaitLimitMs))
        << "the writer ends once it has written its queue";
    for (int i = 0; i < 1000; ++i)
        file.out(("after " + std::to_string(i)).c_str());
    file.close();
    EXPECT_EQ(file.getDroppedLines(), 0u);
    const std::string text = readFile(logPath());
    // Steps of 111 take ten samples from 0 to 999, both ends included. The line break in the
    // search keeps "before 1" from matching "before 10".
    for (int i = 0; i < 1000; i += 111)
    {
        EXPECT_NE(text.find("before " + std::to_string(i) + "\n"), std::string::npos) << i;
        EXPECT_NE(text.find("after " + std::to_string(i) + "\n"), std::string::npos) << i;
    }
    EXPECT_NE(text.find("after 999\n"), std::string::npos);
}

std::atomic<uint64_t> g_nStartingWriterTaken{0};

// The lines given while a new writer thread starts go through its queue: a writer between
// beginning and running is never taken for one that has ended, which would leave the file writing
// directly for good.
TEST_F(LogFileTest, AStartingWriterIsNeverTakenForOneThatEnded)
{
    // The hook runs for queued lines and not for those written directly, so the counter shows
    // which way a line took.
    LogFile::s_pBeforeQueuedWrite = [] { ++g_nStartingWriterTaken; };
    {
        LogFile file;
        file.setFileName(base().c_str());
        file.setMaxFileSize(1 << 30);
        file.setAsyncWriting(1 << 20, 1024);
        ASSERT_TRUE(file.open());
        // Runs on over all rounds, like the hook's counter. A single line written directly leaves
        // the counter short, and the wait below fails.
        uint64_t given = 0;
        // The moment between a writer's beginning and its running is short, so the start is
        // repeated to hit it.
        for (int round = 0; round < 40; ++round)
        {
            // The next line starts a writer of its own; lines go on until it has taken one.
            file.stopAsyncThread();
            const uint64_t before = g_nStartingWriterTaken.load();
            for (int i = 0; i < 100000 && g_nStartingWriterTaken.load() == before; ++i, ++given)
                file.out(("round " + std::to_string(round) + " line " + std::to_string(i)).c_str());
            ASSERT_TRUE(waitUntil([&] { return g_nStartingWriterTaken.load() >= given; }))
                << "round " << round << ": the lines were written directly";
        }
        file.close();
    }
    LogFile::s_pBeforeQueuedWrite = nullptr;
}

TEST_F(LogFileTest, LongUserDataAndBufferChangesWhileWritingAreSafe)
{
    LogFile file;
    file.setFileName(base().c_str());
    file.setMaxFileSize(4096);
    // The user data is much longer than the 1024 bytes allowed for a marker line, so it has to be
    // cut there and not written in full.
    file.SetUserData(std::string(5000, 'u').c_str());
    file.setAsyncWriting(1 << 20, 1024);
    file.setLoggingMode(1);
    file.stopPacking();
    ASSERT_TRUE(file.open());
    std::atomic<bool> done{false};
    std::thread resizer(
        [&]
        {
            // The sizes run 1, 4097, 8193 and so on up to 65537, then from 4097 again, so the
            // buffer both grows and shrinks while lines pass through it.
            for (int size = 1; !done.load(); size = size % 65536 + 4096)
                file.setBufferSize(size);
        });
    for (int i = 0; i < 2000; ++i)
        file.out(("resized " + std::to_string(i)).c_str());
    // Must come before the join, because the resizer loops until it sees the flag.
    done = true;
    resizer.join();
    file.close();
    std::string all = readFile(logPath());
    for (const auto& [name, text] : rotatedFiles(m_Dir.path()))
        all += text;
    size_t markers = 0;
    for (size_t at = all.find("NEW FILE"); at != std::string::npos; at = all.find("NEW FILE", at + 1))
    {
        // For a marker on the first line rfind gives npos, and adding 1 turns that into 0, the
        // start of the text.
        const size_t lineStart = all.rfind('\n', at) + 1;
        const size_t lineEnd = all.find('\n', at);
        EXPECT_LE(lineEnd - lineStart, 1024u);
        EXPECT_NE(all.substr(at, lineEnd - at).find("uuuu"), std::string::npos);
        ++markers;
    }
    // Shows that the loop above had markers to check.
    EXPECT_GT(markers, 0u);
    EXPECT_NE(all.find("resized 1999\n"), std::string::npos);
}

} // namespace
} // namespace Zor
