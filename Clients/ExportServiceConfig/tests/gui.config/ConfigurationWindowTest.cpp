// The main window reading and saving the job configuration with its side files: real window,
// real files, OpenSSL's Blowfish as the side files' oracle.

// The low-level Blowfish calls are the oracle on purpose: they take the 56-byte key as it is.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "FileDialogSeam.h"
#include "GuiTestEnvironment.h"
#include "IconvOracle.h"
#include "MainWindowFixture.h"
#include "MessageBoxSeam.h"
#include "WithoutFileRights.h"

#include "config/ConfigurationFile.h"
#include "config/GuiSettings.h"
#include "jobs/JobWidget.h"
#include "window/JobTabWidget.h"

#include <Zor/Vyr/LanguageTable.h>
#include <Zor/Vyr/SideFileCipher.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>

#include <openssl/blowfish.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Zor::Vyr;
using namespace ZorTest;

namespace
{

// Blowfish ECB under the first 56 bytes of the built-in key, zero padded: the side-file format.
QByteArray oracleCipher(const QByteArray& data, int mode)
{
    // Blowfish takes at most 448 bits of key, which is 56 bytes, so the rest of the built-in key
    // plays no part in the format.
    const QByteArray key = SideFileKey::builtIn().left(56);
    BF_KEY schedule;
    BF_set_key(&schedule, key.size(), reinterpret_cast<const unsigned char*>(key.constData()));
    // BF_ecb_encrypt works on exactly 8 bytes a call, so the data is filled up with zero bytes
    // first: 13 bytes become 16, while 16 stay 16 and get no extra block. Nothing records the
    // original length, so the reader has to find the end by itself.
    QByteArray padded = data;
    while (padded.size() % 8)
        padded.append('\0');
    QByteArray out(padded.size(), '\0');
    // ECB chains nothing from block to block, so each is handled alone, and one key schedule
    // serves both directions; mode is BF_ENCRYPT or BF_DECRYPT.
    for (int i = 0; i < padded.size(); i += 8)
        BF_ecb_encrypt(reinterpret_cast<const unsigned char*>(padded.constData() + i),
                       reinterpret_cast<unsigned char*>(out.data() + i), &schedule, mode);
    return out;
}

// Undoes the cipher and cuts the text at its first zero byte, which drops the padding. That works
// because the side files hold XML text, which contains no zero byte; text that filled its last
// block has none and is returned whole.
QByteArray decipherFile(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray plain = oracleCipher(file.readAll(), BF_DECRYPT);
    return plain.left(plain.indexOf('\0') < 0 ? plain.size() : plain.indexOf('\0'));
}

// Makes the parent folder as well, so tests can name paths in folders that do not exist yet. The
// ASSERT leaves only this helper: the calling test is marked as failed but runs on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A file that cannot be opened reads as "<missing>" and not as empty. The before-and-after
// comparisons thus also notice a file that a failed save created, deleted or emptied.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The writer puts blanks around "=": without them the checks read like the attributes.
QByteArray flat(const QByteArray& xml)
{
    // Blanks around "=" go inside attribute values too, so the result is good for contains()
    // checks only and not for comparing values that may hold an equals sign.
    return QString::fromUtf8(xml)
        .replace(QRegularExpression(QStringLiteral("\\s*=\\s*")), QStringLiteral("="))
        .toUtf8();
}

QString dataFile(const char* name)
{
    return QDir(GuiTestEnvironment::dataFolder()).absoluteFilePath(QLatin1String(name));
}

// The secrets are left out here because they belong in the password file, which names the same
// three JobIDs. The third job is "Local" yet has share attributes, so it covers a share password
// on a job whose drive type is not a share.
const char* const s_jobs = R"(<Jobs>
  <Job JobID="11111111-1111-1111-1111-111111111111" JobName="share" DriveType="Share">
    <Connection ShareServer="srv" ShareName="s" ShareUsername="u"/></Job>
  <Job JobID="22222222-2222-2222-2222-222222222222" JobName="azure" DriveType="Azure">
    <Connection AzureAccountName="acc" AzureContainer="c"/></Job>
  <Job JobID="33333333-3333-3333-3333-333333333333" JobName="local" DriveType="Local">
    <Connection ShareServer="csv" ShareName="x" ShareUsername="v"/></Job>
</Jobs>)";

// TlsCaFile and SharePort are missing from the table in expectEveryValueRead; the save test looks
// for them in the written file instead, to see that a save carries them over. The passwords and
// the OAuth client values are absent because the two side files supply them.
QByteArray fullConfiguration()
{
    return QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>
<Configuration>
  <ExportOptions Loglevel="Debug" LanguageCode="en_US" DateTimeFormat="yyyy" DurationFormat="Iso" TimeZone="LC"
    UtcOffset="false" EnableHistoryLogging="false" MaxLogHistorySize="250" DeleteHistoryLoggingAfter="1;2;3"/>
  <Connection Server="rec.example" Port="8443" EnableLogging="true" UseReplayServer="true"
    ReplayServerIP="replay" ReplayServerPort="9000" Username="admin" ProxyServer="proxy" ProxyPort="3128"
    ProxyUsername="puser" ReconnectAttempts="7" PollInterval="9" MaxIdleTime="61" ParallelProcessings="3"
    ProcessingListSize="40" DownloadReadBufferSize="2" DownloadReplyTimeout="170" OAuthUseOAuth="true"
    ConnectTimeout="50" ReceiveTimeout="11" SendTimeout="12" TransferTimeout="70" OAuthPollInterval="6"
    TlsCaFile="/etc/ca.pem" SharePort="4455"/>
)") + s_jobs +
           "\n</Configuration>\n";
}

