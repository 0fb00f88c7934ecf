// The service's job configuration: Config.xml and its enciphered side files into the global map,
// the job maps and the search criteria; reloads that fail keep what was read; the two write-backs
// replace their file whole, under the configuration-file lock.

#include "../../../../Framework/Core/tests/common/CapturedLog.h"

#include "IconvOracle.h"
#include "config/JobConfiguration.h"

#include <Zor/LogModule.h>
#include <Zor/Vyr/ConfigFileLock.h>
#include <Zor/Vyr/SideFileCipher.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace Zor::Vyr;

namespace
{

// In text order the ids run 0f8f, 16fd, 7c9e, so a list in key order reads share, local, Azure,
// which is not the order of these declarations. The expected job lists below depend on that.
const QString kShareJob = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
const QString kAzureJob = QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7");
const QString kLocalJob = QStringLiteral("16fd2706-8baf-433b-82eb-8c7fada847da");

// Loads one of the jobconfig fixtures as raw bytes. A file that cannot be opened gives empty bytes
// and no failure here, so a wrong name shows up only in the checks of the test that uses it.
QByteArray readData(const char* name)
{
    // ZOR_TEST_DATA_DIR has to be a string literal: it is joined to the folder name by literal
    // concatenation inside QStringLiteral.
    QFile file(QStringLiteral(ZOR_TEST_DATA_DIR "/jobconfig/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gives each test its own temporary folder, a JobConfiguration wired to it, and a captured log.
// The configuration reaches the test through callbacks: two providers name the files to read, two
// handlers record what a reload reports. Tests write files into the folder, call
// readConfiguration() and then look at the maps, the records and the log.
class JobConfigTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() keeps the test body from running, so no test works on a
        // folder that was never created.
        ASSERT_TRUE(m_dir.isValid());
        m_config.setConfigurationFileProvider([this] { return path("Config.xml"); });
        // The provider returns the member as it stands at the time of the call, so a test can name
        // a key file after SetUp() and the next reload sees it.
        m_config.setSideFileKeyFileProvider([this] { return m_keyFile; });
        m_config.setWorkingDirectory(m_dir.path());
        m_config.setJobsReloadedHandler([this](const QStringList& ids) { m_reportedJobs.push_back(ids); });
        m_config.setLanguageHandler([this](const QString& code) { m_language = code; });
        // In milliseconds. Long enough for an uncontended lock; the test that holds the lock on
        // purpose shortens it so as not to wait the full two seconds.
        m_config.setLockTimeout(2000);
    }
    void TearDown() override
    {
        // The side-file key and the log severity are set through static calls and would outlast
        // this fixture object. Both are put back here so that a test changing them does not hand
        // its choice to the next test in the same process.
        SideFileKey::use(QString(), nullptr);
        Zor::LogModule::SetGlobalInfoSeverity(Zor::LOG_TRACE);
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Replaces the whole file, also when the new content is shorter. A failed ASSERT returns from
    // this helper only; the calling test goes on with the failure recorded.
    void write(const QString& name, const QByteArray& bytes)
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    // An absent file and an empty one both come back as empty bytes; use filesInFolder() or
    // QFile::exists() where the difference matters.
    QByteArray read(const QString& name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The fixture's Config.xml with both side files enciphered beside it.
    void writeFixture()
    {
        // Config.xml is stored in plain text, the side files are enciphered under the key in force
        // at the moment of the call. A test that switches keys must therefore encipher again after
        // the switch.
        write("Config.xml", readData("Config.xml"));
        ASSERT_TRUE(encryptToFile(path("Config.xml.password"), readData("Config.xml.password.xml")));
        ASSERT_TRUE(encryptToFile(path("Config.xml.oauth"), readData("Config.xml.oauth.xml")));
    }
    // Hidden entries are included so that a temporary copy left behind under a dot name would be
    // noticed. Folders are not listed, and the names come sorted.
    QStringList filesInFolder() const { return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden); }

    // Declared before m_config, so the folder is created first and removed last. The X characters
    // are replaced by a unique suffix, which keeps parallel runs apart.
    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/zor-jobconfig-XXXXXX")};
    // Empty unless a test names a key file.
    QString m_keyFile;
    JobConfiguration m_config;
    // One entry for each call of the handler, so its size counts the reports and the last entry
    // holds the latest job list.
    std::vector<QStringList> m_reportedJobs;
    QString m_language;
    ZorTest::CapturedLog m_log;
};

// Absent or the stored text.
using Expected = std::optional<QString>;

// Checks a map against a table in which nullopt demands that the key be absent. Values are
// compared as text, so a stored bool true matches "true"; a test that cares about the stored type
// has to check it separately. Keys outside the table are not looked at.
void expectMap(const SettingMap& map, const std::vector<std::pair<QString, Expected>>& table,
               const char* what)
{
    for (const auto& [name, expected] : table)
    {
        // Adds the map's label and the key to every failure message of this round, since the
        // checks below would otherwise show only values.
        SCOPED_TRACE(std::string(what) + " " + name.toStdString());
        if (!expected)
        {
            EXPECT_FALSE(map.contains(name));
            continue;
        }
        // Presence is checked before the value because value() of an absent key converts to an
        // empty string and would pass for an expected "". This assertion ends the whole table at
        // the first absent key, while a wrong value lets the loop go on.
        ASSERT_TRUE(map.contains(name));
        EXPECT_EQ(map.value(name).toString(), *expected);
    }
}

} // namespace

// One reload with all three files in place must fill the global map with exactly the listed
// settings, apply the language and report the jobs.
TEST_F(JobConfigTest, GlobalMapFromFileAndSideFiles)
{
    writeFixture();
    ASSERT_TRUE(m_config.readConfiguration());
    EXPECT_TRUE(m_log.contains("Initializing configuration"));
    EXPECT_TRUE(m_log.contains("Found configuration at " + path("Config.xml").toStdString()));

    // Keys are "group/name" as the map holds them. The rows with nullopt matter as much as the
    // others: they pin settings that must not turn up, or must not turn up under the group the
    // file uses.
    const std::vector<std::pair<QString, Expected>> table = {
        {"ExportOptions/DateTimeFormat", "dd.MM.yyyy HH:mm:ss"},
        {"ExportOptions/DurationFormat", "Iso"},
        {"ExportOptions/TimeZone", "LC"},
        {"ExportOptions/UtcOffset", "true"},
        {"ExportOptions/DeleteHistoryLoggingAfter", "0;2;15"},
        {"ExportOptions/MaxLogHistorySize", "250"},
        // Groups that differ between the file and the map.
        {"FerrowConfig/LanguageCode", "de_DE"},
        {"ExportOptions/LanguageCode", std::nullopt},
        {"ExportOptions/DownloadReadBufferSize", "2"},
        {"ExportOptions/DownloadReplyTimeout", "240"},
        {"Connection/DownloadReadBufferSize", std::nullopt},
        {"Connection/DownloadReplyTimeout", std::nullopt},
        // Read but never stored, or never written by anybody.
        {"ExportOptions/Loglevel", std::nullopt},
        {"ExportOptions/EnableHistoryLogging", std::nullopt},
        {"ExportOptions/InvalidCharReplacement", std::nullopt},
        {"FerrowConfig/TimeFormat", std::nullopt},
        {"Connection/Server", "rec.example.test"},
        {"Connection/Port", "8443"},
        {"Connection/Username", "export-user"},
        {"Connection/ProxyServer", "proxy.example.test"},
        {"Connection/ProxyPort", "3128"},
        {"Connection/ProxyUsername", "proxy-user"},
        {"Connection/ReconnectAttempts", "3"},
        {"Connection/MaxIdleTime", "600"},
        {"Connection/PollInterval", "7"},
        {"Connection/ParallelProcessings", "4"},
        {"Connection/ProcessingListSize", "75"},
        {"Connection/OAuthUseOAuth", "true"},
        {"Connection/OAuthPollInterval", "9"},
        {"Connection/UseReplayServer", "true"},
        {"Connection/ReplayServerIP", "10.1.2.3"},
        {"Connection/ReplayServerPort", "4041"},
        {"Connection/ConnectTimeout", "61"},
        {"Connection/TransferTimeout", "62"},
        {"Connection/ReceiveTimeout", "11"},
        {"Connection/SendTimeout", "12"},
        {"Connection/EnableLogging", "false"},
        // ".password".
        {"Connection/Password", "web-secret"},
        {"Connection/ProxyPassword", "proxy-secret"},
        // ".oauth", read because OAuthUseOAuth is true.
        {"Connection/OAuthClientSecret", "client-secret"},
        {"Connection/OAuthAccessToken", "access-1"},
        {"Connection/OAuthRefreshToken", "refresh-1"},
        {"Connection/OAuthAccessTokenUrl", "https://auth.example.test/token"},
        {"Connection/OAuthAuthorizationUrl", "https://auth.example.test/authorize"},
        {"Connection/OAuthClientId", "client-id"},
        {"Connection/OAuthScope", "export"},
        {"Connection/OAuthExpirationAt", "1700000100000"},
    };
    expectMap(m_config.globalSettings(), table, "global");
    // The table has 40 rows with a value, so together with the check above this proves that the
    // map holds nothing else. A setting added to the fixture needs a new row and a higher number
    // here.
    EXPECT_EQ(m_config.globalSettings().size(), 40);

    // The language and the reported jobs, in key order.
    EXPECT_EQ(m_language, QStringLiteral("de_DE"));
    // A default-constructed QLocale takes the process-wide default, so this shows that the reload
    // changed that default as well as calling the handler.
    EXPECT_EQ(QLocale().name(), QStringLiteral("de_DE"));
    // One reload makes one report that names all jobs together, not one report for each job.
    ASSERT_EQ(m_reportedJobs.size(), 1u);
    EXPECT_EQ(m_reportedJobs[0], (QStringList{kShareJob, kLocalJob, kAzureJob}));
    // No secret reaches the log.
    for (const char* secret : {"web-secret", "proxy-secret", "share-secret", "azure-key", "client-secret",
                               "access-1", "refresh-1"})
        EXPECT_FALSE(m_log.contains(secret)) << secret;
}

// Covers how a job's map is put together from its sections in Config.xml and its entry in the
// password file, and how the Connection names depend on the drive type.
TEST_F(JobConfigTest, JobMapsFromFileAndPasswordFile)
{
    writeFixture();
    ASSERT_TRUE(m_config.readConfiguration());
    // Three ids for the sections in the file: the share job's two sections are merged under one
    // key, and sections with an unusable id leave no entry.
    EXPECT_EQ(m_config.jobIds(), (QStringList{kShareJob, kLocalJob, kAzureJob}));

    // The share job; its second section adds to the first and overwrites Status.
    expectMap(m_config.jobSettings(kShareJob),
              {
                  {"ExportOptions/JobID", kShareJob},
                  {"ExportOptions/JobName", "Share job, second section"},
                  {"ExportOptions/Status", "Deactivate"},
                  {"ExportOptions/DriveType", "Share"},
                  {"ExportOptions/JobColor", std::nullopt},
                  {"ExportOptions/ResetLastExport", std::nullopt},
                  {"ExportOptions/ExportPath", "\\\\files\\export"},
                  {"ExportOptions/SubDirectory", "IYMD"},
                  {"ExportOptions/CsvFileName", "/srv/export/jobs.csv"},
                  {"ExportOptions/CsvDelimiter", "Comma"},
                  {"ExportOptions/ScheduleOccur", "Every"},
                  {"ExportOptions/ScheduleEver", "Minutes_15"},
                  {"ExportOptions/ScheduleStart", "1700000000000"},
                  {"ExportOptions/ExportSMS", "true"},
                  {"ExportOptions/ExportChat", "false"},
                  {"ExportOptions/ExportTranscriptions", "true"},
                  {"ExportOptions/ForceMono", "false"},
                  {"ExportOptions/WithAudio", "true"},
                  {"ExportOptions/Compression", "ALAW"},
                  {"ExportOptions/ExportItem", "WaveAndMetadata"},
                  {"ExportOptions/ExportFormat", "MP3"},
                  {"ExportOptions/MetadataFormat", "Structured"},
                  {"ExportOptions/DeleteRecordings", "After"},
                  {"ExportOptions/DeleteRecordingsItem", "0;0;30;0;0"},
                  {"ExportOptions/ResetMode", "Resetted"},
                  {"ExportOptions/AdditionalMetadataInfo", "extra"},
                  {"ExportOptions/Metadata", "ConversationID,StartTime,CallerPhone"},
                  {"ExportOptions/Filename", "StartTime,ConversationID"},
                  // The share under the proxy names; the global proxy stays in the global map.
                  {"Connection/ProxyServer", "files"},
                  {"Connection/ProxyPort", "export"},
                  {"Connection/ProxyUsername", "share-user"},
                  {"Connection/ProxyPassword", "share-secret"},
                  {"Connection/ShareServer", std::nullopt},
                  {"Connection/AzureAccountName", std::nullopt},
                  {"Connection/AzureAccountKey", std::nullopt},
                  {"ExportOptions/CsvFileActive", ""},
              },
              "share job");
    // The table above compares text only, so the type is checked here: CsvActive is held as a real
    // bool and not as the string "false".
    EXPECT_EQ(m_config.getJobSetting(kShareJob, "ExportOptions/CsvActive").typeId(), QMetaType::Bool);
    // The default passed is true, so a false result can come only from the map.
    EXPECT_FALSE(m_config.getJobSetting(kShareJob, "ExportOptions/CsvActive", true).toBool());
    // The share job's map holds "files" under this same name. The global value must survive, as
    // both maps are filled by the same reload.
    EXPECT_EQ(m_config.getSetting("Connection/ProxyServer").toString(), QStringLiteral("proxy.example.test"));

    // The Azure job: its export path is always its own folder in the working directory.
    expectMap(m_config.jobSettings(kAzureJob),
              {
                  {"ExportOptions/DriveType", "Azure"},
                  {"ExportOptions/ExportPath", QDir(m_dir.path()).absoluteFilePath(kAzureJob)},
                  {"Connection/AzureAccountName", "account1"},
                  {"Connection/AzureContainer", "container1"},
                  {"Connection/AzureAccountKey", "azure-key=="},
                  {"Connection/ProxyServer", std::nullopt},
                  {"Connection/ProxyPassword", std::nullopt},
              },
              "azure job");

    // A local job whose CSV file lies on a share gets the share's values, never Azure's.
    expectMap(m_config.jobSettings(kLocalJob),
              {
                  {"ExportOptions/ExportPath", "/srv/export/local"},
                  {"Connection/ProxyServer", "csvhost"},
                  {"Connection/ProxyPort", "csv"},
                  {"Connection/ProxyUsername", "csv-user"},
                  {"Connection/ProxyPassword", "csv-secret"},
                  {"Connection/AzureAccountName", std::nullopt},
                  {"Connection/AzureContainer", std::nullopt},
              },
              "local job");

    // Jobs without an id, or with one that is no UUID in its text form, are skipped.
    EXPECT_FALSE(m_config.hasJob("../../etc/passwd"));
    // This is the share job's id in capitals. It is neither accepted as a second job nor folded to
    // the lower-case key.
    EXPECT_FALSE(m_config.hasJob("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    EXPECT_EQ(m_log.matching("Skipping job with invalid id").size(), 2u);
    // The password file has an entry for this id but Config.xml has no such job; a password entry
    // adds to an existing job and does not create one.
    EXPECT_FALSE(m_config.hasJob("11111111-2222-3333-4444-555555555555")) << "password entry of no job";
}

// Follows the search criteria from the SearchItem elements into a map keyed by field, then checks
// the cases of no items, no section and an unreadable operator index.
TEST_F(JobConfigTest, SearchItems)
{
    writeFixture();
    ASSERT_TRUE(m_config.readConfiguration());
    const SearchItemMap items = m_config.searchItems(kShareJob);
    // Empty field and values of commas only are dropped; the later item of a field wins.
    EXPECT_EQ(items.keys(), (QStringList{"CallerPhone", "CustomCP01", "StartTime"}));
    // The members are the field, the operator's index, the operator's name and the list of values.
    EXPECT_EQ(items.value("StartTime"), (SearchItem{"StartTime", 16, "DayRanges", {"3"}}));
    EXPECT_EQ(items.value("CallerPhone"), (SearchItem{"CallerPhone", 10, "BeginsWith", {"+49", "+43"}}));
    EXPECT_EQ(items.value("CustomCP01"), (SearchItem{"CustomCP01", 2, "IsNotEqual", {"second"}}));

    // An empty SearchItems section gives an empty map; no section gives no entry.
    EXPECT_TRUE(m_config.hasSearchItems(kAzureJob));
    // searchItems() returns an empty map both for an empty section and for no section at all; only
    // hasSearchItems() tells the two apart.
    EXPECT_TRUE(m_config.searchItems(kAzureJob).isEmpty());
    EXPECT_FALSE(m_config.hasSearchItems(kLocalJob));
    EXPECT_TRUE(m_config.searchItems(kLocalJob).isEmpty());

    // An operator index that is no number reads 0.
    write("Config.xml",
          "<Configuration><Jobs><Job JobID=\"" + kShareJob.toUtf8() +
              "\"><SearchItems><SearchItem Field=\"Comment\" OperatorIndex=\"x\" "
              "OperatorName=\"IsEqual\" Values=\"a\"/></SearchItems></Job></Jobs></Configuration>");
    // The side files of the fixture are still in the folder; only Config.xml was replaced, and its
    // single job now has a single criterion.
    ASSERT_TRUE(m_config.readConfiguration());
    EXPECT_EQ(m_config.searchItems(kShareJob).value("Comment").operatorIndex, 0);

    // The download's idle limit, which an administrator adds by hand, sits beside its reply limit.
    write("Config.xml", "<Configuration><Connection DownloadIdleTimeout=\"45\"/></Configuration>");
    // The attribute stands in the file's Connection element but is stored under ExportOptions, as
    // the other two download settings are. Looking it up under the file's group finds nothing.
    ASSERT_TRUE(m_config.readConfiguration());
    expectMap(m_config.globalSettings(),
              {{"ExportOptions/DownloadIdleTimeout", "45"}, {"Connection/DownloadIdleTimeout", std::nullopt}},
              "idle limit");
}

// Some optional settings are normally absent, so asking for them must return the caller's default
// without a log line, while an absent ordinary setting is still logged.
TEST_F(JobConfigTest, ValuesTheConfigurationProgramNeverWritesAreAskedForQuietly)
{
    writeFixture();
    ASSERT_TRUE(m_config.readConfiguration());
    for (const char* key :
         {"Connection/TlsCaFile", "Connection/InsecureSkipTlsVerification", "Connection/AzureBlobEndpoint",
          "Connection/SharePort", "ExportOptions/DownloadIdleTimeout"})
        EXPECT_EQ(m_config.getSetting(QLatin1String(key), "default").toString(), "default") << key;
    for (const char* key : {"ExportOptions/DeleteRecordingsItem", "ExportOptions/AdditionalMetadataInfo"})
        EXPECT_EQ(m_config.getJobSetting(kAzureJob, QLatin1String(key), "default").toString(), "default")
            << key;
    // The captured log runs from the start of the test, so this also shows that the reload itself
    // logged no such line.
    EXPECT_EQ(m_log.matching("doesn't contain key").size(), 0u);
    // Other values are still missed aloud.
    m_config.getJobSetting(kAzureJob, "ExportOptions/ExportSMS", false);
    EXPECT_EQ(m_log.matching("doesn't contain key ExportOptions/ExportSMS").size(), 1u);
}

// Goes through the getters for present, absent and unknown entries, the limit on repeated log
// lines, the conversion of stored names to enumeration values, and the rule that setJobSetting()
// adds nothing new.
TEST_F(JobConfigTest, GettersDefaultsAndEnumerations)
{
    writeFixture();
    ASSERT_TRUE(m_config.readConfiguration());

    // The default comes back with its own type: 17 goes in as an int and is returned as one.
    EXPECT_EQ(m_config.getSetting("Connection/Nothing", 17).toInt(), 17);
    EXPECT_TRUE(m_log.contains("Map doesn't contain key Connection/Nothing"));
    // An unknown job is treated like an absent key: the default is returned, and the log line
    // names the id that was asked for.
    EXPECT_EQ(m_config.getJobSetting("unknown", "ExportOptions/Status", "x").toString(), QStringLiteral("x"));
    EXPECT_TRUE(m_log.contains("Job with id unknown doesn't contain key ExportOptions/Status"));
    EXPECT_EQ(m_config.getJobSetting(kAzureJob, "ExportOptions/Nothing", 5).toInt(), 5);
    EXPECT_TRUE(m_log.contains("Job with id " + kAzureJob.toStdString() +
                               " doesn't contain key ExportOptions/Nothing"));

    // Asked at every request, said once per loaded configuration.
    m_config.getSetting("Connection/Nothing", 17);
    // The same two keys as above are asked for again; the counts below must stay at 1 although
    // each has now been missed twice.
    m_config.getJobSetting(kAzureJob, "ExportOptions/Nothing", 5);
    EXPECT_EQ(m_log.matching("Map doesn't contain key Connection/Nothing").size(), 1u);
    EXPECT_EQ(m_log.matching(" doesn't contain key ExportOptions/Nothing").size(), 1u);
    ASSERT_TRUE(m_config.readConfiguration());
    m_config.getSetting("Connection/Nothing", 17);
    // The reload forgets which keys were already reported. The captured log is not cleared, so the
    // count goes from 1 to 2 and does not start again.
    EXPECT_EQ(m_log.matching("Map doesn't contain key Connection/Nothing").size(), 2u);

    // The getters run while the array is being built, before the loop starts, so all rows see the
    // same loaded configuration.
    struct Case
    {
        int actual;
        int expected;
        const char* what;
    };
    const Case cases[] = {
        {m_config.getScheduleOccur(kShareJob), ModelOccurMode::Every, "Every"},
        {m_config.getScheduleOccur(kLocalJob), ModelOccurMode::Undefined, "absent: Undefined"},
        {m_config.getScheduleOccur("unknown"), ModelOccurMode::Undefined, "unknown job"},
        {m_config.getMetadataFormat(kAzureJob), ModelMetaFormat::CsvSingleFile, "CsvSingleFile"},
        {m_config.getResetMode(kShareJob), ModelResetMode::Resetted, "Resetted"},
        {m_config.getResetMode(kAzureJob), ModelResetMode::Requested, "Requested"},
        {m_config.getResetMode(kLocalJob), ModelResetMode::None, "absent: None"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.what;

    // setJobSetting replaces only what the map holds.
    m_config.setJobSetting(kShareJob, "ExportOptions/CsvActive", true);
    // A key the job does not hold yet is dropped without being inserted, and the next line shows
    // that an unknown job is not created either.
    m_config.setJobSetting(kShareJob, "ExportOptions/NewName", 1);
    m_config.setJobSetting("unknown", "ExportOptions/CsvActive", true);
    EXPECT_TRUE(m_config.getJobSetting(kShareJob, "ExportOptions/CsvActive").toBool());
    EXPECT_FALSE(m_config.jobSettings(kShareJob).contains("ExportOptions/NewName"));
    EXPECT_FALSE(m_config.hasJob("unknown"));
    // A reload sets it back.
    ASSERT_TRUE(m_config.readConfiguration());
    // The true set above lived in memory only; the map is built afresh from the file, which still
    // says false.
    EXPECT_FALSE(m_config.getJobSetting(kShareJob, "ExportOptions/CsvActive").toBool());

    // A key that is no key of its enumeration reads -1.
    write("Config.xml", "<Configuration><Jobs><Job JobID=\"" + kShareJob.toUtf8() +
                            "\"><ExportOptions ResetMode=\"Reset\" ScheduleOccur=\"daily\"/></Job></Jobs>"
                            "</Configuration>");
    ASSERT_TRUE(m_config.readConfiguration());
    // A value that is present but unknown gives -1, whereas an absent one gives None, or Undefined
    // for the schedule, as in the table above. Code that switches on the result has to expect -1
    // as well.
    EXPECT_EQ(m_config.getResetMode(kShareJob), -1);
    EXPECT_EQ(m_config.getScheduleOccur(kShareJob), -1);
}

// The counts that drive loops are whole numbers from 1; a value that is none is named with its
// fault, and replaced: below 1 by 1, too large by the largest, no number by the default.
TEST_F(JobConfigTest, LoopCountsAreWholeNumbersFromOne)
{
    // One attribute text and what must become of it. The words "largest" and "default" stand for a
    // value that differs from count to count and are looked up in the Count table.
    struct Case
    {
        const char* text;
        // The value used; nullptr: the text as it is, and nothing said.
        const char* used;
        // The part of the log line that names what is wrong; nullptr goes together with a nullptr
        // in used.
        const char* fault;
    };
    // "+7" is a valid number and is kept as written, not rewritten to "7". The two twenty-digit
    // rows show that a number too long for an integer is still sorted by its sign: the negative
    // one counts as below 1, the positive one as too large, and neither as "not a whole number".
    const Case cases[] = {
        {"7", nullptr, nullptr},
        {"+7", nullptr, nullptr},
        {"0", "1", "is below 1"},
        {"-3", "1", "is below 1"},
        {"-99999999999999999999", "1", "is below 1"},
        {"99999999999999999999", "largest", "is too large"},
        {"abc", "default", "is not a whole number"},
        {"1.5", "default", "is not a whole number"},
        {"", "default", "is not a whole number"},
    };
    struct Count
    {
        const char* name;
        const char* defaultValue;
        const char* largest;
    };
    // The ceilings differ: "99999999999999999999" becomes 604800 for PollInterval but 2147483647,
    // the largest 32-bit signed integer, for the other two.
    const Count counts[] = {{"PollInterval", "5", "604800"},
                            {"ParallelProcessings", "1", "2147483647"},
                            {"ProcessingListSize", "50", "2147483647"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        // All three counts get the same text in one file, so one reload tests them together. For
        // "0" this builds PollInterval="0" ParallelProcessings="0" ProcessingListSize="0", each
        // followed by a space that separates it from the next attribute.
        QByteArray connection;
        for (const Count& count : counts)
            connection += QByteArray(count.name) + "=\"" + c.text + "\" ";
        write("Config.xml",
              "<Configuration><Connection " + connection + "ReconnectAttempts=\"0\"/></Configuration>");
        ASSERT_TRUE(m_config.readConfiguration());
        for (const Count& count : counts)
        {
            SCOPED_TRACE(count.name);
            const QString name = QStringLiteral("Connection/") + QLatin1String(count.name);
            // The null test must come first, because a string_view cannot be made from a null
            // pointer. The views are there to compare the characters; comparing the bare pointers
            // with a literal would compare addresses. For "abc" and ProcessingListSize the result
            // is "50".
            const QString used = !c.used                                 ? QString::fromLatin1(c.text)
                                 : std::string_view(c.used) == "largest" ? QLatin1String(count.largest)
                                 : std::string_view(c.used) == "default" ? QLatin1String(count.defaultValue)
                                                                         : QLatin1String(c.used);
            EXPECT_EQ(m_config.globalSettings().value(name).toString(), used);
            // The closing quote belongs to the pattern, so "1.5" and an empty text each match only
            // their own line. Every pair of name and text occurs once in the test, which is why
            // the count can be 1 although the log is never cleared.
            const std::string line = "Setting " + name.toStdString() + " value \"" + c.text + "\" ";
            EXPECT_EQ(m_log.matching(line).size(), c.fault ? 1u : 0u);
            if (c.fault)
            {
                EXPECT_TRUE(m_log.contains(line + c.fault + "; using " + used.toStdString()));
            }
        }
        // Other numbers are no loop counts.
        EXPECT_EQ(m_config.globalSettings().value("Connection/ReconnectAttempts").toString(), "0");
    }
}

// The ".oauth" file stays the same throughout; only the switch in Config.xml changes, and it alone
// decides whether the tokens appear in the map.
TEST_F(JobConfigTest, OAuthFileOnlyWhileOAuthIsOn)
{
    ASSERT_TRUE(encryptToFile(path("Config.xml.oauth"), readData("Config.xml.oauth.xml")));
    struct Case
    {
        const char* useOAuth;
        bool read;
    };
    // Any text other than an empty one, "0" or "false" in any letter case switches OAuth on, so
    // even "no" does. An absent attribute leaves it off.
    const Case cases[] = {{"true", true}, {"FALSE", false}, {"0", false},    {"", false},
                          {"no", true},   {"1", true},      {nullptr, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.useOAuth ? c.useOAuth : "(absent)");
        // Both branches are made QByteArrays so that the conditional has one type; the null row
        // writes a configuration without a Connection element.
        write("Config.xml", c.useOAuth ? QByteArray("<Configuration><Connection OAuthUseOAuth=\"") +
                                             c.useOAuth + "\"/></Configuration>"
                                       : QByteArray("<Configuration/>"));
        ASSERT_TRUE(m_config.readConfiguration());
        // The same object is reloaded for every row, so a false row after a true one also shows
        // that tokens from the earlier reload do not linger in the map.
        EXPECT_EQ(m_config.globalSettings().contains("Connection/OAuthAccessToken"), c.read);
    }
    // Switched on without a readable file: one line, no values.
    QFile::remove(path("Config.xml.oauth"));
    write("Config.xml", "<Configuration><Connection OAuthUseOAuth=\"true\"/></Configuration>");
    // The reload as a whole still succeeds: an unreadable side file costs its own values and not
    // the configuration.
    ASSERT_TRUE(m_config.readConfiguration());
    EXPECT_TRUE(
        m_log.contains("Failed to read oauth configuration file " + path("Config.xml.oauth").toStdString()));
    EXPECT_FALSE(m_config.globalSettings().contains("Connection/OAuthAccessToken"));
}

// Checks the effect of the Loglevel attribute through WouldLog(), as the level itself is not
// stored in the global map.
TEST_F(JobConfigTest, LogLevelFromFile)
{
    struct Case
    {
        const char* level;
        Zor::LogSeverity severity;
    };
    // Names are matched without regard to case. A name that is no level turns the logging off,
    // while an absent attribute leaves everything from LOG_TRACE upwards switched on.
    const Case cases[] = {{"Info", Zor::LOG_INFO},        {"debug", Zor::LOG_DEBUG},
                          {"Trace", Zor::LOG_TRACE},      {"ALWAYS", Zor::LOG_ALWAYS},
                          {"verbose", Zor::LOG_DISABLED}, {nullptr, Zor::LOG_TRACE}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.level ? c.level : "(absent)");
        write("Config.xml", c.level ? QByteArray("<Configuration><ExportOptions Loglevel=\"") + c.level +
                                          "\"/></Configuration>"
                                    : QByteArray("<Configuration/>"));
        ASSERT_TRUE(m_config.readConfiguration());
        // Relies on the numeric order of the severities. With "Info", each one from LOG_INFO
        // upwards must be logged and each one below it must not.
        for (uint32_t s = Zor::LOG_TRACE; s <= Zor::LOG_ALWAYS; ++s)
            EXPECT_EQ(Zor::LogModule::WouldLog(Zor::LOG_TYPE_INFO, static_cast<Zor::LogSeverity>(s)),
                      s >= c.severity)
                << "severity " << s;
        // Each row starts from LOG_TRACE again. Without this the last row, which has no attribute,
        // would begin with the severity left by "verbose".
        Zor::LogModule::SetGlobalInfoSeverity(Zor::LOG_TRACE);
    }
    bool ok = true;
    // The valid name "Disabled" and an unusable name return the same severity, so only the ok flag
    // tells them apart.
    EXPECT_EQ(JobConfiguration::logSeverityFromName("Disabled", &ok), Zor::LOG_DISABLED);
    EXPECT_TRUE(ok);
    EXPECT_EQ(JobConfiguration::logSeverityFromName("", &ok), Zor::LOG_DISABLED);
    EXPECT_FALSE(ok);
}

// A reload either replaces the maps as a whole or leaves them alone. The test tries a truncated,
// an empty and a deleted Config.xml in turn, and then a valid file without jobs, which must not be
// taken for a failure.
TEST_F(JobConfigTest, FailedReloadKeepsOldMaps)
{
    writeFixture();
    ASSERT_TRUE(m_config.readConfiguration());
    const SettingMap global = m_config.globalSettings();
    const SettingMap shareJob = m_config.jobSettings(kShareJob);
    const SearchItemMap items = m_config.searchItems(kShareJob);
    // Guards the comparisons below: had the first reload produced empty maps, "unchanged" would
    // hold without proving anything.
    ASSERT_FALSE(shareJob.isEmpty());

    // The configuration program is caught half-way through writing the file, then it is gone.
    const QByteArray full = read("Config.xml");
    // Half of the file is XML that breaks off with open elements; the empty array leaves a file of
    // zero bytes. Each has its own cause in the log.
    for (const QByteArray& broken : {full.left(full.size() / 2), QByteArray()})
    {
        write("Config.xml", broken);
        EXPECT_FALSE(m_config.readConfiguration());
        EXPECT_EQ(m_config.globalSettings(), global);
        EXPECT_EQ(m_config.jobSettings(kShareJob), shareJob);
        EXPECT_EQ(m_config.searchItems(kShareJob), items);
        EXPECT_EQ(m_config.jobIds().size(), 3);
    }
    QFile::remove(path("Config.xml"));
    EXPECT_FALSE(m_config.readConfiguration());
    EXPECT_EQ(m_config.jobSettings(kShareJob), shareJob);
    // Each an error line with its cause.
    const std::string failed = "Failed to read configuration file " + path("Config.xml").toStdString() + ": ";
    // One line for each of the three failed reloads: truncated, empty and deleted.
    EXPECT_EQ(m_log.matching(failed).size(), 3u);
    for (const char* cause :
         {"it is no well-formed XML (line ", "it is empty; ", "No such file or directory; "})
        EXPECT_TRUE(m_log.contains(failed + cause)) << cause;
    EXPECT_EQ(m_log.matching("; the jobs read before stay as they were").size(), 3u);
    // The jobs were reported once, by the good reload only.
    EXPECT_EQ(m_reportedJobs.size(), 1u);

    // A file without jobs is no failure: every job goes.
    write("Config.xml", "<Configuration><Jobs/></Configuration>");
    EXPECT_TRUE(m_config.readConfiguration());
    EXPECT_TRUE(m_config.jobIds().isEmpty());
    ASSERT_EQ(m_reportedJobs.size(), 2u);
    // The handler is called with an empty list, which is how its receiver learns that the earlier
    // jobs are gone. After a failed reload it is not called at all.
    EXPECT_TRUE(m_reportedJobs[1].isEmpty());
}

// A Config.xml that a Windows tool saved as UTF-16 with its byte-order mark, in either byte order,
// reads as the UTF-8 file does (iconv makes it), and the reset mode is recorded into it.
TEST_F(JobConfigTest, ConfigurationSavedAsUtf16IsRead)
{
    // The UTF-8 form is read first and its maps are kept as the reference for both UTF-16 forms.
    writeFixture();
    QByteArray utf8 = read("Config.xml");
    // The characters are chosen for their encodings: U+00FC and U+2013 take one UTF-16 unit each,
    // U+1D11E takes the surrogate pair D834 DD1E, so a reader that handles single units only would
    // damage the name.
    const QString name = QStringLiteral("Z\u00FCrich \u2013 \U0001D11E");
    utf8.replace("JobName=\"Azure job\"", "JobName=\"" + name.toUtf8() + "\"");
    write("Config.xml", utf8);
    ASSERT_TRUE(m_config.readConfiguration());
    // Done after the UTF-8 file was written and read, so that the XML declaration agrees with the
    // bytes that follow in the loop.
    utf8.replace("encoding=\"UTF-8\"", "encoding=\"UTF-16\"");
    const SettingMap global = m_config.globalSettings();
    const SettingMap azureJob = m_config.jobSettings(kAzureJob);
    // Makes sure that the replacement of the job name took effect; otherwise the comparisons below
    // would run without the special characters.
    ASSERT_EQ(azureJob.value("ExportOptions/JobName").toString(), name);
    const QStringList jobs = m_config.jobIds();

    // FF FE marks little-endian and FE FF big-endian text. The mark is put in front by hand
    // because iconv writes none when the charset names its byte order.
    for (const auto& [charset, mark] :
         {std::pair{"UTF-16LE", QByteArray("\xFF\xFE")}, {"UTF-16BE", QByteArray("\xFE\xFF")}})
    {
        SCOPED_TRACE(charset);
        write("Config.xml", mark + ZorTest::iconvFromUtf8(utf8, charset));

        ASSERT_TRUE(m_config.readConfiguration());
        EXPECT_EQ(m_config.globalSettings(), global);
        EXPECT_EQ(m_config.jobSettings(kAzureJob), azureJob);
        EXPECT_EQ(m_config.jobIds(), jobs);
        EXPECT_FALSE(m_log.contains("Failed to read configuration file"));
    }
    // Written back whole as UTF-8, and read again as it was.
    ASSERT_TRUE(m_config.setConfigurationResetMode(ModelResetMode::Requested, kAzureJob));
    // The file begins directly with the declaration, so the write-back keeps neither the UTF-16
    // encoding nor a byte-order mark.
    EXPECT_TRUE(read("Config.xml").startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    // The write-back changes the file and not the maps, so the new mode can be seen only after
    // this reload.
    ASSERT_TRUE(m_config.readConfiguration());
    EXPECT_EQ(m_config.jobSettings(kAzureJob).value("ExportOptions/JobName").toString(), name);
    EXPECT_EQ(m_config.getResetMode(kAzureJob), int(ModelResetMode::Requested));
}

// With nothing read before, a failed reload has no earlier state to keep: the maps stay empty and
// the job handler is not called.
TEST_F(JobConfigTest, MissingFileAtFirstLeavesNothing)
{
    EXPECT_FALSE(m_config.readConfiguration());
    EXPECT_TRUE(m_config.jobIds().isEmpty());
    EXPECT_TRUE(m_config.globalSettings().isEmpty());
    EXPECT_TRUE(m_reportedJobs.empty());
    EXPECT_FALSE(filesInFolder().contains("Config.xml")) << "reading creates no file";
}

// A key file that is refused must not lead to a fallback on another key, neither for reading the
// side files nor for writing tokens. Afterwards the key file is accepted and the side files have
// to match it.
TEST_F(JobConfigTest, RefusedKeyFileLeavesSideFilesUnread)
{
    writeFixture();
    write("open.key", QByteArray(128, 'k'));
    // The mode is set explicitly so that the umask plays no part. Read permission for others,
    // 0644, is what gets the file refused; 0640 is accepted further down.
    ASSERT_EQ(::chmod(QFile::encodeName(path("open.key")).constData(), 0644), 0);
    m_keyFile = path("open.key");
    // The refusal does not fail the reload. The plain settings of Config.xml are loaded, and only
    // the values from the enciphered files are left out.
    ASSERT_TRUE(m_config.readConfiguration());
    EXPECT_TRUE(m_log.contains("Side-file key file " + path("open.key").toStdString() + " refused"));
    EXPECT_FALSE(m_config.globalSettings().contains("Connection/Password"));
    EXPECT_FALSE(m_config.jobSettings(kShareJob).contains("Connection/ProxyPassword"));
    EXPECT_EQ(m_config.getSetting("Connection/Server").toString(), QStringLiteral("rec.example.test"));
    // Nor are tokens written under a key the installation meant to replace.
    const QByteArray oauth = read("Config.xml.oauth");
    EXPECT_FALSE(m_config.onSetNewTokens());
    EXPECT_EQ(read("Config.xml.oauth"), oauth);

    // With the key file fixed, the next reload reads the side files under that key.
    ASSERT_EQ(::chmod(QFile::encodeName(path("open.key")).constData(), 0640), 0);
    ASSERT_TRUE(m_config.readConfiguration());
    // The key file is now in use, but the password file still dates from writeFixture(), before
    // that key was chosen, so it cannot be deciphered.
    EXPECT_FALSE(m_config.globalSettings().contains("Connection/Password")) << "enciphered under another key";
    // Has to follow the reload that put the new key in force, since the helper enciphers with the
    // key current at this moment.
    ASSERT_TRUE(encryptToFile(path("Config.xml.password"), readData("Config.xml.password.xml")));
    ASSERT_TRUE(m_config.readConfiguration());
    EXPECT_EQ(m_config.getSetting("Connection/Password").toString(), QStringLiteral("web-secret"));
}

// The reset mode is written into the file as it is now and not as it was at the last reload, so a
// change saved in between by another program must survive.
TEST_F(JobConfigTest, ResetModeWriteBack)
{
    writeFixture();
    ASSERT_TRUE(m_config.readConfiguration());
    // The configuration program saves a change after the service's reload.
    QByteArray changed = read("Config.xml");
    // The service's maps still hold the old job name. If the write-back were built from them, the
    // renaming would be lost, which the check after the next reload would show.
    changed.replace("JobName=\"Azure job\"", "JobName=\"Azure job, renamed\"");
    write("Config.xml", changed);

    ASSERT_TRUE(m_config.setConfigurationResetMode(ModelResetMode::Resetted, kAzureJob));
    EXPECT_TRUE(
        m_log.contains("Setting configuration reset mode with Resetted for job " + kAzureJob.toStdString()));
    // The service's maps are left for the reload that the change brings.
    EXPECT_EQ(m_config.getResetMode(kAzureJob), ModelResetMode::Requested);
    // The lock file stays behind after the write, and no temporary copy does.
    EXPECT_EQ(filesInFolder(),
              (QStringList{"Config.xml", "Config.xml.lock", "Config.xml.oauth", "Config.xml.password"}));

    ASSERT_TRUE(m_config.readConfiguration());
    EXPECT_EQ(m_config.getResetMode(kAzureJob), ModelResetMode::Resetted);
    EXPECT_EQ(m_config.getJobSetting(kAzureJob, "ExportOptions/JobName").toString(),
              QStringLiteral("Azure job, renamed"));
    EXPECT_EQ(m_config.jobIds().size(), 3);
    // Jobs and criteria that the write-back had no business with are still complete, so the
    // document was carried over as a whole.
    EXPECT_EQ(m_config.searchItems(kShareJob).size(), 3);

    // Both sections of a job id that occurs twice are changed; the second had no ExportOptions.
    ASSERT_TRUE(m_config.setConfigurationResetMode(ModelResetMode::Requested, kShareJob));
    const QString written = QString::fromUtf8(read("Config.xml"));
    // The Azure job was set to Resetted above, so both matches come from the two sections of the
    // share job. The pattern allows for blanks around the equals sign.
    EXPECT_EQ(written.count(QRegularExpression(QStringLiteral("ResetMode\\s*=\\s*\"Requested\""))), 2)
        << written.toStdString();

    // An id that is not in the file writes nothing.
    const QByteArray before = read("Config.xml");
    // False here means that no job element matched; the file is compared byte by byte to show that
    // it was not rewritten with the same content either.
    EXPECT_FALSE(
        m_config.setConfigurationResetMode(ModelResetMode::Resetted, "11111111-2222-3333-4444-555555555555"));
    EXPECT_EQ(read("Config.xml"), before);
}

// Each cause that stops the write-back must be found in one log line together with the mode, the
// job and the file, so that the line is enough to act on.
TEST_F(JobConfigTest, AResetThatCannotBeRecordedIsAnErrorNamingTheFileAndTheCause)
{
    writeFixture();
    ASSERT_TRUE(m_config.readConfiguration());
    const std::string prefix = "Failed to record the reset mode Resetted of job " + kAzureJob.toStdString() +
                               " in " + path("Config.xml").toStdString() + ": ";
    // A way to spoil the folder, run just before the call, and the beginning of the cause expected
    // in the log. The XML cause stops before the column number so as not to depend on the parser's
    // count.
    struct Case
    {
        const char* name;
        std::function<void()> spoil;
        std::string cause;
    };
    // A folder in the place of the lock file stops the call before it gets to Config.xml; the
    // other two rows let the lock succeed and fail on the file itself.
    const Case cases[] = {
        {"lock file cannot be opened", [this] { ASSERT_TRUE(QDir().mkpath(path("Config.xml.lock"))); },
         path("Config.xml.lock").toStdString() + " is a folder where a file should be"},
        {"file missing", [this] { ASSERT_TRUE(QFile::remove(path("Config.xml"))); },
         "No such file or directory"},
        {"file no XML", [this] { write("Config.xml", "not xml <"); },
         "it is no well-formed XML (line 1, column "},
    };
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        // Undoes the previous row: Config.xml is written again, and the lock path is cleared
        // whether it is a folder, as the first row leaves it, or a plain file.
        writeFixture();
        QDir(path("Config.xml.lock")).removeRecursively();
        QFile::remove(path("Config.xml.lock"));
        // An ASSERT inside the lambda returns from the lambda only, so the checks below run even
        // when the spoiling itself failed.
        testCase.spoil();
        EXPECT_FALSE(m_config.setConfigurationResetMode(ModelResetMode::Resetted, kAzureJob));
        EXPECT_TRUE(m_log.contains(prefix + testCase.cause));
    }
}

// Both write-backs must give up when another holder keeps the configuration lock, and must leave
// their files alone when they do.
TEST_F(JobConfigTest, WriteBacksWaitForTheLock)
{
    writeFixture();
    ASSERT_TRUE(m_config.readConfiguration());
    const QByteArray config = read("Config.xml");
    const QByteArray oauth = read("Config.xml.oauth");
    // Each of the two blocked calls waits for this long, so the short limit keeps the test quick.
    m_config.setLockTimeout(200);
    // Plays the other program. It is a second lock object in the same process, so the test also
    // needs two such objects to exclude each other within one process.
    ConfigFileLock gui(path("Config.xml"));
    ASSERT_TRUE(gui.lock(ConfigFileLock::Exclusive));
    EXPECT_FALSE(m_config.setConfigurationResetMode(ModelResetMode::Requested, kAzureJob));
    // The ".oauth" file is guarded by the lock of Config.xml; it has none of its own.
    EXPECT_FALSE(m_config.onSetNewTokens());
    EXPECT_EQ(read("Config.xml"), config);
    EXPECT_EQ(read("Config.xml.oauth"), oauth);
    EXPECT_TRUE(m_log.contains("Timed out"));
    gui.unlock();
    // The same call succeeds once the lock is free, so the timeouts left the object usable.
    EXPECT_TRUE(m_config.setConfigurationResetMode(ModelResetMode::Requested, kAzureJob));
}

// Makes the write fail part of the way through by means of a file-size limit and checks that the
// old file is still there in full.
TEST_F(JobConfigTest, FailedWriteBackLeavesTheFileWhole)
{
    writeFixture();
    // A file larger than the file-size limit below, so the new copy cannot be written whole.
    QByteArray big = read("Config.xml");
    big.replace("AdditionalMetadataInfo=\"extra\"",
                "AdditionalMetadataInfo=\"" + QByteArray(20000, 'x') + "\"");
    write("Config.xml", big);
    ASSERT_TRUE(m_config.readConfiguration());

    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which by default ends the process. When it is ignored,
    // the write returns an error that the code under test can handle.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again afterwards. At 8192 bytes it is well below the 20000 bytes of the padded attribute
    // alone.
    small.rlim_cur = 8192;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked after the limit and the signal handler are back, because a
    // failing check writes output that might itself go to a file under the limit.
    const bool written = m_config.setConfigurationResetMode(ModelResetMode::Requested, kAzureJob);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(written);
    EXPECT_TRUE(m_log.contains("Failed to write configuration file"));
    EXPECT_EQ(read("Config.xml"), big);
    // The half-written copy has been removed as well; only the lock file has been added to the
    // fixture's files.
    EXPECT_EQ(filesInFolder(),
              (QStringList{"Config.xml", "Config.xml.lock", "Config.xml.oauth", "Config.xml.password"}));
}

// New tokens go from the global map into the ".oauth" file, and the values that did not change
// must still be there afterwards.
TEST_F(JobConfigTest, NewTokensWriteBack)
{
    writeFixture();
    write("Config.xml", "<Configuration><Connection OAuthUseOAuth=\"true\"/></Configuration>");
    ASSERT_TRUE(m_config.readConfiguration());
    // These keys exist already, since the reload took them from the ".oauth" file. The calls
    // change the map in memory; onSetNewTokens() is what brings the values to the file.
    m_config.setSetting("Connection/OAuthAccessToken", "access-2");
    m_config.setSetting("Connection/OAuthRefreshToken", "refresh-2");
    m_config.setSetting("Connection/OAuthExpirationAt", "1700000200000");
    ASSERT_TRUE(m_config.onSetNewTokens());
    EXPECT_TRUE(m_log.contains("Set new token configuration at " + path("Config.xml.oauth").toStdString()));

    // Reads everything again, so the values compared below come from the file and not from the
    // calls above. The client secret, id and scope were never set here and must have been carried
    // over.
    ASSERT_TRUE(m_config.readConfiguration());
    expectMap(m_config.globalSettings(),
              {
                  {"Connection/OAuthAccessToken", "access-2"},
                  {"Connection/OAuthRefreshToken", "refresh-2"},
                  {"Connection/OAuthExpirationAt", "1700000200000"},
                  {"Connection/OAuthClientSecret", "client-secret"},
                  {"Connection/OAuthClientId", "client-id"},
                  {"Connection/OAuthScope", "export"},
              },
              "after the write-back");
    EXPECT_FALSE(m_log.contains("access-2"));

    // Without a ".oauth" file nothing is created.
    QFile::remove(path("Config.xml.oauth"));
    // The write-back updates an existing file. Without one it fails and says so, even though the
    // map still holds all the token values.
    EXPECT_FALSE(m_config.onSetNewTokens());
    EXPECT_TRUE(
        m_log.contains("Failed to set new token configuration at " + path("Config.xml.oauth").toStdString()));
    EXPECT_FALSE(QFile::exists(path("Config.xml.oauth")));
}

// Needs no fixture, as the check is a static function of the text alone. A job id also becomes a
// folder name, as with the Azure job's export path, so nothing but the plain lower-case form with
// hyphens is accepted.
TEST(JobIds, OnlyCanonicalUuidText)
{
    // The row with the trailing newline is there because a regular expression closed with "$"
    // would let it through. The one after it is a single digit short, and the "../" row has a
    // valid id behind a path step.
    const std::pair<const char*, bool> cases[] = {
        {"0f8fad5b-d9cb-469f-a165-70867728950e", true},     {"0F8FAD5B-D9CB-469F-A165-70867728950E", false},
        {"{0f8fad5b-d9cb-469f-a165-70867728950e}", false},  {"0f8fad5bd9cb469fa16570867728950e", false},
        {"0f8fad5b-d9cb-469f-a165-70867728950e\n", false},  {"0f8fad5b-d9cb-469f-a165-70867728950", false},
        {"../0f8fad5b-d9cb-469f-a165-70867728950e", false}, {"", false},
    };
    for (const auto& [text, accepted] : cases)
        EXPECT_EQ(JobConfiguration::isCanonicalJobId(QString::fromLatin1(text)), accepted) << text;
}
