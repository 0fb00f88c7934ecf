/*
 * Checks how the setup configuration is found, read and applied. The folder in ZOR_CONFIG_DIR
 * holds zor.conf, whose Common/UpdaterConfigPath names the folder of setup.xml; SetupConfigData
 * reads that file when constructed, initAfterLogCreation() then reports the outcome and sets the
 * address families, and Application::initDataPaths() settles the data folder. The updater path,
 * the setup object and the allowed address types are shared by the whole process, so the fixture
 * resets or restores them around every test, and a test that changes a source midway calls
 * forgetSetup() to have it read again.
 */
#include "LogLineCapture.h"
#include "TestApplication.h"

#include <Zor/SocketAddress.h>
#include <Zor/Vyr/SetupConfigData.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

using Zor::SocketAddress;
using Zor::Vyr::Application;
using Zor::Vyr::SetupConfigData;

// A machine configuration naming an updater folder, both in a temporary folder.
class SetupTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_savedConfigDir = qgetenv("ZOR_CONFIG_DIR");
        // A static that initAfterLogCreation() overwrites; it is kept here so that a test's
        // address families do not leak into later ones.
        m_savedAllowed = SocketAddress::s_AllowedTypes;
        m_updater = m_dir.filePath(QStringLiteral("Updater/config"));
        QDir().mkpath(m_updater);
        qputenv("ZOR_CONFIG_DIR", m_dir.path().toLocal8Bit());
        writeMachineConfig(m_updater);
        // An earlier test in the same process may have left a path or setup object behind, which
        // would hide the files just written.
        forgetSetup();
    }
    void TearDown() override
    {
        // The remembered path points into the temporary folder, which goes away with the fixture,
        // so it must not outlive the test.
        forgetSetup();
        // A null array means the variable was not set at all; it is then removed again instead of
        // being set to an empty value.
        if (m_savedConfigDir.isNull())
            qunsetenv("ZOR_CONFIG_DIR");
        else
            qputenv("ZOR_CONFIG_DIR", m_savedConfigDir);
        SocketAddress::s_AllowedTypes = m_savedAllowed;
    }

    // Drops both remembered results, the setup object and the updater path. Clearing just one
    // would let the next lookup mix old and new configuration.
    static void forgetSetup()
    {
        Application::releaseSetupConfig();
        Application::s_UpdaterConfigPath.clear();
    }
    void writeMachineConfig(const QString& updaterPath) const
    {
        QSettings conf(m_dir.filePath(QStringLiteral("zor.conf")), QSettings::IniFormat);
        // The slash puts the key into the [Common] section of the INI file. An empty updaterPath
        // leaves the key present without a value, which is a different case from a missing file.
        conf.setValue(QStringLiteral("Common/UpdaterConfigPath"), updaterPath);
        // Written out at once, because the code under test opens the file by itself.
        conf.sync();
    }
    // Replaces setup.xml with the given text inside Setup/Settings. The text goes in unescaped, so
    // a test can pass nested elements or comments as well as plain values. A failed ASSERT leaves
    // only this helper, and the calling test goes on.
    void writeSetup(const QByteArray& settingsXml) const
    {
        QFile file(QDir(m_updater).filePath(QStringLiteral("setup.xml")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Setup>\n  <Settings>\n" + settingsXml +
                   "\n  </Settings>\n</Setup>\n");
    }
    // Built from m_updater and not by asking Application, so the path can serve as an independent
    // expected value.
    QString setupPath() const { return QDir(m_updater).filePath(QStringLiteral("setup.xml")); }

    QTemporaryDir m_dir;
    QString m_updater;
    // Null when ZOR_CONFIG_DIR was not set before the test.
    QByteArray m_savedConfigDir;
    SocketAddress::AllowedTypes m_savedAllowed;
};