// In this file the Jobs element sits inside Connection, unlike in Config.xml, where it is next to
// it. A job's secret is SharePassword or AzureAccountKey, and the JobID says which job of s_jobs
// it belongs to.
const QByteArray s_passwordText = R"(<?xml version="1.0"?><Configuration><Connection Password="secret-pw"
  ProxyPassword="proxy-pw"><Jobs>
  <Job SharePassword="share-pw" JobID="11111111-1111-1111-1111-111111111111"/>
  <Job AzureAccountKey="azure-key" JobID="22222222-2222-2222-2222-222222222222"/>
  <Job SharePassword="csv-pw" JobID="33333333-3333-3333-3333-333333333333"/>
</Jobs></Connection></Configuration>)";

// Holds two kinds of values: the client settings, which the page shows, and the tokens, which the
// tests look for only in the saved file. A save has to keep both.
const QByteArray s_oauthText = R"(<?xml version="1.0"?><Configuration><OAuth OAuthClientSecret="client-secret"
  OAuthAccessToken="file-at" OAuthRefreshToken="file-rt" OAuthAuthorizationUrl="https://auth"
  OAuthAccessTokenUrl="https://token" OAuthClientId="client" OAuthScope="scope" OAuthExpirationAt="99"/>
</Configuration>)";

// Shares the path of the configuration and the helpers for laying down files and working the
// window. The window reads its files while it opens, so a test writes its files and sets its GUI
// settings before it calls openMainWindow().
class ConfigurationWindow : public testing::Test
{
protected:
    void SetUp() override
    {
        QDir().mkpath(GuiTestEnvironment::dataFolder());
        configPath = dataFile("Config.xml");
    }

    // The names of the side files are the whole configuration name with a suffix added, as in
    // Config.xml.password; the suffix does not replace ".xml".
    void writeFixture()
    {
        writeFile(configPath, fullConfiguration());
        writeFile(configPath + ".password", oracleCipher(s_passwordText, BF_ENCRYPT));
        writeFile(configPath + ".oauth", oracleCipher(s_oauthText, BF_ENCRYPT));
    }

