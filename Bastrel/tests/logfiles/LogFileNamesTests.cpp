/*
 * Checks the text form of a rotation time, the test that tells rotated log names from others, and
 * a rename that refuses to overwrite. The first two work on fixed strings; the last uses real
 * files in a temporary folder.
 */
#include "FileRename.h"
#include "logging/LogFileNames.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace Zor
{
namespace
{

// The 123 milliseconds are cut off, not rounded, and hyphens stand where a time normally has
// colons.
TEST(LogFileNames, TimeStampIsTheUtcTimeWithFourDigitYear)
{
    // 2024-05-17 10:20:30.123 UTC in milliseconds since 1601 (python3: (datetime(2024,5,17,10,20,30)
    // - datetime(1601,1,1)).total_seconds() * 1000).
    EXPECT_EQ(LogFileNames::timeStamp(13360414830123ULL), "2024-05-17T10-20-30");
}

TEST(LogFileNames, OnlyRealRotatedNamesMatch)
{
    struct Case
    {
        const char* pName;
        // An empty base leaves the base open: both the app and the other file then match.
        const char* pBase;
        const char* pExtension;
        bool bMatch;
    };
    const Case cases[] = {
        {"app.2024-05-17T10-20-30.log", "app", ".log", true},
        {"app.2024-05-17T10-20-30[1].log", "app", ".log", true},
        {"app.2024-05-17T10-20-30[1][2].log.gz", "app", ".log.gz", true},
        {"app.2024-05-17T10-20-30.log.gz", "", ".log.gz", true},
        {"other.2024-05-17T10-20-30.log.gz", "app", ".log.gz", false},
        {"other.2024-05-17T10-20-30.log.gz", "", ".log.gz", true},
        {"app.log", "app", ".log", false},
        {"app.crash-2024-05-17T10-20-30.log", "app", ".log", false},
        {"app.crashreport.2024-05-17T10-20-30.log", "app", ".log", false},
        {"app.2024-05-17T10-20-30.log.txt", "app", ".log", false},
        {"app.2024-05-17T10-20-30[x].log", "app", ".log", false},
        {"app.2024-05-17 10-20-30.log", "app", ".log", false},
        {"app.2024-05-17T10-20-30.log", "app", ".log.gz", false},
        {".app.2024-05-17T10-20-30.log.gz.Xa1b2c", "", ".log.gz", false},
        {"app2024-05-17T10-20-30.log", "app", ".log", false},
    };
    // EXPECT lets the remaining rows run after a mismatch, so the message has to identify the row.
    for (const Case& test : cases)
        EXPECT_EQ(LogFileNames::isRotatedName(test.pName, test.pBase, test.pExtension), test.bMatch)
            << test.pName << " base '" << test.pBase << "' " << test.pExtension;
}

TEST(LogFileNames, RenameNeverReplacesAnExistingFile)
{
    // Must be a writable array, since mkdtemp replaces the six X characters in place.
    char folder[] = "/tmp/zor-rename-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string from = std::string(folder) + "/from";
    const std::string to = std::string(folder) + "/to";
    // The temporary stream closes at the semicolon, so the text is in the file before the rename.
    std::ofstream(from) << "new";
    std::ofstream(to) << "old";
    // The error number is the return value itself; 0 means success.
    EXPECT_EQ(Platform::FileRename::renameNoReplace(from.c_str(), to.c_str()), EEXIST);
    std::string text;
    std::getline(std::ifstream(to), text);
    EXPECT_EQ(text, "old");
    // With the target gone, the same call must now succeed.
    unlink(to.c_str());
    EXPECT_EQ(Platform::FileRename::renameNoReplace(from.c_str(), to.c_str()), 0);
    std::getline(std::ifstream(to), text);
    EXPECT_EQ(text, "new");
    unlink(to.c_str());
    // rmdir needs an empty folder: the rename moved "from" away and "to" was just unlinked.
    rmdir(folder);
}

} // namespace
} // namespace Zor