TEST_F(SetupTest, UpdaterPathFromMachineConfiguration)
{
    EXPECT_EQ(Application::updaterConfigPath(), m_updater);
    EXPECT_EQ(Application::updaterConfigPath(QStringLiteral("setup.xml")), setupPath());
    // Found once, it stays for the process.
    writeMachineConfig(QStringLiteral("/elsewhere"));
    EXPECT_EQ(Application::updaterConfigPath(), m_updater);

    // Without the value: two folders above the program folder.
    forgetSetup();
    QFile::remove(m_dir.filePath(QStringLiteral("zor.conf")));
    // For a program in /x/a/b the two steps up give /x, so the expected folder is
    // /x/Updater/config. cleanPath() removes the ".." parts, and the result must match without
    // them.
    const QString expected =
        QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../../Updater/config"));
    EXPECT_EQ(Application::updaterConfigPath(), expected);

    // A value that is present but empty: the current folder, read again every time.
    forgetSetup();
    writeMachineConfig(QString());
    EXPECT_EQ(Application::updaterConfigPath(), QString());
    // An empty result is not remembered. That is why the value written next is found without a
    // call to forgetSetup() in between.
    EXPECT_TRUE(Application::s_UpdaterConfigPath.isEmpty());
    writeMachineConfig(m_updater);
    EXPECT_EQ(Application::updaterConfigPath(), m_updater);
}

TEST_F(SetupTest, AMissingSetupFileIsWarnedAboutOnlyWhereOneIsExpected)
{
    // No folder in the machine configuration: the default place, where this build tree has none.
    forgetSetup();
    QFile::remove(m_dir.filePath(QStringLiteral("zor.conf")));
    // A precondition of the silent case below: with a setup.xml at the default place the test
    // would prove nothing.
    ASSERT_FALSE(QFileInfo::exists(Application::updaterConfigPath(QStringLiteral("setup.xml"))));
    {
        LogCapture log;
        SetupConfigData setup;
        setup.initAfterLogCreation();
        EXPECT_FALSE(setup.setupXmlFound());
        EXPECT_TRUE(log.linesWith(QStringLiteral("Failed to load setup config")).isEmpty());
    }

    // A folder named by the machine configuration without the file: warned when read and again
    // once logging runs.
    forgetSetup();
    // The folder exists since SetUp(), but no test step has written a setup.xml into it.
    writeMachineConfig(m_updater);
    // The capture has to start before the setup object is constructed, or the first of the two
    // warnings would be missed.
    LogCapture log;
    SetupConfigData setup;
    setup.initAfterLogCreation();
    EXPECT_EQ(log.linesWith(QStringLiteral("Failed to load setup config at ") + setupPath()).size(), 2);
}

