/*
 * Checks that the library's string constants, version record and logging already work for code
 * that runs before main. A global object with init priority 101, the earliest GCC leaves to
 * programs, copies what it sees into its own fields while it is built. The first test compares
 * these copies with fixed values and with the version record stored in the library, and the second
 * goes through a table of constants at normal run time.
 */
#include <Zor/LogModule.h>
#include <Zor/LogObject.h>
#include <Zor/SectionExt.h>
#include <Zor/String.h>
#include <Zor/VersionInfo.h>

#include "ModuleQuery.h"

#include <gtest/gtest.h>
#include <string>

using namespace Zor;

namespace
{

// What the earliest code of the program sees: this object is built before every other object
// of the test program, after the library's own start-up.
struct EarliestUserCode
{
    EarliestUserCode()
    {
        // The text is copied rather than pointed to, so the tests see the state of this moment
        // even if the library's objects change before main.
        defaultCharset = String::s_defaultCharset.c_str();
        defaultIsUtf8 = String::s_defaultCharset == String::Charset_UTF_8;
        resultOk = SectionExt::RC_OK.c_str();
        sequenceNumber = SectionExt::sSequenceNumber.c_str();
        major = s_BastrelVersionInfo.m_nMajor;
        minor = s_BastrelVersionInfo.m_nMinor;
        build = s_BastrelVersionInfo.m_nBuild;
        description = s_BastrelVersionInfo.m_sFileDescription.c_str();
        // A std::string cannot be built from a null pointer, so a missing file name is recorded as
        // empty and fails the path comparison later.
        fileName = s_BastrelVersionInfo.m_pModuleFileName ? s_BastrelVersionInfo.m_pModuleFileName : "";
        loggingOff = LogModule::s_bDisabledAll;
        LogObject* logger = LogObject::getLogObject("EarliestUserCode");
        loggerReady = logger && logger->getName() == String("EarliestUserCode");
        // Pairs with getLogObject above. The name was compared before this, while the logger was
        // certainly still held.
        LogObject::releaseLogObject("EarliestUserCode");
    }
    std::string defaultCharset;
    // The initialisers of the fields run before the constructor body, so they do not overwrite
    // what it stores.
    bool defaultIsUtf8 = false;
    std::string resultOk;
    std::string sequenceNumber;
    uint32_t major = 0, minor = 0, build = 0;
    std::string description;
    std::string fileName;
    bool loggingOff = false;
    bool loggerReady = false;
} s_Earliest __attribute__((init_priority(101)));

TEST(StartupOrderTest, EverythingExistsBeforeTheProgramRuns)
{
    EXPECT_EQ(s_Earliest.defaultCharset, "UTF-8");
    EXPECT_TRUE(s_Earliest.defaultIsUtf8);
    EXPECT_EQ(s_Earliest.resultOk, "RC_OK");
    EXPECT_EQ(s_Earliest.sequenceNumber, "SN");
    EXPECT_TRUE(s_Earliest.loggingOff);
    EXPECT_TRUE(s_Earliest.loggerReady);

    // The entry point ran after the record was built (else the record would show 80.0.0)
    // and filled it from the library's own version record.
    ModuleVersionRecord record;
    ASSERT_TRUE(ModuleQuery::findVersionRecord(ModuleQuery::self(), record));
    EXPECT_EQ(s_Earliest.major, record.major);
    EXPECT_EQ(s_Earliest.minor, record.minor);
    EXPECT_EQ(s_Earliest.build, record.build);
    EXPECT_EQ(s_Earliest.description, "Bastrel base library");
    char path[4096];
    ASSERT_TRUE(ModuleQuery::getFileName(ModuleQuery::self(), path, sizeof path));
    EXPECT_EQ(s_Earliest.fileName, path);
    // A record built with plain 80.0.0 must compare as different, so the library's numbers cannot
    // be just the ones it was constructed with.
    EXPECT_NE(VersionInfo(nullptr, 80, 0, 0, false, String(), String()).compare(s_BastrelVersionInfo), 0);
}

TEST(StartupOrderTest, SectionExtConstants)
{
    struct Case
    {
        // A reference, so the table looks at the library's own objects and makes no copies of
        // them.
        const String& constant;
        const char* text;
    };
    const Case cases[] = {
        {SectionExt::sSequenceNumber, "SN"},
        {SectionExt::sTemplateID, "tmpl"},
        {SectionExt::RC_OK, "RC_OK"},
        {SectionExt::RC_VALUE_NOT_FOUND, "RC_VALUE_NOT_FOUND"},
        {SectionExt::ALARMLOGOFF, "ALARMLOGOFF"},
        {SectionExt::UPDATE_SYSTEM_CONFIG, "UPDATE_SYSTEM_CONFIG"},
        {SectionExt::sCmdID, "CmdID"},
        {SectionExt::sU8, "U8"},
        {SectionExt::sMODULE, "MODULE"},
        {SectionExt::sAnyOf, "anyOf"},
        {SectionExt::sVersionU32R, "versionU32R"},
        {SectionExt::sAPIServer, "QUORMELT"},
        {SectionExt::sDateTime, "datetime"},
        {SectionExt::sIPAddressType, "ipaddress"},
        {SectionExt::sLogLevel, "loglevel"},
        {SectionExt::sSystemSection, "System"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.constant.c_str(), c.text);
    EXPECT_TRUE(String::s_defaultCharset == String::Charset_UTF_8);
}

} // namespace
