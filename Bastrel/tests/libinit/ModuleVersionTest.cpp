/*
 * Compares the version record that ModuleQuery finds in a loaded module with what readelf prints
 * for the same file, so that two independent readers must agree. A module is named by an address
 * inside it: ModuleQuery turns the address into a handle, and the handle leads to the file path
 * and the record. The second test covers modules without a record and an address that lies in no
 * module.
 */
#include <Zor/Sonvra.h>

#include "ModuleQuery.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

using namespace Zor;

namespace
{

// The major, minor and build numbers readelf finds in the module's "Zor" note.
std::string readelfVersion(const std::string& In_sPath)
{
    const std::string command = "readelf -n '" + In_sPath + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return "";
    std::string text;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        text.append(chunk, got);
    pclose(pipe);
    const size_t at = text.find("0x5a4f5201");
    // The search starts at the note's type number, so the data of notes printed before it is
    // passed over. Without that number both positions are npos and the result is empty.
    const size_t data = text.find("description data: ", at);
    if (at == std::string::npos || data == std::string::npos)
        return "";
    // Three words of four bytes each. %n tells how many characters sscanf used, which moves p on
    // to the next byte.
    unsigned bytes[12];
    const char* p = text.c_str() + data + strlen("description data: ");
    for (unsigned& byte : bytes)
    {
        int used = 0;
        if (sscanf(p, "%x%n", &byte, &used) != 1)
            return "";
        p += used;
    }
    // The lowest byte comes first: 50 00 00 00 gives 0x50, which is 80.
    auto word = [&](int i) { return bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 | bytes[i + 3] << 24; };
    return std::to_string(word(0)) + "." + std::to_string(word(4)) + "." + std::to_string(word(8));
}

TEST(ModuleVersionTest, EachModuleCarriesItsOwnRecord)
{
    struct Case
    {
        const void* address;
        const char* fileName;
        const char* description;
    };
    const Case cases[] = {
        // The loader's answer is the definition inside the library, never a copy in the program.
        {dlsym(RTLD_DEFAULT, "getVersionNumber"), "libSonvra.so", "Sonvra audio and character-set library"},
        {ModuleQuery::self(), "libBastrel.so", "Bastrel base library"},
    };
    for (const Case& c : cases)
    {
        const ModuleHandle module = ModuleQuery::ofAddress(c.address);
        ASSERT_NE(module, nullptr);
        char path[PATH_MAX];
        ASSERT_TRUE(ModuleQuery::getFileName(module, path, sizeof path));
        EXPECT_NE(strstr(path, c.fileName), nullptr) << path;
        EXPECT_EQ(path[0], '/');

        ModuleVersionRecord record;
        ASSERT_TRUE(ModuleQuery::findVersionRecord(module, record)) << path;
        EXPECT_STREQ(record.productName, "Zor Ferrow");
        EXPECT_STREQ(record.fileDescription, c.description);
        const std::string numbers = std::to_string(record.major) + "." + std::to_string(record.minor) + "." +
                                    std::to_string(record.build);
        // The numbers are read from the file at the path ModuleQuery gave, so a wrong path fails
        // here too.
        EXPECT_EQ(numbers, readelfVersion(path)) << path;
    }
    // Sonvra's record and its exported numbers agree.
    ModuleVersionRecord sonvra;
    ASSERT_TRUE(ModuleQuery::findVersionRecord(
        ModuleQuery::ofAddress(dlsym(RTLD_DEFAULT, "getVersionNumber")), sonvra));
    EXPECT_EQ(sonvra.major, s_SonvraVersionHigh);
    EXPECT_EQ(sonvra.minor, s_SonvraVersionLow);
    EXPECT_EQ(sonvra.build, s_SonvraVersionBuild);
    EXPECT_EQ(getVersionNumber(), 0x500000u);
}

TEST(ModuleVersionTest, ModulesWithoutRecord)
{
    ModuleVersionRecord record;
    // A marker: a failed lookup must leave the caller's record as it was, which the check for 99
    // confirms after three failures.
    record.major = 99;
    // The C library and this test program carry no record.
    EXPECT_FALSE(ModuleQuery::findVersionRecord(
        ModuleQuery::ofAddress(reinterpret_cast<const void*>(&printf)), record));
    EXPECT_FALSE(ModuleQuery::findVersionRecord(ModuleQuery::program(), record));
    EXPECT_FALSE(ModuleQuery::findVersionRecord(nullptr, record));
    EXPECT_EQ(record.major, 99u);

    char path[PATH_MAX];
    ASSERT_TRUE(ModuleQuery::getFileName(ModuleQuery::program(), path, sizeof path));
    char self[PATH_MAX];
    ASSERT_NE(realpath("/proc/self/exe", self), nullptr);
    EXPECT_STREQ(path, self);
    // A small buffer gets a cut, terminated name.
    char small[5];
    // Five bytes hold four characters and the terminator, and a cut name still counts as success.
    ASSERT_TRUE(ModuleQuery::getFileName(ModuleQuery::program(), small, sizeof small));
    EXPECT_EQ(strlen(small), 4u);
    // A variable on the stack lies in no loaded module, so its address gives no handle.
    int local = 0;
    EXPECT_EQ(ModuleQuery::ofAddress(&local), nullptr);
}

} // namespace
