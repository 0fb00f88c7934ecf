// The configuration program's files as the service reads them: its own reader (config-dump) and
// writer (jobdb-fixture), run as child processes.

#include "GuiTestEnvironment.h"
#include "MainWindowFixture.h"
#include "MessageBoxSeam.h"
#include "ServiceTestSupport.h"

#include "config/ConfigurationFile.h"
#include "config/GuiSettings.h"
#include "jobs/SQLiteDatabase.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

using namespace Zor::Vyr;
using namespace ZorTest;

namespace
{

// Runs the service's reader on a configuration and returns the JSON it prints, with the settings
// under "global" and the jobs by id under "jobs". Output that is not JSON gives an empty object,
// so the callers' comparisons fail on absent values. The extra arguments can also make the program
// change the configuration, as the reset mode test does.
QJsonObject configDump(const QString& config, const QStringList& extra = {})
{
    QProcess dump;
    dump.start(QStringLiteral(ZOR_CONFIG_DUMP_PROGRAM), QStringList{config} + extra);
    EXPECT_TRUE(dump.waitForFinished(60000));
    EXPECT_EQ(dump.exitCode(), 0) << dump.readAllStandardError().constData();
    return QJsonDocument::fromJson(dump.readAllStandardOutput()).object();
}

// These ids are also the keys under which the dump lists the jobs, so they must differ from each
// other.
const char* const s_shareId = "11111111-1111-1111-1111-111111111111";
const char* const s_azureId = "22222222-2222-2222-2222-222222222222";
const char* const s_localId = "33333333-3333-3333-3333-333333333333";

// Builds a job the way the window's save takes it. The drive type serves as the job's name too,
// and secretKey names the Connection value that holds the secret: SharePassword for the Share and
// Local jobs, AzureAccountKey for Azure.
Zor::Section jobSection(const char* id, const char* driveType, const char* secretKey, const char* secret)
{
    Zor::Section job("Job");
    ConfigurationFile::setValueText(job, "JobID", QLatin1String(id));
    ConfigurationFile::setValueText(job, "JobName", QLatin1String(driveType));
    ConfigurationFile::setValueText(job, "DriveType", QLatin1String(driveType));
    ConfigurationFile::setValueText(job, "SaveJob", QStringLiteral("true"));
    Zor::Section connection("Connection");
    ConfigurationFile::setValueText(connection, "ShareServer", QStringLiteral("server"));
    ConfigurationFile::setValueText(connection, secretKey, QLatin1String(secret));
    job.add(connection);
    Zor::Section options("ExportOptions");
    ConfigurationFile::setValueText(options, "ExportPath", QStringLiteral("/out"));
    job.add(options);
    return job;
}

// Creates the data folder before each test, because some tests write Config.xml there themselves
// before a window is opened.
class ServiceContract : public testing::Test
{
protected:
    void SetUp() override { QDir().mkpath(GuiTestEnvironment::dataFolder()); }
};

TEST_F(ServiceContract, TheServiceReadsWhatThePagesSaved)
{
    auto window = openMainWindow();
    const QString config = QDir(GuiTestEnvironment::dataFolder()).absoluteFilePath("Config.xml");
    // Service key, widget, value typed in.
    struct Row
    {
        const char* serviceKey;
        const char* widget;
        const char* text;
    };
    const Row fields[] = {
        {"Connection/Server", "Server", "rec.example"},
        {"Connection/Port", "Port", "8443"},
        {"Connection/Username", "Username", "admin"},
        {"Connection/Password", "Password", "pw"},
        {"Connection/ProxyServer", "ProxyServer", "proxy"},
        {"Connection/ProxyPort", "ProxyPort", "3128"},
        {"Connection/ProxyUsername", "ProxyUsername", "pu"},
        {"Connection/ProxyPassword", "ProxyPassword", "ppw"},
        {"Connection/ReplayServerIP", "ReplayServerIP", "r"},
        {"Connection/ReplayServerPort", "ReplayServerPort", "9"},
        {"Connection/OAuthClientId", "OAuthClientId", "cid"},
        {"Connection/OAuthClientSecret", "OAuthClientSecret", "cs"},
        {"Connection/OAuthScope", "OAuthScope", "sc"},
        {"ExportOptions/DateTimeFormat", "DateTimeFormat", "yyyy"},
    };
    // The widgets are found by object name. findChild gives null for an unknown name, so renaming
    // a widget on a page means changing these tables too.
    for (const Row& row : fields)
        window->findChild<QLineEdit*>(row.widget)->setText(row.text);
    const Row spins[] = {
        {"Connection/ReconnectAttempts", "ReconnectAttempts", "7"},
        {"Connection/PollInterval", "PollInterval", "9"},
        {"Connection/ParallelProcessings", "ParallelProcessings", "3"},
        {"Connection/ConnectTimeout", "ConnectTimeout", "50"},
        {"Connection/TransferTimeout", "TransferTimeout", "70"},
        {"ExportOptions/DownloadReplyTimeout", "DownloadReplyTimeout", "170"},
        {"ExportOptions/MaxLogHistorySize", "MaxLogHistorySize", "250"},
    };
    // A spin box clamps what it is given to its range, so the numbers in the table must lie within
    // the limits of their boxes to come back unchanged.
    for (const Row& row : spins)
        window->findChild<QSpinBox*>(row.widget)->setValue(QString(row.text).toInt());
    window->findChild<QCheckBox*>("OAuthUseOAuth")->setChecked(true);
    window->findChild<QCheckBox*>("EnableLogging")->setChecked(true);

    // The settings' own save, then the jobs' (each of which stores its job alone).
    ASSERT_TRUE(window->saveConfiguration(false, Zor::Section()));
    ASSERT_TRUE(
        window->saveConfiguration(false, jobSection(s_shareId, "Share", "SharePassword", "share-pw")));
    ASSERT_TRUE(
        window->saveConfiguration(false, jobSection(s_azureId, "Azure", "AzureAccountKey", "azure-key")));
    ASSERT_TRUE(window->saveConfiguration(false, jobSection(s_localId, "Local", "SharePassword", "csv-pw")));
    EXPECT_TRUE(MessageBoxSeam::boxes().isEmpty());

    // Read after the last of the four saves, so the global values checked below must also have
    // come through the three job saves that followed the settings' own.
    const QJsonObject dump = configDump(config);
    const QJsonObject global = dump.value("global").toObject();
    for (const Row& row : fields)
        EXPECT_EQ(global.value(row.serviceKey).toString(), row.text) << row.serviceKey;
    for (const Row& row : spins)
        EXPECT_EQ(global.value(row.serviceKey).toString(), row.text) << row.serviceKey;
    EXPECT_EQ(global.value("Connection/OAuthUseOAuth").toString(), "true");
    EXPECT_EQ(global.value("Connection/EnableLogging").toString(), "true");
    // This test sets no widget for the value, so it checks what a save leaves there when nobody
    // has touched it.
    EXPECT_EQ(global.value("ExportOptions/DeleteHistoryLoggingAfter").toString(), "0;1;0");

    const QJsonObject jobs = dump.value("jobs").toObject();
    // The three saved here and the first job the start made (there was no configuration).
    ASSERT_EQ(jobs.size(), 4);
    // The service lists a job's SharePassword as Connection/ProxyPassword, while the Azure key
    // keeps its own name. Three different secrets show that none ended up with another job.
    EXPECT_EQ(jobs.value(s_shareId).toObject().value("Connection/ProxyPassword").toString(), "share-pw");
    EXPECT_EQ(jobs.value(s_azureId).toObject().value("Connection/AzureAccountKey").toString(), "azure-key");
    EXPECT_EQ(jobs.value(s_localId).toObject().value("Connection/ProxyPassword").toString(), "csv-pw");
    EXPECT_EQ(jobs.value(s_localId).toObject().value("ExportOptions/ExportPath").toString(), "/out");
}

TEST_F(ServiceContract, TheServicesResetModeSurvivesTheNextSave)
{
    // The window stays open while the service's program changes the file behind it, so what the
    // window read at its start is out of date by the second save. That save has to keep the job as
    // the file holds it by then.
    auto window = openMainWindow();
    const QString config = QDir(GuiTestEnvironment::dataFolder()).absoluteFilePath("Config.xml");
    ASSERT_TRUE(window->saveConfiguration(false, jobSection(s_shareId, "Share", "SharePassword", "pw")));
    // Called for its effect on the file; the dump it returns is not needed.
    configDump(config, {"--reset-mode", "Resetted", s_shareId});
    // Gives the settings' save a changed value to write, and the save is of the settings alone,
    // with an empty section in place of a job.
    window->findChild<QLineEdit*>("Username")->setText("other");
    ASSERT_TRUE(window->saveConfiguration(false, Zor::Section()));
    const QJsonObject job = configDump(config).value("jobs").toObject().value(s_shareId).toObject();
    EXPECT_EQ(job.value("ExportOptions/ResetMode").toString(), "Resetted");
    EXPECT_EQ(job.value("Connection/ProxyPassword").toString(), "pw");
}

TEST_F(ServiceContract, SaveAsWritesTheSettingsAndEveryJobToTheNewPath)
{
    const QString config = QDir(GuiTestEnvironment::dataFolder()).absoluteFilePath("Config.xml");
    {
        // The window is closed at the end of this block, before the file is edited by hand below.
        auto window = openMainWindow();
        window->findChild<QLineEdit*>("Server")->setText("rec.example");
        window->findChild<QLineEdit*>("Password")->setText("login-pw");
        ASSERT_TRUE(
            window->saveConfiguration(false, jobSection(s_shareId, "Share", "SharePassword", "share-pw")));
        ASSERT_TRUE(
            window->saveConfiguration(false, jobSection(s_azureId, "Azure", "AzureAccountKey", "azure-key")));
        ASSERT_TRUE(
            window->saveConfiguration(false, jobSection(s_localId, "Local", "SharePassword", "csv-pw")));
    }
    // A value of the service's that no page shows.
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The replacement applies to each place where a tag begins this way, so the Connection
    // elements of jobs in this text get the value as well as the global one. The comparison per
    // job further down then covers it too.
    const QByteArray text = file.readAll().replace("<Connection", "<Connection TlsCaFile=\"/etc/ca.pem\"");
    file.close();
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();
    // The reference for both copies. The check after it makes sure the edit was understood by the
    // service's reader; otherwise the copies could match without the value.
    const QJsonObject original = configDump(config);
    ASSERT_EQ(original.value("global").toObject().value("Connection/TlsCaFile").toString(), "/etc/ca.pem");

    // A new path, or an empty file a save dialog made there.
    const QString folder = GuiTestEnvironment::testFolder() + "/elsewhere";
    QDir().mkpath(folder);
    // The temporary file object creates the empty file and closes it at the end of the statement.
    QFile(folder + "/empty.xml").open(QIODevice::WriteOnly);
    for (const QString& copy : {folder + "/copy.xml", folder + "/empty.xml"})
    {
        // A window that read the file saves its jobs one by one into the copy, then the settings.
        auto window = openMainWindow();
        // The three saved above and the first job the first start made.
        ASSERT_EQ(window->loadedJobSections().size(), 4);
        // The login put the fake recording system's login on the page: the file's is typed back.
        for (const char* key : {"Server", "Port", "Username", "Password", "ProxyServer", "ProxyPort",
                                "ProxyUsername", "ProxyPassword"})
            window->findChild<QLineEdit*>(key)->setText(
                original.value("global").toObject().value(QStringLiteral("Connection/") + key).toString());
        // The path in this field is where the following saves go, while the jobs and the values no
        // page shows still come from the file the window read.
        window->findChild<QLineEdit*>("ConfigurationFile")->setText(copy);
        // Each section is taken by value, since SaveJob is set on it before it is saved. The first
        // round of this loop meets a target that does not exist yet or is empty, so a job's save
        // has to cope with both.
        for (Zor::Section job : window->loadedJobSections())
        {
            ConfigurationFile::setValueText(job, "SaveJob", QStringLiteral("true"));
            ASSERT_TRUE(window->saveConfiguration(false, job)) << copy.toStdString();
        }
        ASSERT_TRUE(window->saveConfiguration(false, Zor::Section()));
        EXPECT_TRUE(MessageBoxSeam::boxes().isEmpty());

        const QJsonObject copied = configDump(copy);
        // Compares the whole global object, which includes TlsCaFile: it has no widget, so it can
        // reach the copy from the original file alone.
        EXPECT_EQ(copied.value("global"), original.value("global")) << copy.toStdString();
        const QJsonObject jobs = copied.value("jobs").toObject();
        ASSERT_EQ(jobs.keys(), original.value("jobs").toObject().keys());
        for (const QString& id : jobs.keys())
        {
            const QJsonObject was = original.value("jobs").toObject().value(id).toObject();
            const QJsonObject is = jobs.value(id).toObject();
            // The jobs are compared in both directions. Each value of the original must be equal
            // in the copy, and a key found in the copy alone is accepted if its value is empty.
            for (const QString& key : was.keys())
                EXPECT_EQ(is.value(key), was.value(key)) << id.toStdString() << " " << key.toStdString();
            // The copy may spell out an empty share password the original left out.
            for (const QString& key : is.keys())
            {
                if (!was.contains(key))
                    EXPECT_EQ(is.value(key).toString(), "") << id.toStdString() << " " << key.toStdString();
            }
        }
        // Points the program back at the original, so that the next round's window starts from it
        // and not from the copy just written: empty.xml must be made from Config.xml, not from
        // copy.xml.
        guiSettings().setValue("ExportOptions/ConfigurationFile", config);
    }
}

TEST_F(ServiceContract, ARunningServiceReloadsAfterASave)
{
    ServiceTest::Machine machine;
    const QString config = machine.dataPath(QStringLiteral("Config.xml"));
    // Set before the window is opened, so that the window and the service started below work on
    // the same file.
    guiSettings().setValue("ExportOptions/ConfigurationFile", config);
    auto window = openMainWindow();
    window->findChild<QLineEdit*>("Password")->setText("login-pw");
    ASSERT_TRUE(window->saveConfiguration(false, Zor::Section()));
    ASSERT_TRUE(
        window->saveConfiguration(false, jobSection(s_shareId, "Share", "SharePassword", "share-pw")));

    ServiceTest::Service service(machine);
    ASSERT_TRUE(service.start());
    const QString found = QStringLiteral("Found configuration at ") + config;
    // Waits until the service has found the configuration once. Saving earlier could let its first
    // read pick up the new job already, and the test would not see a reload.
    ASSERT_TRUE(service.waitForLines(found)) << service.outputText();
    ASSERT_TRUE(
        window->saveConfiguration(false, jobSection(s_azureId, "Azure", "AzureAccountKey", "azure-key")));
    // The second such line belongs to the reload: the first was printed at the start. The monitor
    // line that follows names the Azure job, which was not in the file when the service started.
    EXPECT_TRUE(service.waitForLines(found, 2)) << service.outputText();
    EXPECT_TRUE(service.waitForLines(QStringLiteral("Adding search monitor with id ") + s_azureId))
        << service.outputText();
    EXPECT_EQ(service.count(QStringLiteral("neither read nor written")), 0);
    // The service is stopped and waited for before its files are read again, so nothing is still
    // at work on them during the dump.
    service.signal(SIGTERM);
    EXPECT_TRUE(service.finish()) << service.outputText();

    // What that reload read: the service's own reader on the same files.
    const QJsonObject dump = configDump(config);
    EXPECT_EQ(dump.value("global").toObject().value("Connection/Password").toString(), "login-pw");
    const QJsonObject jobs = dump.value("jobs").toObject();
    EXPECT_EQ(jobs.value(s_shareId).toObject().value("Connection/ProxyPassword").toString(), "share-pw");
    EXPECT_EQ(jobs.value(s_azureId).toObject().value("Connection/AzureAccountKey").toString(), "azure-key");
}

// The counterpart of the hand-made schema in the job database tests: here the service's own writer
// makes the tables, so a change of its schema that the reader does not follow shows up as a wrong
// count or value.
TEST_F(ServiceContract, StatisticsOfADatabaseTheServiceWrote)
{
    const QString folder = GuiTestEnvironment::testFolder() + "/jobdb";
    QDir().mkpath(folder);
    QDir::setCurrent(folder);
    QProcess fixture;
    // The numbers are chosen to tell the counts apart: 5 rows exported without an error, 2
    // exported with one and 3 waiting for another try.
    fixture.start(QStringLiteral(ZOR_JOBDB_FIXTURE_PROGRAM),
                  {folder + "/abc.sqlite", "--stat", "CollectCount=4", "--stat", "TTLChanges=2", "--stat",
                   "NextExecution=123456", "--errors", "250", "--exported", "5", "--exported-errors", "2",
                   "--retried", "3", "--single-finished"});
    ASSERT_TRUE(fixture.waitForFinished(60000));
    ASSERT_EQ(fixture.exitCode(), 0) << fixture.readAllStandardError().constData();

    SQLiteDatabase database("abc.sqlite");
    ASSERT_TRUE(database.open());
    const QSettingsMap statistics = database.readStatistics();
    EXPECT_EQ(statistics.size(), 15);
    EXPECT_EQ(statistics.value("FerrowStatus/CollectStatusCount").toInt(), 4);
    EXPECT_EQ(statistics.value("FerrowStatus/TTLChanges").toInt(), 2);
    EXPECT_EQ(statistics.value("FerrowStatus/NextExecution").toLongLong(), 123456);
    // Failed for good, and failed and waiting for another try.
    EXPECT_EQ(statistics.value("FerrowStatus/DownloadErrorsTotal").toInt(), 5);
    EXPECT_EQ(statistics.value("FerrowStatus/DownloadRetries").toInt(), 3);
    EXPECT_EQ(statistics.value("FerrowStatus/DownloadStatusTotal").toInt(), 5);
    EXPECT_EQ(statistics.value("FerrowStatus/SingleFinished"), QVariant(true));
    // With 250 messages the first page is full and the one at offset 200 holds the last 50;
    // positions count from 0, so 249 is the last.
    EXPECT_EQ(database.readErrorMessages(0).size(), 100);
    EXPECT_EQ(database.readErrorMessages(200).size(), 50);
    EXPECT_TRUE(database.hasErrorMessageAt(249));
    EXPECT_FALSE(database.hasErrorMessageAt(250));
    // The fixture stored the flag as set, and this call clears it. The same open connection must
    // then read the new value, not one kept from before.
    database.setSingleFinished();
    EXPECT_EQ(database.readStatistics().value("FerrowStatus/SingleFinished"), QVariant(false));
}

} // namespace

