// The log's files in a folder that a group shares: a member of the group may put a symbolic link
// or a FIFO under any of their names. None is followed or waited on; the refusal is said once, in
// words, and the log is written again once the name is a plain file.

#include <Zor/LogFile.h>
#include <Zor/SharedFolder.h>

#include "LogFileTestHelpers.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace Zor
{
namespace LogFileRefusalTests
{

using Testing::exists;
using Testing::readFile;
using Testing::writeFile;

// What a member puts under the name.
enum class Planted
{
    LinkToFile,    // a link to a file only its owner may read
    LinkToMissing, // a link to a name missing in a folder only its owner may enter
    Fifo           // a FIFO (that this account may open, as root may any)
};

const char* plantedName(Planted In_nPlanted)
{
    switch (In_nPlanted)
    {
    case Planted::LinkToFile:
        return "a link to a private file";
    case Planted::LinkToMissing:
        return "a link to a missing name";
    case Planted::Fifo:
        return "a FIFO";
    }
    return "";
}

int refusalOf(Planted In_nPlanted)
{
    return In_nPlanted == Planted::Fifo ? SharedFolder::NotAFile : ELOOP;
}

// A group no name stands for on this machine (as root), else this process's own.
gid_t sharingGroup()
{
    if (geteuid() != 0)
        return getegid();
    gid_t group = 43100;
    while (getgrgid(group))
        ++group;
    return group;
}

class LogFileRefusal : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_nSavedBackoff = LogFile::s_nReopenBackoffMs;
        // Every line tries the name again: the refusal must still be said only once.
        LogFile::s_nReopenBackoffMs = 0;
        ASSERT_EQ(mkdir(shared().c_str(), 0700), 0);
        ASSERT_EQ(chown(shared().c_str(), static_cast<uid_t>(-1), m_nGroup), 0);
        ASSERT_EQ(chmod(shared().c_str(), 02770), 0);
        ASSERT_EQ(mkdir(privateFolder().c_str(), 0700), 0);
        writeFile(secret(), "only for its owner\n");
        ASSERT_EQ(chmod(secret().c_str(), 0600), 0);
        ASSERT_EQ(stat(secret().c_str(), &m_Secret), 0);
    }
    void TearDown() override { LogFile::s_nReopenBackoffMs = m_nSavedBackoff; }

    std::string shared() const { return m_Dir / "shared"; }
    std::string inShared(const std::string& In_sName) const { return shared() + "/" + In_sName; }
    std::string privateFolder() const { return m_Dir / "private"; }
    std::string secret() const { return privateFolder() + "/secret"; }
    std::string missing() const { return privateFolder() + "/missing"; }

    void plant(const std::string& In_sName, Planted In_nPlanted) const
    {
        const std::string path = inShared(In_sName);
        if (In_nPlanted == Planted::Fifo)
        {
            ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
        }
        else
            ASSERT_EQ(
                symlink((In_nPlanted == Planted::LinkToFile ? secret() : missing()).c_str(), path.c_str()),
                0);
    }

    // Nothing outside the shared folder was written, made or given rights, and what the member
    // put there is still there.
    void expectUntouched(const std::string& In_sName, Planted In_nPlanted) const
    {
        struct stat now = {};
        ASSERT_EQ(stat(secret().c_str(), &now), 0);
        EXPECT_EQ(now.st_uid, m_Secret.st_uid);
        EXPECT_EQ(now.st_gid, m_Secret.st_gid);
        EXPECT_EQ(now.st_mode, m_Secret.st_mode);
        EXPECT_EQ(readFile(secret()), "only for its owner\n");
        EXPECT_FALSE(exists(missing()));
        struct stat planted = {};
        ASSERT_EQ(lstat(inShared(In_sName).c_str(), &planted), 0);
        EXPECT_TRUE(In_nPlanted == Planted::Fifo ? S_ISFIFO(planted.st_mode) : S_ISLNK(planted.st_mode));
    }

    static std::vector<std::string> reports(LogFile& In_File)
    {
        std::vector<std::string> texts;
        for (std::string text; In_File.takeFailureReport(text);)
            texts.push_back(text);
        return texts;
    }

    void expectGroupFile(const std::string& In_sPath) const
    {
        struct stat info = {};
        ASSERT_EQ(lstat(In_sPath.c_str(), &info), 0) << In_sPath;
        EXPECT_TRUE(S_ISREG(info.st_mode)) << In_sPath;
        EXPECT_EQ(info.st_mode & 07777, mode_t(0660)) << In_sPath;
        EXPECT_EQ(info.st_gid, m_nGroup) << In_sPath;
    }

    Testing::TempFolder m_Dir;
    const gid_t m_nGroup = sharingGroup();
    struct stat m_Secret = {};
    uint32_t m_nSavedBackoff = 0;
};

