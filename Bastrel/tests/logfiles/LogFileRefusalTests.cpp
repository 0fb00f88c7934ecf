// The log's files in a folder that a group shares: a member of the group may put a symbolic link
// or a FIFO under any of their names. None is followed or waited on; the refusal is said once, in
// words, and the log is written again once the name is a plain file.

#include <Zor/LogFile.h>
#include <Zor/SharedFolder.h>

#include "FreeIds.h"
#include "LogFileTestHelpers.h"
#include "PlantedNames.h"

#include <gtest/gtest.h>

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
using ZorTest::Planted;
using ZorTest::plantedName;

int refusalOf(Planted In_nPlanted)
{
    return In_nPlanted == Planted::Fifo ? SharedFolder::NotAFile : ELOOP;
}

// A group no name stands for on this machine (as root), else this process's own.
gid_t sharingGroup()
{
    return geteuid() == 0 ? ZorTest::freeGroupId(43100) : getegid();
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
        ASSERT_TRUE(m_Planted.isValid());
    }
    void TearDown() override { LogFile::s_nReopenBackoffMs = m_nSavedBackoff; }

    std::string shared() const { return m_Dir / "shared"; }
    std::string inShared(const std::string& In_sName) const { return shared() + "/" + In_sName; }

    // A FIFO this account may open for writing, as root may any: its kind is what refuses it.
    void plant(const std::string& In_sName, Planted In_nPlanted) const
    {
        ASSERT_TRUE(m_Planted.plant(inShared(In_sName), In_nPlanted, 0644)) << In_sName;
    }
    void expectUntouched(const std::string& In_sName, Planted In_nPlanted) const
    {
        EXPECT_EQ(m_Planted.changes(inShared(In_sName), In_nPlanted), "");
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
    ZorTest::PlantedNames m_Planted{m_Dir / "private"};
    const gid_t m_nGroup = sharingGroup();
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