TEST_F(ServiceContract, ASavedLoginLeavesNoSecretInClear)
{
    // A configuration written by hand, with the login's secrets in clear and no side file: a save
    // writes the page's secrets to the side file and leaves none in clear.
    const QString config = QDir(GuiTestEnvironment::dataFolder()).absoluteFilePath("Config.xml");
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<?xml version=\"1.0\"?><Configuration><ExportOptions/><Connection Server=\"rec.example\" "
               "Password=\"clear-pw\" ProxyPassword=\"proxy-clear\"/><Jobs/></Configuration>\n");
    file.close();

    auto window = openMainWindow();
    // Differs from the proxy password in the file, so the dump below shows which of the two was
    // saved.
    window->findChild<QLineEdit*>("ProxyPassword")->setText("proxy-page");
    window->findChild<QLineEdit*>("Username")->setText("other");
    ASSERT_TRUE(window->saveConfiguration(false, Zor::Section()));

    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_FALSE(text.contains("clear-pw")) << text.constData();
    EXPECT_FALSE(text.contains("proxy-clear")) << text.constData();
    const QJsonObject global = configDump(config).value("global").toObject();
    EXPECT_EQ(global.value("Connection/ProxyPassword").toString(), "proxy-page");
    // Compared with the widget and not with a fixed text, because the login while the window opens
    // can replace what the file had put on the page.
    EXPECT_EQ(global.value("Connection/Password").toString(),
              window->settingWidgetValue("Password").toString());
}