TEST_F(LogFileRefusal, ALinkOrFifoInPlaceOfTheLogOrItsControlFileIsRefusedOnceAndLeftAsItIs)
{
    // Columns: the name planted, the logging mode (0 ring, 1 rotation), whether the log itself
    // is refused (the control file only costs the ring log its position), the words after the
    // refusal.
    const struct
    {
        const char* name;
        int mode;
        bool logRefused;
        const char* then;
    } names[] = {
        {"app.log", 0, true, "; no log file is written until it is a regular file again"},
        {"app.log", 1, true, "; no log file is written until it is a regular file again"},
        {"app.ctrl", 0, false, "; the log goes on without its control file"},
    };
    for (const auto& c : names)
        for (const Planted planted : {Planted::LinkToFile, Planted::LinkToMissing, Planted::Fifo})
        {
            SCOPED_TRACE(std::string(c.name) + " in mode " + std::to_string(c.mode) + ", " +
                         plantedName(planted));
            for (const std::string& name : Testing::listNames(shared()))
                ASSERT_EQ(unlink(inShared(name).c_str()), 0);
            plant(c.name, planted);
            LogFile file;
            file.setFileName(inShared("app").c_str());
            file.setHistoryPath(shared().c_str());
            file.setLoggingMode(c.mode);
            file.stopPacking();
            file.setMaxFileSize(1 << 20);
            EXPECT_EQ(file.open(), !c.logRefused);
            for (int i = 0; i < 20; ++i)
                file.out(("before " + std::to_string(i)).c_str());
            const std::string line =
                SharedFolder::refusal(inShared(c.name), refusalOf(planted), "the data folder");
            EXPECT_EQ(reports(file), std::vector<std::string>{
                                         (c.logRefused ? "LOGGING FAILED: " : "LOGGING: ") + line + c.then});
            expectUntouched(c.name, planted);
            EXPECT_EQ(file.getDroppedLines(), c.logRefused ? 20u : 0u);

            // Gone again: the next line makes the file, the group's as everything in the folder.
            ASSERT_EQ(unlink(inShared(c.name).c_str()), 0);
            ASSERT_TRUE(file.out("after"));
            EXPECT_TRUE(reports(file).empty());
            file.close();
            expectGroupFile(inShared(c.name));
            const std::string log = readFile(inShared("app.log"));
            EXPECT_NE(log.find("after\n"), std::string::npos) << log;
            if (c.logRefused)
            {
                const std::string why =
                    refusalOf(planted) == ELOOP ? "it is a symbolic link" : "it is not a regular file";
                EXPECT_NE(
                    log.find("-- log warning: 20 lines lost, the log file could not be written (" + why),
                    std::string::npos)
                    << log;
            }
            else
            {
                EXPECT_NE(log.find("before 19\n"), std::string::npos) << log;
            }
        }
}

TEST_F(LogFileRefusal, ThePackerNeitherPacksNorWritesThroughALink)
{
    const std::string stamp = "2024-05-17T10-20-30";
    const std::string rotated = "app." + stamp + ".log";
    for (const Planted planted : {Planted::LinkToFile, Planted::LinkToMissing, Planted::Fifo})
    {
        SCOPED_TRACE(plantedName(planted));
        for (const std::string& name : Testing::listNames(shared()))
            ASSERT_EQ(unlink(inShared(name).c_str()), 0);
        LogFile file;
        file.setFileName(inShared("app").c_str());
        file.setHistoryPath(shared().c_str());

        // A rotated file whose archive name is taken: the archive goes to the next free name.
        writeFile(inShared(rotated), "rotated lines\n");
        plant(rotated + ".gz", planted);
        ASSERT_TRUE(file.compressLogfile(rotated));
        expectUntouched(rotated + ".gz", planted);
        EXPECT_EQ(Testing::gunzip(inShared("app." + stamp + "[1].log.gz")), "rotated lines\n");
        expectGroupFile(inShared("app." + stamp + "[1].log.gz"));
        EXPECT_FALSE(exists(inShared(rotated)));

        // A "rotated file" that is none: neither packed nor counted, and left as it is.
        const std::string other = "app.2024-05-17T10-20-31.log";
        plant(other, planted);
        EXPECT_EQ(file.initPacker(), 0);
        EXPECT_FALSE(file.compressLogfile(other));
        expectUntouched(other, planted);
        EXPECT_FALSE(exists(inShared(other + ".gz")));
        for (const std::string& name : Testing::listNames(shared()))
            EXPECT_NE(name[0], '.') << "a temporary left behind: " << name;
    }
}

} // namespace LogFileRefusalTests
} // namespace Zor