TEST_F(SetupTest, ValuesAreReadTrimmedAndMissingOnesEmpty)
{
    // The bytes c3 a4 are the UTF-8 form of U+00E4, in line with the encoding declared by
    // writeSetup(). The elements drivedir and zordata are left out on purpose for the checks of
    // missing values.
    writeSetup("    <datadir> /data/dir </datadir>\n"
               "    <logdir>/log/\xc3\xa4</logdir>\n"
               "    <HostList>a;;b</HostList>\n"
               "    <zorNativeDisabledCipherSuites>RC4</zorNativeDisabledCipherSuites>\n"
               "    <installdir></installdir>");
    LogCapture log;
    const SetupConfigData* setup = Application::setupConfig();
    // Both calls return the same object, so the pointer stays usable until the setup is released.
    EXPECT_EQ(Application::setupConfig(), setup);
    EXPECT_TRUE(setup->setupXmlFound());
    EXPECT_EQ(setup->dataDirPath(), QLatin1String("/data/dir"));
    EXPECT_EQ(setup->logDirPath(), QStringLiteral("/log/\u00e4"));
    // Splitting at ";" keeps empty parts: "a;;b" gives three entries with an empty one in the
    // middle.
    EXPECT_EQ(setup->listedHosts(), (QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")}));
    EXPECT_EQ(setup->cipherFilter(), QLatin1String("RC4"));
    EXPECT_TRUE(setup->installDirPath().isEmpty());
    EXPECT_TRUE(setup->driveDirPath().isEmpty());
    EXPECT_TRUE(setup->zorDataPath().isEmpty());
    // One line for two calls of setupConfig(): the file is loaded only the first time.
    EXPECT_EQ(log.linesWith(QStringLiteral("Loaded setup config from ") + setupPath()).size(), 1);
}

TEST_F(SetupTest, MalformedSetupFilesGiveEmptyValuesAndWarnings)
{
    // A value holding a nested element, or more than one node, reads as empty; the rest is read.
    writeSetup("<datadir>/a<sub>b</sub></datadir><logdir><x/></logdir><drivedir>/drive</drivedir>"
               "<dbtype><!-- note -->sql</dbtype>");
    {
        LogCapture log;
        const SetupConfigData setup;
        EXPECT_TRUE(setup.setupXmlFound());
        EXPECT_TRUE(setup.dataDirPath().isEmpty());
        EXPECT_TRUE(setup.logDirPath().isEmpty());
        EXPECT_TRUE(setup.databaseType().isEmpty());
        EXPECT_EQ(setup.driveDirPath(), QLatin1String("/drive"));
        // One warning each for datadir, which mixes text and an element, logdir, which holds only
        // an element, and dbtype, where the comment before "sql" counts as a second node.
        EXPECT_EQ(log.linesWith(QStringLiteral("in setup config, taken as empty")).size(), 3);
    }
    // A truncated file is no setup file.
    QFile file(setupPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The text breaks off inside the closing tag, after the value "/a" is complete. The value must
    // still read as empty, so nothing from a partly parsed file is kept.
    file.write("<?xml version=\"1.0\"?>\n<Setup><Settings><datadir>/a</da");
    // Closing writes the buffered text to disk before the setup object reads it.
    file.close();
    {
        LogCapture log;
        const SetupConfigData setup;
        EXPECT_FALSE(setup.setupXmlFound());
        EXPECT_TRUE(setup.dataDirPath().isEmpty());
        EXPECT_EQ(log.linesWith(QStringLiteral("Failed to load setup config at ") + setupPath()).size(), 1);
    }
}

TEST_F(SetupTest, AllowedProtocolsTable)
{
    struct Case
    {
        const char* element; // null: no element at all
        SocketAddress::AllowedTypes allowed;
        const char* localAddress;
        // The complete log output expected from initAfterLogCreation(), not a selection; the total
        // is compared as well.
        QStringList lines;
    };
    // Entries match without regard to case, surrounding blanks or repeats. An invalid entry
    // replaces what was gathered so far with IPv4, and later entries add to that: "IPV6, Tcp6"
    // goes from IPv6 to IPv4 only, while "Tcp6,IPV6" goes from IPv4 to both. With both families
    // allowed, the preferred local address is the IPv4 one.
    const Case cases[] = {
        {"ipv6, IPv4", SocketAddress::AllowBoth, "127.0.0.1", {QStringLiteral("Allow IPv4 and IPv6")}},
        {"IPV6", SocketAddress::AllowIPv6, "::1", {QStringLiteral("Allow IPv6 only")}},
        {"IPV4", SocketAddress::AllowIPv4, "127.0.0.1", {QStringLiteral("Allow IPv4 only")}},
        {"\tIPv4 \t,ipv4", SocketAddress::AllowIPv4, "127.0.0.1", {QStringLiteral("Allow IPv4 only")}},
        {"IPV6, Tcp6",
         SocketAddress::AllowIPv4,
         "127.0.0.1",
         {QStringLiteral("Invalid entry in allowed_protocols, fallback to IPv4 only :Tcp6"),
          QStringLiteral("Allow IPv4 only")}},
        {"Tcp6,IPV6",
         SocketAddress::AllowBoth,
         "127.0.0.1",
         {QStringLiteral("Invalid entry in allowed_protocols, fallback to IPv4 only :Tcp6"),
          QStringLiteral("Allow IPv4 and IPv6")}},
        {"", SocketAddress::AllowIPv6, "::1", {QStringLiteral("Allow IPv6 only")}},
        {nullptr,
         SocketAddress::AllowIPv4,
         "",
         {QStringLiteral("Missing allowed_protocols, fallback to IPv4 only")}},
        // A list that is no plain text is reported and treated as missing.
        {"<v>IPV6</v>",
         SocketAddress::AllowIPv4,
         "",
         {QStringLiteral("Invalid value of allowed_protocols in setup config, taken as empty"),
          QStringLiteral("Missing allowed_protocols, fallback to IPv4 only")}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.element ? c.element : "<none>");
        // The null case writes another element, so the file still loads and only allowed_protocols
        // is missing.
        writeSetup(c.element ? QByteArray("<allowed_protocols>") + c.element + "</allowed_protocols>"
                             : QByteArray("<datadir>/d</datadir>"));
        // No case expects this value, so a match below must come from this run.
        SocketAddress::s_AllowedTypes = SocketAddress::AllowIPv6Only;
        // Constructed before the capture starts, which keeps the messages about loading the file
        // out of the counts below.
        SetupConfigData setup;
        LogCapture log;
        setup.initAfterLogCreation();
        EXPECT_EQ(SocketAddress::s_AllowedTypes, c.allowed);
        EXPECT_EQ(setup.preferredLocalAddress(), QLatin1String(c.localAddress));
        for (const QString& line : c.lines)
            EXPECT_EQ(log.linesWith(line).size(), 1) << line.toStdString();
        EXPECT_EQ(log.lines().size(), c.lines.size());
        EXPECT_EQ(Application::isIPv4Enabled(), c.allowed != SocketAddress::AllowIPv6);
        EXPECT_EQ(Application::isIPv6Enabled(), c.allowed != SocketAddress::AllowIPv4);
    }

    // Without a setup file the families stay as they are and the failure is repeated.
    QFile::remove(setupPath());
    SocketAddress::s_AllowedTypes = SocketAddress::AllowIPv6;
    SetupConfigData setup;
    LogCapture log;
    setup.initAfterLogCreation();
    // A missing setup file does not trigger the fallback to IPv4 that a missing element does.
    EXPECT_EQ(SocketAddress::s_AllowedTypes, SocketAddress::AllowIPv6);
    // The warning from the constructor came before the capture, so this one is from
    // initAfterLogCreation().
    EXPECT_EQ(log.linesWith(QStringLiteral("Failed to load setup config at ")).size(), 1);
}

TEST_F(SetupTest, DataFoldersFromSettingsOrSetupFile)
{
    QTemporaryDir work;
    const QString saved = QDir::currentPath();
    // The settings file names below are relative, so this keeps the INI files inside the temporary
    // folder.
    ASSERT_TRUE(QDir::setCurrent(work.path()));
    {
        // No zordata and no INI key: the default folder, written into the INI file.
        writeSetup("<datadir>/d</datadir>");
        TestApplication app;
        app.setSettingsFileName(QStringLiteral("Prog.ini"));
        LogCapture log;
        Application::initDataPaths();
        const SetupConfigData* setup = Application::setupConfig();
        EXPECT_EQ(setup->zorDataPath(), SetupConfigData::defaultZorDataPath());
        EXPECT_EQ(setup->zorDataPath(), QLatin1String("/var/lib/zor/zordata"));
        // No event loop runs here, so events posted while the default was stored are delivered by
        // hand before the INI file is read.
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(QSettings(QStringLiteral("Prog.ini"), QSettings::IniFormat)
                      .value(QStringLiteral("RecordingDirectories/DataDir"))
                      .toString(),
                  QLatin1String("/var/lib/zor/zordata"));
        EXPECT_EQ(
            log.linesWith(QStringLiteral("Using data dir from local configuration: /var/lib/zor/zordata"))
                .size(),
            1);

        // The INI key names the folder when the setup file does not.
        forgetSetup();
        const QString local = work.filePath(QStringLiteral("local"));
        app.changeSetting(QStringLiteral("RecordingDirectories/DataDir"), local);
        Application::initDataPaths();
        EXPECT_EQ(Application::setupConfig()->callPoolDirPath(), local + QStringLiteral("/CallPool"));
    }
    {
        // A scratch installation (ZOR_COMMON_APPDATA) names no folder outside it.
        forgetSetup();
        writeSetup("<datadir>/d</datadir>");
        const QByteArray savedAppData = qgetenv("ZOR_COMMON_APPDATA");
        // Tells a variable that was set but empty from one that was not set, so that the end of
        // the block can restore either state.
        const bool hadAppData = qEnvironmentVariableIsSet("ZOR_COMMON_APPDATA");
        qputenv("ZOR_COMMON_APPDATA", QFile::encodeName(work.filePath(QStringLiteral("appdata"))));
        TestApplication app;
        // A fresh file name, because Prog.ini already holds a DataDir that would name the folder.
        app.setSettingsFileName(QStringLiteral("Scratch.ini"));
        LogCapture log;
        Application::initDataPaths();
        const QString expected = work.filePath(QStringLiteral("appdata/zordata"));
        EXPECT_EQ(Application::setupConfig()->zorDataPath(), expected);
        EXPECT_EQ(
            log.linesWith(QStringLiteral("Using data dir from local configuration: ") + expected).size(), 1);
        if (hadAppData)
            qputenv("ZOR_COMMON_APPDATA", savedAppData);
        else
            qunsetenv("ZOR_COMMON_APPDATA");
    }
    {
        // The setup file's folder wins; every sub-folder is created.
        forgetSetup();
        const QString data = work.filePath(QStringLiteral("zordata"));
        writeSetup("<zordata>" + data.toUtf8() + "</zordata>");
        TestApplication app;
        // Prog.ini was given a different DataDir in the first block, so the setup file has a rival
        // value to win against.
        app.setSettingsFileName(QStringLiteral("Prog.ini"));
        LogCapture log;
        Application::initDataPaths();
        const SetupConfigData* setup = Application::setupConfig();
        EXPECT_EQ(
            log.linesWith(QStringLiteral("Using data dir from global setup configuration: ") + data).size(),
            1);
        EXPECT_EQ(setup->rcInfosFailedDirPath(), data + QStringLiteral("/RCInfos/Failed"));
        EXPECT_EQ(setup->exportTempDirPath(), data + QStringLiteral("/Export"));
        EXPECT_EQ(setup->packagesSizeDirPath(), data + QStringLiteral("/PackagesSizePath"));
        setup->createZorDataFolders();
        // In alphabetical order, as entryList() sorts by name. Failed is missing here because it
        // lies one level down, inside RCInfos.
        const QStringList expected = {QStringLiteral("ActiveCompressions"),
                                      QStringLiteral("ActiveImports"),
                                      QStringLiteral("ActiveRebuilds"),
                                      QStringLiteral("ActiveRecordings"),
                                      QStringLiteral("AudioAnalysis"),
                                      QStringLiteral("CallPool"),
                                      QStringLiteral("DeviceCache"),
                                      QStringLiteral("EmotionDetection"),
                                      QStringLiteral("Export"),
                                      QStringLiteral("FinishedConversations"),
                                      QStringLiteral("FinishedImports"),
                                      QStringLiteral("FinishedRecordings"),
                                      QStringLiteral("InvalidImports"),
                                      QStringLiteral("InvalidMetadata"),
                                      QStringLiteral("InvalidRecordings"),
                                      QStringLiteral("Notifications"),
                                      QStringLiteral("PackageCache"),
                                      QStringLiteral("PackagesSizePath"),
                                      QStringLiteral("RCInfos")};
        EXPECT_EQ(QDir(data).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name), expected);
        EXPECT_TRUE(QFileInfo(data + QStringLiteral("/RCInfos/Failed")).isDir());
        // The nineteen names above and RCInfos/Failed make twenty.
        EXPECT_EQ(log.linesWith(QStringLiteral("Creating configured path ")).size(), 20);
        // Without this the second count would still include lines of the first call.
        log.clear();
        setup->createZorDataFolders();
        // A second call finds the folders in place and creates nothing, so it may be repeated.
        EXPECT_EQ(log.linesWith(QStringLiteral(" exists")).size(), 20);
    }
    // The process has to leave the temporary folder before it is deleted at the end of the
    // function.
    QDir::setCurrent(saved);
}

} // namespace
