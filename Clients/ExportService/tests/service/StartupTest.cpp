// The service's start-up as an administrator meets it: questions that create nothing, a data
// folder that cannot be made, and the shipped texts copied into a new data folder.

#include "FileProbes.h"
#include "ServiceTestSupport.h"

#include <QFileInfo>

#include <sys/stat.h>

using ServiceTest::Machine;
using ServiceTest::Service;
using ZorTest::contentOf;
using ZorTest::modeOf;
using ZorTest::writeFile;

namespace
{

QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// The service program as a package would install it: a copy of the program in <root>/usr/bin
// (outside the build tree), with or without the shipped texts in <root>/usr/share/zor/ferrow.
QString installCopy(const QString& root)
{
    const QString program = root + QStringLiteral("/usr/bin/Zor.Ferrow");
    QDir().mkpath(QFileInfo(program).absolutePath());
    if (!QFile::copy(QStringLiteral(ZOR_FERROW_PROGRAM), program) ||
        !QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return QString();
    return program;
}

TEST(ServiceStartup, QuestionsAndServiceCommandsCreateNothingAndTheVersionIsOnePlainLine)
{
    Machine machine;
    ASSERT_TRUE(QDir(machine.dataFolder()).removeRecursively());
    const QString common = QFileInfo(machine.dataFolder()).absolutePath();
    const struct
    {
        QStringList words;
        const char* firstLine;
        int exitCode;
    } cases[] = {
        {{QStringLiteral("-v")}, "Zor Ferrow 80.05.00", 0},
        {{QStringLiteral("--version")}, "Zor Ferrow 80.05.00", 0},
        {{QStringLiteral("-h")}, "Usage: Zor.Ferrow [OPTION]...", 0},
        {{QStringLiteral("--help")}, "Usage: Zor.Ferrow [OPTION]...", 0},
        {{QStringLiteral("-kb"), QStringLiteral("--version")}, "Zor Ferrow 80.05.00", 0},
        {{QStringLiteral("--bogus")}, "Unknown option '--bogus'", 2},
        {{QStringLiteral("-status")}, "", 4},
    };
    for (const auto& testCase : cases)
    {
        SCOPED_TRACE(testCase.words.join(QLatin1Char(' ')).toStdString());
        Service service(machine);
        // A systemctl that does not exist: the status cannot be asked.
        QProcessEnvironment env = machine.environment();
        env.insert(QStringLiteral("ZOR_SYSTEMCTL"), machine.root() + QStringLiteral("/no-systemctl"));
        service.setEnvironment(env);
        ASSERT_TRUE(service.start(testCase.words));
        ASSERT_TRUE(service.finish()) << service.outputText();
        EXPECT_EQ(service.exitCode(), testCase.exitCode) << service.outputText();
        EXPECT_TRUE(service.output().startsWith(QLatin1String(testCase.firstLine))) << service.outputText();
        // The common folder holds nothing new, the start folder neither.
        EXPECT_EQ(entriesOf(common), QStringList()) << service.outputText();
        EXPECT_EQ(entriesOf(machine.startFolder()), QStringList());
    }

    // The version alone: one line, no log columns, no warning about an installation file.
    Service version(machine);
    ASSERT_TRUE(version.start({QStringLiteral("-v")}));
    ASSERT_TRUE(version.finish());
    EXPECT_EQ(version.output(), QStringLiteral("Zor Ferrow 80.05.00\n"));
}

// A command line the service cannot run as given is named before any log line, and nothing
// runs: no data folder, no settings file, no service command. Run as root without the test's
// variables, "-f" with a missing file once became a second service on the installed data folder.
TEST(ServiceStartup, ACommandLineThatCannotRunIsRefusedBeforeAnythingRuns)
{
    Machine machine;
    ASSERT_TRUE(QDir(machine.dataFolder()).removeRecursively());
    const QString common = QFileInfo(machine.dataFolder()).absolutePath();
    const QString missing = machine.root() + QStringLiteral("/missing.xml");
    const struct
    {
        QStringList words;
        QString output;
    } cases[] = {
        {{QStringLiteral("-f"), missing},
         QStringLiteral("Cannot read the job configuration file %1: No such file or directory\n")
             .arg(missing)},
        {{QStringLiteral("-f"), machine.root()},
         QStringLiteral("Cannot read the job configuration file %1: Is a directory\n").arg(machine.root())},
        {{QStringLiteral("-f")}, QStringLiteral("Option '-f' needs a value\nTry --help.\n")},
        // An empty value would read as the current folder.
        {{QStringLiteral("-f"), QString()}, QStringLiteral("Option '-f' needs a file name\nTry --help.\n")},
        // A service command that does not use the file refuses it as a console start does.
        {{QStringLiteral("-install"), QStringLiteral("-f"), missing},
         QStringLiteral("Cannot read the job configuration file %1: No such file or directory\n")
             .arg(missing)},
        {{QStringLiteral("-f"), QString(), QStringLiteral("-status")},
         QStringLiteral("Option '-f' needs a file name\nTry --help.\n")},
        {{QStringLiteral("-f"), QStringLiteral("-kb")},
         QStringLiteral("Option '-f' needs a value\nTry --help.\n")},
        {{QStringLiteral("-v"), QStringLiteral("extra")},
         QStringLiteral("Unexpected argument 'extra'\nTry --help.\n")},
        {{QStringLiteral("-status"), QStringLiteral("extra")},
         QStringLiteral("Unexpected argument 'extra'\nTry --help.\n")},
        {{QStringLiteral("-install"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")},
         QStringLiteral("Unexpected argument 'c'\nTry --help.\n")},
        {{QStringLiteral("-d"), QStringLiteral("/zor-service-test-nowhere")},
         QStringLiteral("Path '/zor-service-test-nowhere' does not exist\n")},
    };
    for (const auto& testCase : cases)
    {
        SCOPED_TRACE(testCase.words.join(QLatin1Char(' ')).toStdString());
        Service service(machine);
        // A systemctl that records every call: none may come.
        QProcessEnvironment env = machine.environment();
        env.insert(QStringLiteral("ZOR_SYSTEMCTL"),
                   QStringLiteral(ZOR_TEST_DATA_DIR "/service/systemctl-console-service.sh"));
        env.insert(QStringLiteral("FAKE_SYSTEMCTL_LOG"), machine.root() + QStringLiteral("/systemctl.log"));
        service.setEnvironment(env);
        ASSERT_TRUE(service.start(testCase.words));
        ASSERT_TRUE(service.finish()) << service.outputText();
        EXPECT_EQ(service.exitCode(), 2);
        EXPECT_EQ(service.output(), testCase.output);
        EXPECT_EQ(entriesOf(common), QStringList());
        EXPECT_EQ(entriesOf(machine.startFolder()), QStringList());
        EXPECT_FALSE(QFileInfo::exists(machine.root() + QStringLiteral("/systemctl.log")));
    }
}

TEST(ServiceStartup, ADataFolderThatCannotBeMadeIsNamedWithItsCauseAndWhatToDo)
{
    Machine machine;
    // The common folder is a regular file: nothing can be made below it (also for root).
    const QString common = machine.root() + QStringLiteral("/blocker");
    ASSERT_TRUE(writeFile(common, "not a folder"));
    Service service(machine);
    QProcessEnvironment env = machine.environment();
    env.insert(QStringLiteral("ZOR_COMMON_APPDATA"), common);
    service.setEnvironment(env);
    ASSERT_TRUE(service.start());
    ASSERT_TRUE(service.finish()) << service.outputText();
    EXPECT_EQ(service.exitCode(), 1);
    const QString folder = common + QStringLiteral("/ferrow");
    EXPECT_EQ(service.count(QStringLiteral("Cannot create the data folder %1: Not a directory.").arg(folder)),
              1)
        << service.outputText();
    EXPECT_EQ(service.count(QStringLiteral("Create it for the service's account")), 1)
        << service.outputText();
    EXPECT_EQ(service.count(QStringLiteral("or set ZOR_COMMON_APPDATA to a folder")), 1)
        << service.outputText();
    EXPECT_EQ(service.count(QStringLiteral("instance lock")), 0) << service.outputText();
}

class ShippedTexts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_machine.writeInPlace(QStringLiteral("Config.xml"),
                                           ServiceTest::readDataFile(QStringLiteral("Config.xml"))));
    }

    // Starts the program, waits until both jobs run and ends it.
    void runOnce(Service& service)
    {
        ASSERT_TRUE(service.start());
        ASSERT_TRUE(service.waitForLines(QStringLiteral("Start monitoring"), 2)) << service.outputText();
        service.signal(SIGTERM);
        EXPECT_TRUE(service.finish()) << service.outputText();
    }

    Machine m_machine;
};

TEST_F(ShippedTexts, AnInstalledServiceCopiesThemFromItsShareFolderIntoANewDataFolder)
{
    const QString root = m_machine.root() + QStringLiteral("/installed");
    const QString program = installCopy(root);
    ASSERT_FALSE(program.isEmpty());
    const QString share = root + QStringLiteral("/usr/share/zor/ferrow");
    ASSERT_TRUE(writeFile(share + QStringLiteral("/Languages.xml"),
                          ServiceTest::readDataFile(QStringLiteral("Languages.xml"))));
    ASSERT_TRUE(writeFile(share + QStringLiteral("/Global.xml"), "<Global><Metadata/></Global>\n"));

    Service service(m_machine);
    service.setProgram(program);
    runOnce(service);
    for (const char* name : {"Languages.xml", "Global.xml"})
    {
        const QString target = m_machine.dataPath(QLatin1String(name));
        const QString source = share + QLatin1Char('/') + QLatin1String(name);
        EXPECT_EQ(service.count(QStringLiteral("Copied the shipped %1 into the data folder: %2 from %3")
                                    .arg(QLatin1String(name), target, source)),
                  1)
            << service.outputText();
        EXPECT_EQ(contentOf(target), contentOf(source)) << name;
        EXPECT_EQ(modeOf(target), mode_t(0660)) << name;
    }
    EXPECT_EQ(service.count(QStringLiteral("Loaded 3 languages from ")), 1) << service.outputText();
    EXPECT_EQ(service.count(QStringLiteral("Failed to set file security")), 0) << service.outputText();
    EXPECT_EQ(service.count(QStringLiteral("setup config")), 0) << "no setup file is expected here";

    // The next start finds them there.
    Service again(m_machine);
    again.setProgram(program);
    runOnce(again);
    EXPECT_EQ(again.count(QStringLiteral("Copied the shipped")), 0) << again.outputText();
}

TEST_F(ShippedTexts, FromTheBuildTreeTheSourceTreesCopiesAreTaken)
{
    Service service(m_machine);
    runOnce(service);
    const QString source = QStringLiteral(ZOR_SOURCE_DIR "/Clients/Shared/data/Global.xml");
    EXPECT_EQ(service.count(QStringLiteral("Copied the shipped Global.xml into the data folder: %1 from %2")
                                .arg(m_machine.dataPath(QStringLiteral("Global.xml")), source)),
              1)
        << service.outputText();
    EXPECT_EQ(contentOf(m_machine.dataPath(QStringLiteral("Global.xml"))), contentOf(source));
    EXPECT_EQ(service.count(QStringLiteral("Failed to set file security")), 0) << service.outputText();
    // The build tree has no setup file, and none is expected there.
    EXPECT_EQ(service.count(QStringLiteral("Failed to load setup config")), 0) << service.outputText();
}

TEST_F(ShippedTexts, WhereNoneIsShippedTheMissingFileIsNamed)
{
    const QString root = m_machine.root() + QStringLiteral("/bare");
    const QString program = installCopy(root);
    ASSERT_FALSE(program.isEmpty());

    Service service(m_machine);
    service.setProgram(program);
    runOnce(service);
    for (const char* name : {"Languages.xml", "Global.xml"})
    {
        EXPECT_EQ(
            service.count(QStringLiteral("The data folder has no %1 (%2) and no shipped copy was found in %3")
                              .arg(QLatin1String(name), m_machine.dataPath(QLatin1String(name)),
                                   root + QStringLiteral("/usr/share/zor/ferrow"))),
            1)
            << service.outputText();
        EXPECT_FALSE(QFileInfo::exists(m_machine.dataPath(QLatin1String(name)))) << name;
    }
    EXPECT_EQ(service.count(QStringLiteral("Failed to read language file '%1'")
                                .arg(m_machine.dataPath(QStringLiteral("Languages.xml")))),
              1)
        << service.outputText();
}

} // namespace
