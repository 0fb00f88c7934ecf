/*
 * Checks the version record: how its three numbers are packed and ordered, that each copy owns its
 * file name, and what filling it from a module changes. A module without a version record leaves
 * numbers and names alone but still supplies the file name.
 */
#include <Zor/VersionInfo.h>

#include <dlfcn.h>
#include <gtest/gtest.h>

using namespace Zor;

namespace
{

VersionInfo version(uint32_t In_nMajor, uint32_t In_nMinor, uint32_t In_nBuild)
{
    return VersionInfo(nullptr, In_nMajor, In_nMinor, In_nBuild, false, String(), String());
}

TEST(VersionInfoTest, PackedNumbersAndOrder)
{
    EXPECT_EQ(version(80, 0, 0).getVersion(), 0x500000u);
    // The decimal form is major * 10000 + minor * 100 + build, so 80.5.0 gives 800500.
    EXPECT_EQ(version(80, 0, 0).getVersionR(), 800000u);
    EXPECT_EQ(version(80, 5, 0).getVersionR(), 800500u);
    // Each number is cut to its field: the major keeps 16 bits (2345), the minor 8 (FF) and the
    // build 8 (AB).
    EXPECT_EQ(version(0x12345, 0x1FF, 0x2AB).getVersion(), 0x2345FFABu);
    struct Case
    {
        VersionInfo left;
        VersionInfo right;
        int result;
    };
    // The major number decides first, so 79.99.99 is below 80.0.0. The 0x80000000 case needs an
    // unsigned comparison; as a signed value it would be negative and come out lower.
    const Case cases[] = {
        {version(80, 5, 0), version(80, 0, 9), 1},         {version(80, 0, 9), version(80, 5, 0), -1},
        {version(80, 5, 0), version(80, 5, 0), 0},         {version(79, 99, 99), version(80, 0, 0), -1},
        {version(0x80000000u, 0, 0), version(1, 0, 0), 1}, {version(1, 1, 2), version(1, 1, 1), 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.left.compare(c.right), c.result);
    const VersionInfo empty;
    EXPECT_EQ(empty.getVersion(), 0u);
    EXPECT_EQ(empty.m_pModuleFileName, nullptr);
}

TEST(VersionInfoTest, CopiesOwnTheirFileName)
{
    VersionInfo first = version(1, 2, 3);
    first.updateFromResource(VersionInfo::programModule());
    ASSERT_NE(first.m_pModuleFileName, nullptr);
    {
        VersionInfo copy(first);
        VersionInfo assigned;
        assigned = first;
        EXPECT_NE(copy.m_pModuleFileName, first.m_pModuleFileName);
        EXPECT_NE(assigned.m_pModuleFileName, first.m_pModuleFileName);
        EXPECT_STREQ(copy.m_pModuleFileName, first.m_pModuleFileName);
        EXPECT_STREQ(assigned.m_pModuleFileName, first.m_pModuleFileName);
        // Assigning a record to itself must not free the name before it is copied.
        assigned = assigned;
        EXPECT_STREQ(assigned.m_pModuleFileName, first.m_pModuleFileName);
    }
    // The copies are gone by now; had they shared the name, it would have been freed with them.
    EXPECT_NE(first.m_pModuleFileName[0], '\0');
}

TEST(VersionInfoTest, ModulesWithoutRecordKeepTheNumbers)
{
    Dl_info info;
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&dlsym), &info), 0);
    VersionInfo record(nullptr, 7, 8, 9, false, String("name"), String("description"));
    EXPECT_FALSE(record.updateFromResource(info.dli_fbase));
    EXPECT_FALSE(record.updateFromResource(VersionInfo::programModule()));
    EXPECT_EQ(record.getVersionR(), 70809u);
    EXPECT_STREQ(record.m_sProductName.c_str(), "name");

    // The record of the current program: registered while it lives.
    {
        VersionInfo program(VersionInfo::programModule(), 80, 5, 0, true, String("Zor Ferrow"),
                            String("service"));
        EXPECT_EQ(VersionInfo::s_pCurrentExeVersion, &program);
        EXPECT_EQ(program.getVersionR(), 800500u);
        ASSERT_NE(program.m_pModuleFileName, nullptr);
    }
    EXPECT_EQ(VersionInfo::s_pCurrentExeVersion, nullptr);
}

} // namespace
