/*
 * Checks how export settings choose a destination and how files reach a network share. The rule
 * test needs no server: it turns key/value maps into DestinationSettings and queries them. The
 * share tests run against a Samba peer whose login and port fill the settings; refusals arrive
 * through a callback in one list that grows during a test. A destination has to be connected
 * before files are staged, published or appended to, and the contents are then fetched through the
 * peer, independently of the code under test. The outage test stops the peer before the monitor
 * starts and counts the error rows of an hour.
 */
#include "DestinationOutage.h"
#include "SambaPeer.h"
#include "TestSupport.h"

#include "destinations/NetworkShareDestination.h"

#include <Zor/Vyr/ModelEnums.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Zor::Vyr;

namespace
{

// Two maps stand in for the job's and the global settings. A key that is absent from its map
// yields the fallback that readDestinationSettings hands in, so a test sees the reader's own
// defaults for whatever it leaves out.
DestinationSettings settingsFrom(const QMap<QString, QVariant>& job,
                                 const QMap<QString, QVariant>& global = {})
{
    // Both lambdas hold references to the caller's maps, so they are valid just for the duration
    // of this call.
    return readDestinationSettings(
        QStringLiteral("0b7e8c1a-3f52-4d7e-9a41-2c6f1e0d9b33"),
        [&](const QString& name, const QVariant& fallback) { return job.value(name, fallback); },
        [&](const QString& name, const QVariant& fallback) { return global.value(name, fallback); },
        QStringLiteral("/work"));
}

TEST(DestinationRules, DriveTypeAndNetworkPath)
{
    struct Case
    {
        // Null means that the key is not stored at all, which is a different case from storing an
        // empty text.
        const char* driveType;
        const char* metadataFormat;
        const char* exportPath;
        const char* csvFileName;
        bool azure;
        bool network;
    };
    // The last two rows differ in the metadata format alone: "CsvSingleFile" is judged by
    // /srv/run.csv and is local, "Csv" is judged by \\fs01\export and is a network path.
    const Case cases[] = {
        // DriveType missing: local, no Azure.
        {nullptr, "Flat", "/srv/export", "", false, false},
        {"Azure", "Flat", "/work/job", "", true, false},
        {"azure", "Flat", "/work/job", "", false, false}, // keys are case-sensitive
        {"Share", "Structured", "\\\\fs01\\export", "", false, true},
        // A single CSV file decides by its own path, whatever the export folder.
        {"Local", "CsvSingleFile", "/srv/export", "\\\\fs01\\csv\\run.csv", false, true},
        {"Share", "CsvSingleFile", "\\\\fs01\\export", "/srv/run.csv", false, false},
        {"Share", "Csv", "\\\\fs01\\export", "/srv/run.csv", false, true},
    };
    for (const Case& c : cases)
    {
        QMap<QString, QVariant> job{
            {QStringLiteral("ExportOptions/MetadataFormat"), QLatin1String(c.metadataFormat)},
            {QStringLiteral("ExportOptions/ExportPath"), QLatin1String(c.exportPath)},
            {QStringLiteral("ExportOptions/CsvFileName"), QLatin1String(c.csvFileName)}};
        // Inserting a null as an empty text would hide the fallback for a missing DriveType, which
        // the first row is there to check.
        if (c.driveType)
            job.insert(QStringLiteral("ExportOptions/DriveType"), QLatin1String(c.driveType));
        const DestinationSettings settings = settingsFrom(job);
        EXPECT_EQ(isAzureDestination(settings), c.azure) << (c.driveType ? c.driveType : "(none)");
        EXPECT_EQ(isNetworkPath(settings), c.network) << c.exportPath << " " << c.csvFileName;
    }

    // For a share the proxy keys carry the target: ProxyServer is the server and ProxyPort the
    // share name. The TCP port comes from the global SharePort, where the text "1445" becomes the
    // number 1445.
    const DestinationSettings share =
        settingsFrom({{QStringLiteral("ExportOptions/DriveType"), QStringLiteral("Share")},
                      {QStringLiteral("Connection/ProxyServer"), QStringLiteral("fs01")},
                      {QStringLiteral("Connection/ProxyPort"), QStringLiteral("export")},
                      {QStringLiteral("Connection/ProxyUsername"), QStringLiteral("svc")},
                      {QStringLiteral("Connection/ProxyPassword"), QStringLiteral("pw")}},
                     {{QStringLiteral("Connection/SharePort"), QStringLiteral("1445")}});
    EXPECT_EQ(share.share.server, QStringLiteral("fs01"));
    EXPECT_EQ(share.share.share, QStringLiteral("export"));
    EXPECT_EQ(share.share.user, QStringLiteral("svc"));
    EXPECT_EQ(share.share.password, QStringLiteral("pw"));
    EXPECT_EQ(share.share.port, 1445);
    // The remote name is built from server and share alone; the port does not appear in it.
    EXPECT_EQ(NetworkShareDestination::remoteName(share), QStringLiteral("\\\\fs01\\export"));
}

// Gives a test its own Samba peer, an empty work folder and settings that are right for that peer.
// Tests that need a bad value change a copy, so m_settings stays usable for a later good connect.
class ShareDestinationTest : public testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // server.
        ASSERT_TRUE(m_samba.start(&error)) << error.toStdString();
        ASSERT_TRUE(m_work.isValid());
        m_settings.jobId = QStringLiteral("0b7e8c1a-3f52-4d7e-9a41-2c6f1e0d9b33");
        m_settings.driveType = ModelDriveType::Share;
        // Server and share are named here and again in the share settings below, and the two have
        // to agree. The folder calls under the share is the job's export folder.
        m_settings.exportPath = QStringLiteral("\\\\127.0.0.1\\export\\calls");
        m_settings.share.server = QStringLiteral("127.0.0.1");
        m_settings.share.share = QStringLiteral("export");
        m_settings.share.user = m_samba.user();
        m_settings.share.password = m_samba.password();
        m_settings.share.port = m_samba.port();
        m_settings.workingDirectory = m_work.path();
    }
    // The callback captures the fixture, so a destination built with this report must not outlive
    // it. The tests keep theirs as locals of the test body.
    DestinationReport report()
    {
        DestinationReport result;
        result.errorOccured = [this](const QString& error) { m_errors.append(error); };
        return result;
    }

    ZorTest::SambaPeer m_samba;
    QTemporaryDir m_work;
    DestinationSettings m_settings;
    // Nothing empties this list during a test, so the expected sizes count the refusals since its
    // start.
    QStringList m_errors;
};

