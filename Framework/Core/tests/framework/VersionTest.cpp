/*
 * Checks version numbers from text form to registry. The first two tests run VersionInfo's
 * formatter and parser over tables, the next two read what Application has recorded for libraries
 * and for the program itself, and the last builds a second application object. The library map and
 * the application record are static and outlive each test's TestApplication, so a test that
 * changes them has to put them back before it ends.
 */
#include "TestApplication.h"

#include <Zor/Sonvra.h>
#include <Zor/VersionInfo.h>
#include <Zor/Vyr/MultipleApplicationException.h>

#include <gtest/gtest.h>

namespace
{

using Zor::Vyr::Application;
using Zor::Vyr::VersionInfo;
using Zor::Vyr::VersionType;

TEST(Version, TextTable)
{
    struct Case
    {
        VersionType version;
        const char* text;
    };
    // The first number is padded to two places with a space, the other two with zeros: {8, 5, 0}
    // gives " 8.05.00". Two is a minimum width, so 100 and 123 are printed in full. 4294967295 is
    // the largest 32-bit unsigned value and must not turn negative.
    const Case cases[] = {
        {{80, 5, 0}, "80.05.00"},
        {{8, 5, 0}, " 8.05.00"},
        {{100, 123, 4}, "100.123.04"},
        {{0, 0, 0}, " 0.00.00"},
        {{4294967295u, 0, 9}, "4294967295.00.09"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(VersionInfo::toString(c.version), QLatin1String(c.text));
        EXPECT_EQ(VersionInfo::toString(c.version.high, c.version.low, c.version.build),
                  QLatin1String(c.text));
        // The text reads back as the same version.
        EXPECT_EQ(VersionInfo::fromString(QLatin1String(c.text)), c.version) << c.text;
    }
}

TEST(Version, FromStringTable)
{
    struct Case
    {
        const char* text;
        VersionType version;
    };
    // A part that is not a plain decimal number counts as 0 and still keeps its place: "8.x.1.7"
    // gives 8, 0, 1, with the fourth part ignored. Missing parts are 0 as well.
    const Case cases[] = {
        {"8.5", {8, 5, 0}},    {"8.x.1.7", {8, 0, 1}},   {"8", {8, 0, 0}},
        {"", {0, 0, 0}},       {"..3", {0, 0, 3}},       {"1.2.3.4.5", {1, 2, 3}},
        {"-1.2.3", {0, 2, 3}}, {"80.05.00", {80, 5, 0}}, {"0x10.1.1", {0, 1, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VersionInfo::fromString(QLatin1String(c.text)), c.version) << c.text;
}

TEST(Version, LibrariesRegisteredAtLoad)
{
    TestApplication app;
    EXPECT_EQ(app.dllVersionString(QStringLiteral("Zor Core")), QLatin1String("80.00.00"));
    EXPECT_EQ(app.dllVersion(QStringLiteral("Zor Sonvra")),
              VersionType(s_SonvraVersionHigh, s_SonvraVersionLow, s_SonvraVersionBuild));
    EXPECT_EQ(app.dllVersion(QStringLiteral("Zor Bastrel")),
              VersionType(Zor::s_BastrelVersionInfo.m_nMajor, Zor::s_BastrelVersionInfo.m_nMinor,
                          Zor::s_BastrelVersionInfo.m_nBuild));
    // The base library's record was read from its module when it loaded.
    EXPECT_NE(Zor::s_BastrelVersionInfo.m_pModuleFileName, nullptr);
    // The exact count holds only while no other test leaves an entry behind in the static map.
    EXPECT_EQ(Application::s_DLLVersions.size(), 3);
    // An unknown name reads as version zero instead of failing.
    EXPECT_EQ(app.dllVersionString(QStringLiteral("no such library")), QLatin1String(" 0.00.00"));
    EXPECT_EQ(Application::s_DLLVersions.value(QStringLiteral("Zor Core")).name, QLatin1String("Zor Core"));
}

TEST(Version, ApplicationRegistration)
{
    // The record is static, so it is saved here and written back at the end for tests that run
    // later.
    const Zor::Vyr::VersionInfo saved = Application::s_AppVersion;
    TestApplication app;
    Application::s_AppVersion = VersionInfo();
    EXPECT_EQ(app.moduleVersionString(), QLatin1String(" 0.00.00"));
    EXPECT_TRUE(app.serviceName().isEmpty());

    Application::registerAppVersion(QStringLiteral("Zor Ferrow"), 80, 5, 0, QStringLiteral("Zor Ferrow"),
                                    QStringLiteral("Zor Ferrow"), QString());
    EXPECT_EQ(app.moduleVersion(), VersionType(80, 5, 0));
    EXPECT_EQ(app.moduleVersionString(), QLatin1String("80.05.00"));
    EXPECT_EQ(app.serviceName(), QLatin1String("Zor Ferrow"));
    EXPECT_EQ(app.serviceDescription(), QLatin1String("Zor Ferrow"));
    EXPECT_TRUE(app.serviceDependencies().isEmpty());

    // A second registration replaces the whole first one.
    Application::registerAppVersion(QStringLiteral("Other"), VersionType(1, 2, 3), QString(), QString(),
                                    QStringLiteral("dep"));
    EXPECT_EQ(Application::s_AppVersion.name, QLatin1String("Other"));
    EXPECT_TRUE(app.serviceName().isEmpty());
    EXPECT_EQ(app.serviceDependencies(), QLatin1String("dep"));

    // Registering a name again overwrites its entry, so 2.3.4 is read back and not 1.0.0.
    Application::registerDLLVersion(QStringLiteral("Twice"), 1, 0, 0);
    Application::registerDLLVersion(QStringLiteral("Twice"), VersionType(2, 3, 4));
    EXPECT_EQ(app.dllVersionString(QStringLiteral("Twice")), QLatin1String(" 2.03.04"));
    // Left in the map, this entry would break the count in LibrariesRegisteredAtLoad when that
    // test runs afterwards, as with shuffled or repeated runs.
    Application::s_DLLVersions.remove(QStringLiteral("Twice"));
    Application::s_AppVersion = saved;
}

TEST(Application, SecondInstanceThrowsFromTheLibrary)
{
    TestApplication first;
    try
    {
        TestApplication second;
        FAIL() << "a second application object was built";
    }
    catch (const Zor::Vyr::ZorException& e)
    {
        EXPECT_STREQ(e.what(), "Only one instance of Application allowed");
        EXPECT_NE(dynamic_cast<const Zor::Vyr::MultipleApplicationException*>(&e), nullptr);
    }
    // The failed construction must leave the registered instance pointing at the first object.
    EXPECT_EQ(Application::instance(), &first);
}

} // namespace