// A job's save stores that job alone: the global values, the login and its secret stay as the file
// holds them, whatever the pages show (the login put the fake recording system on them); a secret
// left in clear goes into the side file all the same.
TEST_F(ServiceContract, AJobsSaveKeepsTheFilesGlobalValuesAndLogin)
{
    const QString config = QDir(GuiTestEnvironment::dataFolder()).absoluteFilePath("Config.xml");
    // The first round has global values to preserve, with a password in clear; the second has
    // neither an ExportOptions nor a Connection element, so the save must not fill in values from
    // the pages.
    for (const QByteArray& globals :
         {QByteArray("<ExportOptions DateTimeFormat=\"yyyy\" Loglevel=\"Trace\"/><Connection "
                     "Server=\"rec.example\" Username=\"admin\" Password=\"clear-pw\" PollInterval=\"77\"/>"),
          QByteArray()})
    {
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("<?xml version=\"1.0\"?><Configuration>" + globals + "<Jobs/></Configuration>\n");
        file.close();
        // The side file of the round before would otherwise supply its password to the dump taken
        // next.
        QFile::remove(config + ".password");
        const QJsonObject before = configDump(config).value("global").toObject();

        auto window = openMainWindow();
        // Makes the pages differ from the file in both rounds: in the first the file has admin and
        // 77. Neither the name nor the 5 may appear after a job's save.
        window->findChild<QLineEdit*>("Username")->setText("someone-else");
        window->findChild<QSpinBox*>("PollInterval")->setValue(5);
        ASSERT_TRUE(
            window->saveConfiguration(false, jobSection(s_localId, "Local", "SharePassword", "csv-pw")));
        EXPECT_TRUE(MessageBoxSeam::boxes().isEmpty());

        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        file.close();
        EXPECT_FALSE(text.contains("clear-pw")) << text.constData();
        EXPECT_FALSE(text.contains("someone-else")) << text.constData();
        const QJsonObject dump = configDump(config);
        QJsonObject global = dump.value("global").toObject();
        // The service reads the login's secrets from the side file only: the one in clear is there now.
        EXPECT_EQ(global.take("Connection/Password").toString(), globals.isEmpty() ? "" : "clear-pw");
        EXPECT_EQ(global.take("Connection/ProxyPassword").toString(), "");
        EXPECT_EQ(global, before) << QJsonDocument(global).toJson().constData() << " was "
                                  << QJsonDocument(before).toJson().constData();
        EXPECT_TRUE(dump.value("jobs").toObject().contains(s_localId));
        // The pages still differ from the file: the settings' own save is still offered.
        EXPECT_TRUE(window->findChild<QPushButton*>("ApplySettings")->isEnabled());
    }
}