// One destination goes through all the connects, which shows that a refusal neither blocks nor
// colours the next attempt. Four of them fail, and each adds one entry to m_errors.
TEST_F(ShareDestinationTest, ConnectsWithTheJobsLoginAndSignalsRefusals)
{
    NetworkShareDestination destination(report());
    EXPECT_TRUE(destination.connectNetworkShare(m_settings));
    EXPECT_TRUE(destination.isConnected());
    EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join(QLatin1Char('\n')).toStdString();

    // A wrong password: the connection state is cleared and the refusal signalled with the
    // system's reason, never with a password.
    DestinationSettings wrong = m_settings;
    wrong.share.password = QStringLiteral("wrong password");
    EXPECT_FALSE(destination.connectNetworkShare(wrong));
    EXPECT_FALSE(destination.isConnected());
    // Fatal on purpose: the lines below read the first entry, which an empty list does not have.
    ASSERT_EQ(m_errors.size(), 1);
    const QString prefix =
        QStringLiteral("Failed to connect to server '\\\\127.0.0.1\\export' with user 'zortest': ");
    EXPECT_TRUE(m_errors.first().startsWith(prefix)) << m_errors.first().toStdString();
    // Being longer than the prefix proves that some reason follows it, without tying the test to
    // the system's wording.
    EXPECT_GT(m_errors.first().size(), prefix.size());
    EXPECT_FALSE(m_errors.first().contains(QStringLiteral("wrong password")));
    EXPECT_FALSE(m_errors.first().contains(m_samba.password()));

    // Without a password the account's own Kerberos ticket would be used; there is none here.
    DestinationSettings noPassword = m_settings;
    noPassword.share.password.clear();
    EXPECT_FALSE(destination.connectNetworkShare(noPassword));
    EXPECT_EQ(m_errors.size(), 2);

    // A good login to a share whose folder cannot be listed.
    DestinationSettings closed = m_settings;
    closed.share.share = QStringLiteral("closed");
    EXPECT_FALSE(destination.connectNetworkShare(closed));
    EXPECT_FALSE(destination.isConnected());
    ASSERT_EQ(m_errors.size(), 3);
    EXPECT_TRUE(m_errors.last().startsWith(
        QStringLiteral("Failed to connect to server '\\\\127.0.0.1\\closed' with user 'zortest': ")))
        << m_errors.last().toStdString();

    // A remote name longer than the system takes is refused before any network traffic.
    DestinationSettings longName = m_settings;
    // The remote name becomes 2 + 300 + 1 + 6 = 309 characters: two backslashes, the server, one
    // backslash and "export". That is over the limit of 259.
    longName.share.server = QString(300, QLatin1Char('s'));
    EXPECT_FALSE(destination.connectNetworkShare(longName));
    ASSERT_EQ(m_errors.size(), 4);
    EXPECT_TRUE(m_errors.last().endsWith(QStringLiteral("the remote name has more than 259 characters")))
        << m_errors.last().toStdString();

    // And the right login again.
    EXPECT_TRUE(destination.connectNetworkShare(m_settings));
}