    // Uses EXPECT because a gtest ASSERT cannot stand in a function that returns a value. A wrong
    // object name or widget type is therefore reported with the name, and the null pointer is
    // still returned.
    template <typename T>
    T* widget(FerrowConfigGUI& window, const char* name)
    {
        T* found = window.findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Presses the button as a user would. Pending events are delivered first so that the button's
    // state is current, and the state is asserted because click() on a disabled button does
    // nothing, which would look like a save that had no effect.
    void apply(FerrowConfigGUI& window)
    {
        auto* button = widget<QPushButton>(window, "ApplySettings");
        QCoreApplication::processEvents();
        ASSERT_TRUE(button->isEnabled());
        button->click();
    }

    // Shared by the UTF-8 and the UTF-16 test, so both encodings are held to the same values. It
    // is meant to run in the callback of openMainWindow(), before the login changes the page.
    void expectEveryValueRead(FerrowConfigGUI& window);

    QString configPath;
};

TEST_F(ConfigurationWindow, ReadingFillsEveryWidgetAndNothingCountsAsChanged)
{
    writeFixture();
    // As the reading left the window, before the login puts its own values in.
    auto window = openMainWindow(true, [this](FerrowConfigGUI& read) { expectEveryValueRead(read); });
    EXPECT_TRUE(MessageBoxSeam::boxes().isEmpty());

    // Config.xml has none of these secrets. Finding them in the Connection section of each job
    // shows that the password file was deciphered and merged into the job sections.
    const QList<Zor::Section>& jobs = window->loadedJobSections();
    ASSERT_EQ(jobs.size(), 3);
    EXPECT_EQ(ConfigurationFile::valueText(jobs[0].getSection("Connection"), "SharePassword"), "share-pw");
    EXPECT_EQ(ConfigurationFile::valueText(jobs[1].getSection("Connection"), "AzureAccountKey"), "azure-key");
    EXPECT_EQ(ConfigurationFile::valueText(jobs[2].getSection("Connection"), "SharePassword"), "csv-pw");
}

void ConfigurationWindow::expectEveryValueRead(FerrowConfigGUI& read)
{
    FerrowConfigGUI* window = &read;
    QCoreApplication::processEvents();
    EXPECT_TRUE(MessageBoxSeam::boxes().isEmpty());

    // Loglevel, DurationFormat and TimeZone are numbers here although the file holds text:
    // "Debug", "Iso" and "LC" each give 1. DeleteHistoryLoggingAfter="1;2;3" is spread over three
    // widgets as years 1, months 2 and days 3.
    const std::pair<const char*, QVariant> expected[] = {
        {"Server", "rec.example"},
        {"Port", "8443"},
        {"Username", "admin"},
        {"Password", "secret-pw"},
        {"ProxyPassword", "proxy-pw"},
        {"ProxyServer", "proxy"},
        {"ReplayServerIP", "replay"},
        {"EnableLogging", true},
        {"UseReplayServer", true},
        {"OAuthUseOAuth", true},
        {"OAuthClientSecret", "client-secret"},
        {"OAuthAuthorizationUrl", "https://auth"},
        {"OAuthClientId", "client"},
        {"ReconnectAttempts", 7},
        {"MaxIdleTime", 61},
        {"TransferTimeout", 70},
        {"OAuthPollInterval", 6},
        {"DateTimeFormat", "yyyy"},
        {"UtcOffset", false},
        {"EnableHistoryLogging", false},
        {"MaxLogHistorySize", 250},
        {"DeleteHistoryLoggingYears", 1},
        {"DeleteHistoryLoggingMonths", 2},
        {"DeleteHistoryLoggingDays", 3},
        {"Loglevel", 1},
        {"DurationFormat", 1},
        {"TimeZone", 1},
    };
    // The page and the map of saved settings must hold the same value. If reading filled just one
    // of them, the window would see a difference that nobody had typed in.
    for (const auto& [key, value] : expected)
    {
        EXPECT_EQ(window->settingWidgetValue(QLatin1String(key)), value) << key;
        EXPECT_EQ(window->savedSettingsMap().value(QLatin1String(key)), value) << key;
    }
    // A disabled button is the visible sign that nothing counts as changed after the reading.
    EXPECT_FALSE(widget<QPushButton>(*window, "ApplySettings")->isEnabled());
    EXPECT_EQ(widget<QLineEdit>(*window, "Password")->echoMode(), QLineEdit::Password);
}

TEST_F(ConfigurationWindow, InvalidValuesShowWhatTheServiceUses)
{
    // Three kinds of bad value: a level that is no known name, a size that is no number, and a
    // three-part period with one bad part.
    writeFile(configPath, R"(<Configuration><ExportOptions Loglevel="Verbose" MaxLogHistorySize="x"
        DeleteHistoryLoggingAfter="1;x;2"/><Connection OAuthUseOAuth="false"/><Jobs/></Configuration>)");
    // Not read while OAuth is off, so its junk is no failure.
    writeFile(configPath + ".oauth", "junk that is no cipher text");
    auto window = openMainWindow();
    EXPECT_TRUE(MessageBoxSeam::boxes().isEmpty());
    // An unknown level selects nothing, which is -1, while the bad size falls back to 100.
    EXPECT_EQ(window->settingWidgetValue("Loglevel"), -1);
    EXPECT_EQ(window->settingWidgetValue("MaxLogHistorySize"), 100);
    // One bad part rejects the whole period: "1;x;2" does not keep its 1 year and 2 days but
    // becomes 0 years, 1 month and 0 days.
    EXPECT_EQ(window->settingWidgetValue("DeleteHistoryLoggingYears"), 0);
    EXPECT_EQ(window->settingWidgetValue("DeleteHistoryLoggingMonths"), 1);
    EXPECT_EQ(window->settingWidgetValue("DeleteHistoryLoggingDays"), 0);
    // Empty because the ".oauth" file was left unread, so its junk reached neither the page nor a
    // message box.
    EXPECT_EQ(window->settingWidgetValue("OAuthClientSecret"), "");
}

TEST_F(ConfigurationWindow, SavingKeepsEverySecretOutOfTheFileAndTheServicesValues)
{
    // A data folder its group shares, as the package makes it: what is saved there is the group's.
    ASSERT_EQ(::chmod(QFile::encodeName(GuiTestEnvironment::dataFolder()).constData(), 02770), 0);
    writeFixture();
    // The service's settings file exists beforehand with a key that the window does not know. The
    // save must add its own value without dropping that key, which is checked further down.
    writeFile(dataFile("Zor.Ferrow.ini"), "[Other]\nKey=kept\n");
    auto window = openMainWindow();
    QSignalSpy changed(window.get(), &FerrowConfigGUI::settingsChanged);
    // The test's login went without OAuth; the file's setting is put back.
    widget<QCheckBox>(*window, "OAuthUseOAuth")->setChecked(true);
    // The two edits end up in different files: Server in Config.xml, and the history logging
    // switch also in the service's Zor.Ferrow.ini.
    widget<QLineEdit>(*window, "Server")->setText("new.example");
    widget<QCheckBox>(*window, "EnableHistoryLogging")->setChecked(true);
    apply(*window);

    ASSERT_EQ(MessageBoxSeam::boxes().size(), 1);
    EXPECT_EQ(MessageBoxSeam::boxes()[0].icon, QMessageBox::Information);
    EXPECT_EQ(changed.count(), 1);
    // After a save that worked the page is the new baseline, so the same edits do not count as
    // changes again.
    EXPECT_EQ(window->savedSettingsMap(), window->currentSettingsMap());

    // The configuration is plain text, so the secrets must be looked for in its raw bytes; the
    // encrypted side files are checked separately below.
    const QByteArray config = flat(readFile(configPath));
    for (const char* secret : {"secret-pw", "proxy-pw", "share-pw", "azure-key", "csv-pw", "client-secret"})
        EXPECT_FALSE(config.contains(secret)) << secret;
    EXPECT_TRUE(config.contains("Server=\"new.example\""));
    EXPECT_TRUE(config.contains("TlsCaFile=\"/etc/ca.pem\""));
    EXPECT_TRUE(config.contains("SharePort=\"4455\""));
    // The jobs stay as the file held them.
    EXPECT_TRUE(config.contains("JobName=\"azure\""));

    const QByteArray password = decipherFile(configPath + ".password");
    // The login's password (it replaced the file's on the page) and the jobs' secrets.
    for (const char* secret : {ZorTest::LoginFixture::s_password, "share-pw", "azure-key", "csv-pw"})
        EXPECT_TRUE(password.contains(secret)) << secret;
    // The service's tokens survive; the client values are the page's.
    const QByteArray oauth = flat(decipherFile(configPath + ".oauth"));
    // The window never shows this token, so its presence means that the save took it over from the
    // existing file and did not write the page's OAuth values alone.
    EXPECT_TRUE(oauth.contains("OAuthAccessToken=\"file-at\"")) << oauth.constData();
    EXPECT_TRUE(oauth.contains("OAuthClientSecret=\"client-secret\""));

    for (const QString& path :
         {configPath, configPath + ".password", configPath + ".oauth", dataFile("Zor.FerrowConfig.ini")})
    {
        struct stat info = {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        // The mask drops the file type and the set-group-ID bit and leaves the plain permission
        // bits. 0660 lets the group read and write the file and gives others nothing, which holds
        // for the side files as much as for the configuration.
        EXPECT_EQ(info.st_mode & 0777, 0660u) << path.toStdString();
    }

    QSettings service(dataFile("Zor.Ferrow.ini"), QSettings::IniFormat);
    EXPECT_EQ(service.value("Loglevel/EnableHistoryLogging").toString(), "true");
    EXPECT_EQ(service.value("Other/Key").toString(), "kept");
    resetGuiSettingsForTest();
    QSettings gui(dataFile("Zor.FerrowConfig.ini"), QSettings::IniFormat);
    EXPECT_EQ(gui.value("ExportOptions/ConfigurationFile").toString(), configPath);
    EXPECT_TRUE(gui.contains("FerrowConfig/LanguageCode"));
    EXPECT_TRUE(gui.contains("FerrowConfig/Geometry"));

    // A grant since the last save puts its tokens in.
    window->setGrantedTokens("new-at", "new-rt", "123");
    // The earlier save kept "file-at" because no grant had happened. Now the granted token must
    // win over the one in the file.
    ASSERT_TRUE(window->saveConfiguration(false, Zor::Section()));
    EXPECT_TRUE(flat(decipherFile(configPath + ".oauth")).contains("OAuthAccessToken=\"new-at\""));
}

// The order matters because a reader that sees the new configuration must also find the side files
// that belong to it. The test records the order in which finished files are renamed into the
// folder.
TEST_F(ConfigurationWindow, TheSideFilesAreInPlaceBeforeTheConfiguration)
{
    writeFixture();
    auto window = openMainWindow();
    // Non-blocking, so that the read loop below ends once the queue is empty. A blocking read
    // would wait forever for a rename that does not come.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // IN_MOVED_TO reports a name when a file is renamed to it, the moment a finished file takes
    // its place. Writing to temporary files is not reported. The watch starts after the window has
    // opened, so renames made while opening are not in the list.
    ASSERT_GE(inotify_add_watch(watch, QFile::encodeName(GuiTestEnvironment::dataFolder()).constData(),
                                IN_MOVED_TO),
              0);
    // The save is done when this returns, so its events are already queued and can be read without
    // waiting.
    ASSERT_TRUE(window->saveConfiguration(false, Zor::Section()));
    QStringList renamed;
    // The kernel writes inotify_event structures into the buffer, so it must be aligned like one
    // before it is read through a pointer of that type.
    alignas(inotify_event) char buffer[8192];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
    {
        for (char* at = buffer; at < buffer + n;)
        {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            if (event->len)
                renamed.append(QString::fromLocal8Bit(event->name));
            // Events vary in length: len counts the name with its terminating and padding zero
            // bytes. "Config.xml" needs 11 bytes and is padded to 16, so with the 16-byte header
            // the next event starts 32 bytes on.
            at += sizeof(inotify_event) + event->len;
        }
    }
    ::close(watch);
    const qsizetype config = renamed.indexOf("Config.xml");
    ASSERT_GE(config, 0) << renamed.join(',').toStdString();
    // indexOf() gives -1 for a name that was never renamed, and -1 is also less than config. The
    // last check of this test rules that out for the password file; for the OAuth file only the
    // order is required, if it was written.
    EXPECT_LT(renamed.indexOf("Config.xml.password"), config) << renamed.join(',').toStdString();
    EXPECT_LT(renamed.indexOf("Config.xml.oauth"), config) << renamed.join(',').toStdString();
    EXPECT_GE(renamed.indexOf("Config.xml.password"), 0);
}

// Global.xml is written besides the configuration, and its failure must not turn a good save into
// a failed one: the call still succeeds, one warning names the file, and the old content stays.
TEST_F(ConfigurationWindow, AnUnwritableFieldFileIsWarnedAboutAfterTheSave)
{
    auto window = openMainWindow();
    const QString global = dataFile("Global.xml");
    const QByteArray before = readFile(global);
    // The test rests on this: the limit set below is 16384 bytes, and a smaller field file would
    // be written without an error.
    ASSERT_GT(before.size(), 16384);
    MessageBoxSeam::reset();

    // A file-size limit below the field file's size fails its write (root ignores permission bits);
    // the job configuration and the settings are smaller.
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // A write beyond the limit raises SIGXFSZ, which ends the process by default. When it is
    // ignored, the write fails with an error that the program can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards even without privileges.
    small.rlim_cur = 16384;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked only after the limit and the signal handler are restored. An
    // ASSERT in between would leave the test process with the limit still in force.
    const bool savedConfiguration = window->saveConfiguration(false, Zor::Section());
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_TRUE(savedConfiguration);
    EXPECT_TRUE(QFileInfo::exists(configPath));
    ASSERT_EQ(MessageBoxSeam::boxes().size(), 1);
    const auto& box = MessageBoxSeam::boxes()[0];
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_TRUE(
        box.text.startsWith(labelText(QStringLiteral("messageFRWConfigurationConfigurationSaveFailed"))
                                .arg(QFileInfo(global).absoluteFilePath())))
        << box.text.toStdString();
    // The failed write must not have touched the file in place, so its bytes are as before.
    EXPECT_EQ(readFile(global), before);
    // A half-written temporary file would have a name starting with a dot, which QDir lists only
    // with the Hidden flag. None may be left behind.
    EXPECT_EQ(QDir(GuiTestEnvironment::dataFolder()).entryList({".Global.xml*"}, QDir::Files | QDir::Hidden),
              QStringList());
}

// Runs the same edit and save against four ways of failing and expects one box, unchanged files
// and unchanged saved settings. Each row has a folder or path of its own, so one row's leftovers
// cannot affect the next.
TEST_F(ConfigurationWindow, FailedSavesChangeNoFile)
{
    struct Row
    {
        const char* name;
        // Receives the path of the configuration and breaks something there. It runs after the
        // good configuration is written, so a row can overwrite that file or add a side file to
        // it.
        std::function<void(const QString& config)> prepare;
        QString field;
    };
    const QString base = GuiTestEnvironment::testFolder() + "/f";
    // The last row's text is 16 bytes, two whole cipher blocks, so its length is valid and only
    // the deciphered content is wrong. In the second row nothing needs preparing: a regular file
    // stands where the folder would have to be.
    const Row rows[] = {
        {"side file is a folder", [](const QString& c) { QDir().mkpath(c + ".password"); },
         base + "/a/Config.xml"},
        {"path below a regular file", [](const QString&) {}, base + "/plain/Config.xml"},
        {"junk configuration", [](const QString& c) { writeFile(c, "<Configuration><unclosed"); },
         base + "/c/Config.xml"},
        {"undecipherable side file", [](const QString& c) { writeFile(c + ".password", "0123456789abcdef"); },
         base + "/d/Config.xml"},
    };
    writeFile(base + "/plain", "a file");
    for (const Row& row : rows)
    {
        // The row below the regular file is left out because no configuration can be created
        // there.
        if (!row.field.contains("/plain/"))
            writeFile(row.field, fullConfiguration());
        row.prepare(row.field);
        // Tells the next window which configuration to open, so it must be set before the window
        // is made.
        guiSettings().setValue("ExportOptions/ConfigurationFile", row.field);
        MessageBoxSeam::reset();
        auto window = openMainWindow();
        // Opening a broken configuration may already show a box. Those boxes are dropped here so
        // that the count below covers the save alone.
        MessageBoxSeam::reset();
        const QByteArray before[] = {readFile(row.field), readFile(row.field + ".password"),
                                     readFile(row.field + ".oauth")};
        const QSettingsMap saved = window->savedSettingsMap();
        widget<QLineEdit>(*window, "Username")->setText("changed");
        apply(*window);
        ASSERT_EQ(MessageBoxSeam::boxes().size(), 1) << row.name;
        EXPECT_TRUE(MessageBoxSeam::boxes()[0].text.contains(QFileInfo(row.field).fileName())) << row.name;
        EXPECT_EQ(readFile(row.field), before[0]) << row.name;
        EXPECT_EQ(readFile(row.field + ".password"), before[1]) << row.name;
        EXPECT_EQ(readFile(row.field + ".oauth"), before[2]) << row.name;
        // The edit still counts as unsaved after the failure, so the user can try again.
        EXPECT_EQ(window->savedSettingsMap(), saved) << row.name;
        // The service's settings file must not appear either: a save that fails on the
        // configuration or its side files may not have passed anything on to the service.
        EXPECT_FALSE(QFile::exists(dataFile("Zor.Ferrow.ini"))) << row.name;
    }
}

// Save at the close: a save that worked closes the window without a "Saved" box; one that failed
// says why and keeps the window with its edits.
TEST_F(ConfigurationWindow, SaveAtTheCloseClosesAtOnceOrSaysWhyItStays)
{
    writeFixture();
    auto window = openMainWindow();
    widget<QLineEdit>(*window, "Username")->setText("changed");
    const QString saveSettings = labelText("messageFRWConfigurationSaveConfiguration");
    // The side file cannot be written.
    QFile::remove(configPath + ".password");
    // A folder under the file's name can be neither opened for writing nor replaced by renaming a
    // file onto it. This works for root too, whom permission bits would not stop.
    QDir().mkpath(configPath + ".password");
    const QByteArray before = readFile(configPath);
    MessageBoxSeam::reset();
    MessageBoxSeam::setNextAnswer(QMessageBox::Save);
    // close() returns false when the window refuses to close. The first box is the question,
    // answered with Save, and the second is the warning from the failed save.
    EXPECT_FALSE(window->close());
    ASSERT_EQ(MessageBoxSeam::boxes().size(), 2);
    EXPECT_EQ(MessageBoxSeam::boxes()[0].text, saveSettings);
    EXPECT_EQ(MessageBoxSeam::boxes()[1].icon, QMessageBox::Warning);
    EXPECT_TRUE(MessageBoxSeam::boxes()[1].text.contains(QFileInfo(configPath).fileName()))
        << MessageBoxSeam::boxes()[1].text.toStdString();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(widget<QLineEdit>(*window, "Username")->text(), "changed");
    EXPECT_EQ(readFile(configPath), before);

    // rmdir removes only an empty folder, so this also shows that the failed save left nothing
    // inside it.
    ASSERT_TRUE(QDir().rmdir(configPath + ".password"));
    MessageBoxSeam::reset();
    MessageBoxSeam::setNextAnswer(QMessageBox::Save);
    EXPECT_TRUE(window->close());
    // Only the question is shown. The same save through the Apply button would add an information
    // box, which would be in the way when closing.
    ASSERT_EQ(MessageBoxSeam::boxes().size(), 1);
    EXPECT_EQ(MessageBoxSeam::boxes()[0].text, saveSettings);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(flat(readFile(configPath)).contains("Username=\"changed\""));
}

// When the configured key file is refused, the window must not fall back to the built-in key: it
// would then read the fixture's password, and a save could replace the side file.
TEST_F(ConfigurationWindow, ARefusedKeyFileReadsAndSavesNothing)
{
    writeFixture();
    const QString keyFile = GuiTestEnvironment::testFolder() + "/open.key";
    writeFile(keyFile, QByteArray(128, 'k'));
    QFile::setPermissions(keyFile, QFile::ReadOwner | QFile::ReadOther);
    // The key file is taken up while the window opens, so the setting has to be in place before
    // that.
    guiSettings().setValue("Security/SideFileKeyFile", keyFile);
    auto window = openMainWindow();
    ASSERT_EQ(MessageBoxSeam::boxes().size(), 1);
    EXPECT_TRUE(MessageBoxSeam::boxes()[0].text.contains(keyFile));
    // The password file is present and fits the built-in key, so an empty password means that it
    // was not read with that key.
    EXPECT_EQ(window->savedSettingsMap().value("Password").toString(), "");

    MessageBoxSeam::reset();
    const QByteArray before[] = {readFile(configPath), readFile(configPath + ".password")};
    EXPECT_FALSE(window->saveConfiguration(true, Zor::Section()));
    ASSERT_EQ(MessageBoxSeam::boxes().size(), 1);
    EXPECT_EQ(readFile(configPath), before[0]);
    EXPECT_EQ(readFile(configPath + ".password"), before[1]);
    // The key is the process's: the next test starts with the built-in one again.
    guiSettings().remove("Security/SideFileKeyFile");
    QString error;
    SideFileKey::use(QString(), &error);
}

// A Config.xml that a Windows tool saved as UTF-16 with its byte-order mark (iconv makes it) reads
// as the UTF-8 file does, and is saved as UTF-8.
TEST_F(ConfigurationWindow, AConfigurationSavedAsUtf16IsReadAndSavedAsUtf8)
{
    // Lays down all three files; only Config.xml is then replaced by its UTF-16 form, and the side
    // files stay as they are.
    writeFixture();
    // FF FE is the byte-order mark for little-endian UTF-16. It is put in front by hand because
    // iconv writes none when the target names the byte order, as "UTF-16LE" does. The XML
    // declaration is changed as well, so that it agrees with the bytes.
    writeFile(configPath,
              "\xFF\xFE" +
                  iconvFromUtf8(
                      QByteArray(fullConfiguration()).replace("encoding=\"UTF-8\"", "encoding=\"UTF-16\""),
                      "UTF-16LE"));

    auto window = openMainWindow(true, [this](FerrowConfigGUI& read) { expectEveryValueRead(read); });
    EXPECT_TRUE(MessageBoxSeam::boxes().isEmpty());
    ASSERT_EQ(window->loadedJobSections().size(), 3);

    widget<QLineEdit>(*window, "Username")->setText("changed");
    apply(*window);
    const QByteArray saved = readFile(configPath);
    // The match must begin at the first byte, so it also fails if a byte-order mark is kept in
    // front of the declaration. The hex dump on failure makes such bytes visible.
    EXPECT_TRUE(saved.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"))
        << saved.left(60).toHex().constData();
    EXPECT_TRUE(flat(saved).contains("Username=\"changed\""));
    EXPECT_TRUE(flat(saved).contains("JobName=\"azure\""));
}

TEST_F(ConfigurationWindow, ReadFailuresAreShown)
{
    writeFile(configPath, "no xml at all");
    auto window = openMainWindow();
    ASSERT_EQ(MessageBoxSeam::boxes().size(), 1);
    EXPECT_TRUE(MessageBoxSeam::boxes()[0].text.contains(configPath));
    // With the reason, as the service logs it.
    EXPECT_TRUE(MessageBoxSeam::boxes()[0].text.contains("it is no well-formed XML (line 1, column "))
        << MessageBoxSeam::boxes()[0].text.toStdString();

    // A file without "ExportOptions" is not opened.
    const QString other = GuiTestEnvironment::testFolder() + "/other.xml";
    // Well-formed XML, so the refusal comes from the missing section and not from the parser.
    writeFile(other, "<Configuration><Jobs/></Configuration>");
    MessageBoxSeam::reset();
    FileDialogSeam::setNextPath(other);
    // The slot is called by name and runs at once, because the window lives in this thread; the
    // boxes can be checked right after. The file dialog it asks for is answered with the path set
    // just before.
    QMetaObject::invokeMethod(window.get(), "onOpenConfigurationFile");
    ASSERT_EQ(MessageBoxSeam::boxes().size(), 1);
    EXPECT_TRUE(MessageBoxSeam::boxes()[0].text.contains(other));
    // A refused file must leave the window on the configuration it had.
    EXPECT_EQ(window->settingWidgetValue("ConfigurationFile"), configPath);

    // A configuration is opened in place of the current one.
    writeFile(other, fullConfiguration());
    MessageBoxSeam::reset();
    FileDialogSeam::setNextPath(other);
    QMetaObject::invokeMethod(window.get(), "onOpenConfigurationFile");
    EXPECT_TRUE(MessageBoxSeam::boxes().isEmpty());
    EXPECT_EQ(window->settingWidgetValue("ConfigurationFile"), other);
    EXPECT_EQ(window->settingWidgetValue("Server"), "rec.example");
    EXPECT_EQ(window->loadedJobSections().size(), 3);
    // The opened file is the new baseline, so switching files leaves nothing to save.
    EXPECT_EQ(window->savedSettingsMap(), window->currentSettingsMap());
}

// The file has its export options at the top and no Jobs element. The test calls no save: opening
// the window is enough to turn the file into the form with a job list.
TEST_F(ConfigurationWindow, SingleJobFileIsRewrittenInTheJobListForm)
{
    writeFile(configPath, R"(<Configuration><ExportOptions ExportItem="CsvOnly" ExportPath="/out"/>
        <Connection Server="h"/></Configuration>)");
    auto window = openMainWindow();
    ASSERT_EQ(window->loadedJobSections().size(), 1);
    QProcess xmllint;
    // An independent XML reader looks at the file on disk, since the window's own view would not
    // show whether the new form was written. The old ExportItem="CsvOnly" must have become
    // MetadataFormat="CsvSingleFile" in the job.
    xmllint.start("xmllint",
                  {"--xpath", "string(/Configuration/Jobs/Job/ExportOptions/@MetadataFormat)", configPath});
    ASSERT_TRUE(xmllint.waitForFinished(60000));
    EXPECT_EQ(xmllint.readAllStandardOutput().trimmed(), "CsvSingleFile");
    // The XPath string() function takes the first match only, so the query above would pass with
    // several jobs too. The count shows that there is just one.
    xmllint.start("xmllint", {"--xpath", "count(/Configuration/Jobs/Job)", configPath});
    ASSERT_TRUE(xmllint.waitForFinished(60000));
    EXPECT_EQ(xmllint.readAllStandardOutput().trimmed(), "1");
}

TEST_F(ConfigurationWindow, AConvertedJobIsSavedAsItsTabShowsIt)
{
    struct Row
    {
        const char* connection;
        const char* driveType;
    };
    // Neither row names a drive type; it has to be derived from the connection. A filled
    // ShareServer gives "Share", while an empty one counts as no share and gives "Local".
    const Row rows[] = {
        {R"(<Connection Server="h" ShareServer="srv" ShareName="exp" ShareUsername="u"/>)", "Share"},
        {R"(<Connection Server="h" ShareServer=""/>)", "Local"},
    };
    for (const Row& row : rows)
    {
        writeFile(configPath, QByteArray(R"(<Configuration><ExportOptions ExportPath="/out"/>)") +
                                  row.connection + "</Configuration>");
        MessageBoxSeam::reset();
        auto window = openMainWindow();
        EXPECT_TRUE(MessageBoxSeam::boxes().isEmpty()) << row.driveType;
        auto* tabs = window->findChild<JobTabWidget*>("JobTabs");
        ASSERT_EQ(tabs->count(), 1);
        auto* job = qobject_cast<JobWidget*>(tabs->widget(0));
        const QSettingsMap shown = job->currentSettings();
        EXPECT_EQ(shown.value("DriveType").toString(), row.driveType);

        // What the service reads of it.
        QProcess dump;
        dump.start(QStringLiteral(ZOR_CONFIG_DUMP_PROGRAM), {configPath});
        ASSERT_TRUE(dump.waitForFinished(60000));
        ASSERT_EQ(dump.exitCode(), 0) << dump.readAllStandardError().constData();
        // The dump lists the jobs by JobID, so the tab's own ID finds the stored job. Below that
        // the keys are flat: "ExportOptions/DriveType" is one key with a slash in it, not two
        // levels.
        const QJsonObject stored = QJsonDocument::fromJson(dump.readAllStandardOutput())
                                       .object()
                                       .value("jobs")
                                       .toObject()
                                       .value(shown.value("JobID").toString())
                                       .toObject();
        EXPECT_EQ(stored.value("ExportOptions/DriveType").toString(), row.driveType);
        // A value missing from the file would read as an empty text and match neither word, so the
        // conversion must have written the setting out, even when it is false.
        EXPECT_EQ(stored.value("ExportOptions/WithAudio").toString(),
                  shown.value("WithAudio").toBool() ? "true" : "false")
            << row.driveType;
        // The tab and the file agree, so the conversion alone must not make the job look edited.
        EXPECT_FALSE(job->hasChanges());
    }
}

TEST_F(ConfigurationWindow, ADateTimeFormatUnderANameWithoutSuffixIsShownAndKept)
{
    const QString field = GuiTestEnvironment::testFolder() + "/plain-name";
    // The file on disk has the ".xml" suffix, while the setting below names it without one.
    // Reading and saving must both arrive at the same completed name.
    writeFile(field + ".xml", R"(<Configuration><ExportOptions DateTimeFormat="dd.MM.yyyy HH:mm"/>
        <Connection Server="h"/><Jobs/></Configuration>)");
    guiSettings().setValue("ExportOptions/ConfigurationFile", field);
    auto window =
        openMainWindow(true,
                       [](FerrowConfigGUI& read)
                       {
                           EXPECT_EQ(read.settingWidgetValue("DateTimeFormat"), "dd.MM.yyyy HH:mm");
                           EXPECT_EQ(read.savedSettingsMap().value("DateTimeFormat"), "dd.MM.yyyy HH:mm");
                       });
    // Checked a second time because the login puts its own values into the page after the
    // callback, and the format must not be among what it changes.
    EXPECT_EQ(window->settingWidgetValue("DateTimeFormat"), "dd.MM.yyyy HH:mm");
    widget<QLineEdit>(*window, "Username")->setText("changed");
    apply(*window);
    const QByteArray saved = flat(readFile(field + ".xml"));
    EXPECT_TRUE(saved.contains("DateTimeFormat=\"dd.MM.yyyy HH:mm\"")) << saved.constData();
    EXPECT_TRUE(saved.contains("Username=\"changed\""));
}

TEST_F(ConfigurationWindow, AFolderItMayOnlyReadShowsTheJobsAndRefusesSaves)
{
    const QString folder = GuiTestEnvironment::dataFolder();
    const auto setMode = [](const QString& path, mode_t mode)
    { ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString(); };
    // Without a lock file, and with the one the service's account left.
    for (const bool lockFile : {false, true})
    {
        // The first pass ends with the folder read-only, so it has to be made writable again
        // before the second pass lays down its files.
        setMode(folder, 0770);
        writeFixture();
        QFile::remove(configPath + ".lock");
        if (lockFile)
            writeFile(configPath + ".lock", QByteArray());
        // Runs before the list of names is taken, so that whatever it puts into the folder is also
        // made read-only and compared afterwards.
        prepareDataFolder();
        const QStringList names = QDir(folder).entryList(QDir::Files);
        for (const QString& name : names)
            setMode(QDir(folder).absoluteFilePath(name), 0440);
        // Read and search permission let the files be listed and opened, but nothing can be
        // created, renamed or deleted in the folder, so neither a lock file nor a temporary file
        // can be made there.
        setMode(folder, 0550);
        QMap<QString, QByteArray> before;
        for (const QString& name : names)
            before.insert(name, readFile(QDir(folder).absoluteFilePath(name)));

        {
            // Root ignores permission bits, so the window has to run without those rights for the
            // modes to count. The window is declared after this object and is therefore destroyed
            // before it.
            WithoutFileRights reader;
            ASSERT_TRUE(reader.isValid());
            MessageBoxSeam::reset();
            auto window = openMainWindow();
            // Being unable to write is no reason to complain while reading: all three jobs and the
            // deciphered password must be there without a message.
            EXPECT_TRUE(MessageBoxSeam::boxes().isEmpty()) << lockFile;
            EXPECT_EQ(window->findChild<JobTabWidget*>("JobTabs")->count(), 3) << lockFile;
            EXPECT_EQ(window->savedSettingsMap().value("Password").toString(), "secret-pw");
            EXPECT_EQ(window->settingWidgetValue("DateTimeFormat"), "yyyy");

            widget<QLineEdit>(*window, "Username")->setText("changed");
            MessageBoxSeam::reset();
            apply(*window);
            ASSERT_EQ(MessageBoxSeam::boxes().size(), 1) << lockFile;
            const MessageBox::Shown& box = MessageBoxSeam::boxes().first();
            EXPECT_EQ(box.icon, QMessageBox::Warning);
            EXPECT_TRUE(box.text.startsWith(
                labelText("messageFRWConfigurationConfigurationSaveFailed").arg(configPath)))
                << box.text.toStdString();
            // The message must carry the system's own reason, "permission denied", in the wording
            // of the current locale, and not just say that the save failed.
            EXPECT_TRUE(box.text.contains(QString::fromLocal8Bit(std::strerror(EACCES))))
                << box.text.toStdString();
        }
        for (const QString& name : names)
            EXPECT_EQ(readFile(QDir(folder).absoluteFilePath(name)), before.value(name))
                << name.toStdString();
        // The same names as before: the refused save left no new file, and in the first pass no
        // lock file either.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files), names) << lockFile;
    }
    // Gives the folder back its write permission, so that what comes after this test can use it
    // again.
    setMode(folder, 0770);
}

TEST_F(ConfigurationWindow, SaveWaitsForTheLockWithinItsBound)
{
    writeFixture();
    auto window = openMainWindow();
    // Lets another process hold the lock for the given time and hands the process to the caller,
    // who owns it. flock runs the command only once it has the lock, so the first output proves
    // that the lock is held; saving any earlier would be a race.
    const auto holdLock = [this](int seconds)
    {
        auto* holder = new QProcess();
        holder->start("flock",
                      {"-x", configPath + ".lock", "-c", QString("echo held; sleep %1").arg(seconds)});
        EXPECT_TRUE(holder->waitForReadyRead(60000));
        return holder;
    };
    // The lock is free again after one second, so the save must wait for it and then succeed, not
    // give up at once.
    std::unique_ptr<QProcess> shortHold(holdLock(1));
    EXPECT_TRUE(window->saveConfiguration(false, Zor::Section()));
    shortHold->waitForFinished(60000);

    // Ten seconds must be longer than the save is willing to wait. The two holds together place
    // its bound between one and ten seconds; a changed bound has to stay within that.
    std::unique_ptr<QProcess> longHold(holdLock(10));
    const QByteArray before = readFile(configPath);
    widget<QLineEdit>(*window, "Username")->setText("changed");
    apply(*window);
    ASSERT_FALSE(MessageBoxSeam::boxes().isEmpty());
    // The last box is taken because the list is not reset in this test, so earlier boxes may still
    // be in it.
    EXPECT_EQ(MessageBoxSeam::boxes().last().icon, QMessageBox::Warning);
    EXPECT_EQ(readFile(configPath), before);
    longHold->kill();
    longHold->waitForFinished(60000);
}

TEST_F(ConfigurationWindow, PathWithoutSuffixFindsItsOwnSave)
{
    const QString field = GuiTestEnvironment::testFolder() + "/plain-name";
    guiSettings().setValue("ExportOptions/ConfigurationFile", field);
    auto window = openMainWindow();
    widget<QLineEdit>(*window, "Password")->setText("pw1");
    apply(*window);
    // The suffix is added first and the side file's name is built from the result: "plain-name"
    // gives plain-name.xml and plain-name.xml.password, never plain-name.password.
    EXPECT_TRUE(QFile::exists(field + ".xml"));
    EXPECT_TRUE(QFile::exists(field + ".xml.password"));
    EXPECT_FALSE(QFile::exists(field + ".password"));
    // The first window is gone before the second one opens, so the password can only come from the
    // files.
    window.reset();
    auto again = openMainWindow();
    // The file's password (the page now holds the login's).
    EXPECT_EQ(again->savedSettingsMap().value("Password").toString(), "pw1");
}

} // namespace