TEST_F(ShareDestinationTest, StagedFilesArriveOnTheShareAndCsvRowsAppend)
{
    NetworkShareDestination destination(report());
    ASSERT_TRUE(destination.connectNetworkShare(m_settings));

    // The name holds a space and an umlaut, and the test does not create the folders 2024\05
    // itself.
    const QString target = QStringLiteral("\\\\127.0.0.1\\export\\calls\\2024\\05\\Anruf Müller.wav");
    QString error;
    // The caller writes the file at the returned local path. The open below creates no folders, so
    // stagingPath must already have made the parent. An empty result means refusal, with the
    // reason in error.
    const QString staged = destination.stagingPath(target, &error);
    ASSERT_FALSE(staged.isEmpty()) << error.toStdString();
    EXPECT_TRUE(staged.startsWith(m_work.path() + QStringLiteral("/0b7e8c1a-3f52-4d7e-9a41-2c6f1e0d9b33/")))
        << staged.toStdString();
    // Multiplying by 7 runs through all 256 byte values before it repeats, so zero bytes and line
    // ends occur too, and a text conversion on the way would show.
    QByteArray content(200000, Qt::Uninitialized);
    for (int i = 0; i < content.size(); ++i)
        content[i] = char(i * 7);
    QFile file(staged);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    // Closing flushes the buffered bytes. It has to come before publish, which is given just the
    // target and finds the staged copy by itself.
    file.close();
    EXPECT_FALSE(destination.exists(target));
    ASSERT_TRUE(destination.publish(target, &error)) << error.toStdString();
    EXPECT_TRUE(destination.exists(target));
    EXPECT_FALSE(QFile::exists(staged)) << "the staged copy is removed once it is on the share";
    QByteArray fetched;
    ASSERT_TRUE(m_samba.fetch(QStringLiteral("export"), QStringLiteral("calls/2024/05/Anruf Müller.wav"),
                              &fetched, &error))
        << error.toStdString();
    EXPECT_EQ(fetched, content);

    // Paths of another share have no staging place.
    EXPECT_TRUE(destination.stagingPath(QStringLiteral("\\\\127.0.0.1\\other\\x.wav"), &error).isEmpty());

    // This file lies on the same share but outside the folder calls; appending is not bound to the
    // export folder.
    const QString csv = QStringLiteral("\\\\127.0.0.1\\export\\csv\\run_2024-05-31.csv");
    bool created = false;
    ASSERT_TRUE(destination.appendCsvRows(csv, "A;B\r\n", "1;x\r\n", &created, &error))
        << error.toStdString();
    EXPECT_TRUE(created);
    // The header is passed again but must not be written again. The variable still holds true from
    // the first call, so the function has to set it to false itself.
    ASSERT_TRUE(destination.appendCsvRows(csv, "A;B\r\n", "2;y\r\n3;z\r\n", &created, &error));
    EXPECT_FALSE(created);
    ASSERT_TRUE(
        m_samba.fetch(QStringLiteral("export"), QStringLiteral("csv/run_2024-05-31.csv"), &fetched, &error));
    EXPECT_EQ(fetched, QByteArray("A;B\r\n1;x\r\n2;y\r\n3;z\r\n"));
    // The refused staging path above was told through its return value and error text, not through
    // the callback.
    EXPECT_TRUE(m_errors.isEmpty());
}

TEST_F(ShareDestinationTest, TheFirstConnectRemovesLeftoversOfKilledCopiesFromTheExportFolderOnly)
{
    // What copies killed with their process left, planted straight into the share's folder.
    auto plant = [&](const QString& path)
    {
        const QString full = m_samba.exportFolder() + QLatin1Char('/') + path;
        // ASSERT_TRUE returns without a value and would not compile in a lambda that returns a
        // path, hence the non-fatal checks.
        EXPECT_TRUE(QDir().mkpath(QFileInfo(full).absolutePath()));
        QFile file(full);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1000, 'p'));
        return full;
    };
    // The first two names differ in the length of the tag before ".part": 13 hexadecimal digits
    // are taken for a leftover, 6 are not. The third has a matching name but lies one level above
    // calls.
    const QString leftover = plant(QStringLiteral("calls/2024/05/.Anruf.wav.0a1b2c3d4e5f6.part"));
    const QString alike = plant(QStringLiteral("calls/2024/05/.Anruf.wav.0a1b2c.part"));
    const QString besideTheFolder = plant(QStringLiteral(".Anruf.wav.0a1b2c3d4e5f6.part"));

    NetworkShareDestination destination(report());
    ASSERT_TRUE(destination.connectNetworkShare(m_settings));
    EXPECT_FALSE(QFile::exists(leftover));
    EXPECT_TRUE(QFile::exists(alike));
    EXPECT_TRUE(QFile::exists(besideTheFolder)) << "only the export folder is the job's";

    // Once per process: the connect before every conversation does not walk the folder again.
    const QString later = plant(QStringLiteral("calls/.Later.wav.0a1b2c3d4e5f6.part"));
    ASSERT_TRUE(destination.connectNetworkShare(m_settings));
    EXPECT_TRUE(QFile::exists(later));
    EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join(QLatin1Char('\n')).toStdString();
}

// An export job whose share is down: its export workers stop at the share before their first
// id, each with one error row. The monitor paces them as failed attempts.
class ShareOutage : public FerrowTest::DestinationOutage
{
protected:
    // The peer has to run first because its port and login go into the configuration. It is killed
    // last, so the settings are right and just the server is gone.
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(m_samba.start(&error)) << error.toStdString();
        writeConfig(QStringLiteral("Share"), QStringLiteral(R"(ExportPath="\\127.0.0.1\export\calls")"),
                    QStringLiteral(R"(ShareServer="127.0.0.1" ShareName="export" ShareUsername="%1")")
                        .arg(m_samba.user()),
                    QStringLiteral(R"(SharePort="%1")").arg(m_samba.port()));
        // The configuration text above carries the user name but no password; that is stored as a
        // separate job setting.
        m_config.putJobSetting(kJob, QStringLiteral("Connection/ProxyPassword"), m_samba.password());
        // The outage.
        m_samba.kill();
    }

    ZorTest::SambaPeer m_samba;
};

TEST_F(ShareOutage, AnHourWithoutTheShareGivesAFewPacedAttemptsInsteadOfAStorm)
{
    storeIds(10);
    startMonitor();
    // The percent sign is a wildcard for the rest of the row's text; alone, as in the last check,
    // it matches all error rows.
    auto attempts = [&] { return errorRows(QStringLiteral("Failed to connect to server%")); };
    // With the service's pacing (10 s, doubling, five in a row stop the run for 600 s) an hour
    // holds five rounds of five attempts: at 0, 10, 30, 70 and 150 s of each 750 s.
    ASSERT_TRUE(runOutage(3600, attempts, 25));
    // Rounds begin at 0, 750, 1500, 2250 and 3000 s, and the fifth attempt of the last falls at
    // 3150 s, inside the hour. That makes 5 x 5 = 25 attempts, and 5 stop rows bring the total to
    // 30. The ten waiting ids add none.
    EXPECT_EQ(attempts(), 25);
    EXPECT_EQ(errorRows(QStringLiteral("Run stopped after 5 failed attempts in a row")), 5);
    EXPECT_EQ(errorRows(QStringLiteral("%")), 30) << "no other row";
}

} // namespace
