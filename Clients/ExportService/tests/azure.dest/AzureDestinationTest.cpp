/*
 * Runs AzureDestination against a storage peer that each fixture starts for itself, first directly
 * and then through the export service's monitor. In the first fixture the peer supplies account,
 * key and endpoint for the settings, and what the destination reports lands in one error list that
 * the tests compare and clear between phases. Uploads go from a temporary staging folder to the
 * peer, whose own view of the blob is then compared with the local bytes. The second fixture needs
 * the peer only long enough to write a configuration, stops it, and counts the error rows left by
 * an hour on a simulated clock.
 */
#include "AzuritePeer.h"
#include "DestinationOutage.h"
#include "TestSupport.h"

#include "destinations/AzureDestination.h"

#include <Zor/Vyr/ModelEnums.h>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Zor::Vyr;

namespace
{

class AzureDestinationTest : public testing::Test
{
protected:
    // The peer has to run before its account, key, endpoint and CA file are read into the
    // settings. A failed ASSERT here ends SetUp, and gtest then skips the test body.
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(m_azurite.start(&error)) << error.toStdString();
        ASSERT_TRUE(m_work.isValid());
        m_settings.jobId = QStringLiteral("0b7e8c1a-3f52-4d7e-9a41-2c6f1e0d9b33");
        m_settings.driveType = ModelDriveType::Azure;
        m_settings.azureAccountName = m_azurite.account();
        m_settings.azureAccountKey = m_azurite.key();
        m_settings.azureContainer = QStringLiteral("zor-export");
        m_settings.azureBlobEndpoint = m_azurite.blobEndpoint();
        m_settings.tlsCaFile = m_azurite.caFile();
        m_settings.azureTimeoutMs = 300000;
        m_settings.workingDirectory = m_work.path();
    }
    DestinationReport report()
    {
        DestinationReport result;
        // The callback holds the fixture's this pointer, so a destination built from this report
        // must not outlive the fixture. The tests keep theirs as locals.
        result.errorOccured = [this](const QString& error) { m_errors.append(error); };
        return result;
    }
    // A local file in the job's staging folder; its MD5 in hex.
    QByteArray stage(const QString& name, const QByteArray& content)
    {
        // Append makes a second call with the same name extend the file. The CSV test grows its
        // file row by row this way.
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
        file.write(content);
        file.close();
        // Reading the file again hashes all earlier content too, not just the bytes added by this
        // call.
        QFile whole(path(name));
        EXPECT_TRUE(whole.open(QIODevice::ReadOnly));
        return QCryptographicHash::hash(whole.readAll(), QCryptographicHash::Md5).toHex();
    }
    QString path(const QString& name) const { return m_work.filePath(name); }
    QJsonObject blob(const QString& name)
    {
        QJsonObject info;
        QString error;
        // EXPECT instead of ASSERT, because ASSERT needs a function that returns void. After a
        // failure the caller still gets the object and its own comparison runs.
        EXPECT_TRUE(m_azurite.blobInfo(m_settings.azureContainer, name, &info, &error))
            << error.toStdString();
        return info;
    }

    ZorTest::AzuritePeer m_azurite;
    QTemporaryDir m_work;
    DestinationSettings m_settings;
    // Reported texts in call order. A test clears the list between phases so that its next count
    // starts at zero.
    QStringList m_errors;
};

TEST_F(AzureDestinationTest, ConnectCreatesThePrivateContainerAndRefusesWhatCannotWork)
{
    // Lives through all the phases below, so the counts at the end cover the refused connections
    // as well as the good ones.
    FerrowTest::LogCapture log;
    {
        // No container name: an error with its reason, and no request at all.
        AzureDestination destination(report());
        // The phases change copies, since the last one needs m_settings intact.
        DestinationSettings none = m_settings;
        none.azureContainer.clear();
        EXPECT_FALSE(destination.connectAzure(none));
        EXPECT_EQ(m_errors, QStringList{QStringLiteral(
                                "Failed to connect to azure: 'no container name is configured'")});
        EXPECT_EQ(destination.client(), nullptr);
    }
    m_errors.clear();
    {
        // A wrong key: the service's refusal, without the key.
        AzureDestination destination(report());
        DestinationSettings wrong = m_settings;
        // 64 bytes in proper Base64: the key is well formed but wrong, so the refusal has to come
        // from the service, as the 403 below shows.
        wrong.azureAccountKey = QString::fromLatin1(QByteArray(64, 'w').toBase64());
        EXPECT_FALSE(destination.connectAzure(wrong));
        // ASSERT, because first() must not be called on an empty list.
        ASSERT_EQ(m_errors.size(), 1);
        EXPECT_TRUE(m_errors.first().startsWith(QStringLiteral("Failed to connect to azure: '403 ")))
            << m_errors.first().toStdString();
        EXPECT_FALSE(m_errors.first().contains(wrong.azureAccountKey));
        EXPECT_FALSE(m_errors.first().contains(m_azurite.key()));
    }
    m_errors.clear();
    {
        AzureDestination first(report());
        EXPECT_TRUE(first.connectAzure(m_settings));
        EXPECT_TRUE(first.isConnected());
        QJsonObject info;
        QString error;
        ASSERT_TRUE(m_azurite.containerInfo(m_settings.azureContainer, &info, &error)) << error.toStdString();
        EXPECT_TRUE(info.value(QStringLiteral("exists")).toBool());
        // isNull() is false for a missing key (that would be undefined), so the peer must name
        // publicAccess and give it as null.
        EXPECT_TRUE(info.value(QStringLiteral("publicAccess")).isNull());
        // A second worker finds it there.
        AzureDestination second(report());
        EXPECT_TRUE(second.connectAzure(m_settings));
    }
    EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join(QLatin1Char('\n')).toStdString();
    // Four attempts: no container name, wrong key, first and second. The line is therefore logged
    // even when the missing name stops the attempt.
    EXPECT_EQ(log.linesWith(QStringLiteral("Connecting to azure...")).size(), 4);
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains(m_azurite.key())) << line.toStdString();
}

TEST_F(AzureDestinationTest, UploadsRemoveTheLocalFilesAndAFailureAsksForANewConnection)
{
    FerrowTest::LogCapture log;
    AzureDestination destination(report());

    // Not connected: an error with a text, and the local file is removed all the same.
    stage(QStringLiteral("early.wav"), "data");
    QString errorText;
    // The caller's text gets the bare reason, while the report gets it wrapped as "Failed to
    // upload file '<path>' to '<blob>': <reason> to Azure". That is why the reported text below
    // ends in "not connected to Azure".
    EXPECT_FALSE(destination.writeAzureBlob(path(QStringLiteral("early.wav")), QStringLiteral("early.wav"),
                                            errorText));
    EXPECT_EQ(errorText, QStringLiteral("Azure container not connected"));
    EXPECT_EQ(m_errors,
              QStringList{QStringLiteral("Failed to upload file '%1' to 'early.wav': Azure container not "
                                         "connected to Azure")
                              .arg(path(QStringLiteral("early.wav")))});
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("early.wav"))));
    m_errors.clear();

    // The same object that just refused an upload must still be able to connect.
    ASSERT_TRUE(destination.connectAzure(m_settings));
    // All local steps of a conversation first, then the uploads in order.
    const QByteArray wavMd5 =
        stage(QStringLiteral("Anruf vom 31. Mai – Müller.wav"), QByteArray(3 * 1024 * 1024, 'a'));
    const QByteArray xmlMd5 = stage(QStringLiteral("Anruf vom 31. Mai – Müller.xml"), "<Conversation/>");
    // Only the path is queued. The blobs are looked up below under the plain file name, with its
    // spaces, dash and umlaut unchanged.
    destination.addPendingUpload(path(QStringLiteral("Anruf vom 31. Mai – Müller.wav")));
    destination.addPendingUpload(path(QStringLiteral("Anruf vom 31. Mai – Müller.xml")));
    ASSERT_TRUE(destination.uploadPending(errorText)) << errorText.toStdString();
    EXPECT_TRUE(destination.pendingUploads().isEmpty());
    // The local file is gone by now, so the comparison uses the MD5 taken when it was staged.
    EXPECT_EQ(blob(QStringLiteral("Anruf vom 31. Mai – Müller.wav"))
                  .value(QStringLiteral("md5"))
                  .toString()
                  .toLatin1(),
              wavMd5);
    EXPECT_EQ(blob(QStringLiteral("Anruf vom 31. Mai – Müller.xml"))
                  .value(QStringLiteral("md5"))
                  .toString()
                  .toLatin1(),
              xmlMd5);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("Anruf vom 31. Mai – Müller.wav"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("Anruf vom 31. Mai – Müller.xml"))));
    // Counts from the start of the test: the refused early.wav must not have left such a line.
    EXPECT_EQ(log.linesWith(QStringLiteral("Uploaded file ")).size(), 2);

    // A failed upload (the file vanished) ends the connection; the next conversation connects again.
    stage(QStringLiteral("rest.xml"), "x");
    // gone.wav was never staged, so opening it fails while rest.xml still waits behind it in the
    // queue.
    destination.addPendingUpload(path(QStringLiteral("gone.wav")));
    destination.addPendingUpload(path(QStringLiteral("rest.xml")));
    EXPECT_FALSE(destination.uploadPending(errorText));
    EXPECT_TRUE(errorText.startsWith(QStringLiteral("FileError: Cannot open"))) << errorText.toStdString();
    // Two files were queued but one error is reported: rest.xml adds none of its own, yet its
    // local copy is removed as well.
    ASSERT_EQ(m_errors.size(), 1);
    EXPECT_TRUE(
        m_errors.first().startsWith(QStringLiteral("Failed to upload file '%1' to 'gone.wav': FileError")
                                        .arg(path(QStringLiteral("gone.wav")))));
    EXPECT_TRUE(m_errors.first().endsWith(QStringLiteral(" to Azure")));
    EXPECT_FALSE(destination.isConnected());
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("rest.xml"))));
    // Without this the count below would include the first connection and give 2.
    log.clear();
    EXPECT_TRUE(destination.connectAzure(m_settings));
    EXPECT_EQ(log.linesWith(QStringLiteral("Connecting to azure...")).size(), 1);
}

TEST_F(AzureDestinationTest, TheSingleCsvFileKeepsEveryRowUntilItsRunEnds)
{
    AzureDestination destination(report());
    ASSERT_TRUE(destination.connectAzure(m_settings));
    const QString csv = path(QStringLiteral("export_2024-05-31 10-00-00.csv"));
    // The folder part is dropped and the file name kept as it is.
    const QString blobName = AzureDestination::blobNameOf(csv);
    EXPECT_EQ(blobName, QStringLiteral("export_2024-05-31 10-00-00.csv"));
    QString errorText;
    QByteArray md5;
    for (const QByteArray& row : {QByteArray("A;B\r\n1;x\r\n"), QByteArray("2;y\r\n"), QByteArray("3;z\r\n")})
    {
        // Each pass replaces the digest, so after the loop it covers all three rows.
        md5 = stage(QStringLiteral("export_2024-05-31 10-00-00.csv"), row);
        ASSERT_TRUE(destination.uploadCsvFile(csv, blobName, errorText)) << errorText.toStdString();
        // The upload must leave this file alone, unlike writeAzureBlob. The next row is appended
        // to it, and if it were gone the last blob would hold 5 bytes instead of 20.
        EXPECT_TRUE(QFile::exists(csv));
    }
    const QJsonObject info = blob(blobName);
    EXPECT_EQ(info.value(QStringLiteral("md5")).toString().toLatin1(), md5);
    // Header and first row take 5 + 5 bytes, the two later rows 5 each: 20 in all, so the blob
    // holds the whole file and not the last row.
    EXPECT_EQ(info.value(QStringLiteral("size")).toInt(), 20);
    // Ending the run is what removes the local file.
    EXPECT_TRUE(destination.finishCsvFile(csv));
    EXPECT_FALSE(QFile::exists(csv));
    EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join(QLatin1Char('\n')).toStdString();
}

// An Azure job whose storage is down: its export workers stop at the container before their
// first id, each with one error row. The monitor paces them as failed attempts.
class AzureOutage : public FerrowTest::DestinationOutage
{
protected:
    // The order matters: endpoint and CA file come from the running peer, the configuration is
    // written with them, and only then does the peer stop.
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(m_azurite.start(&error)) << error.toStdString();
        writeConfig(
            QStringLiteral("Azure"),
            QStringLiteral(R"(ExportPath="%1")").arg(m_dir.filePath(QStringLiteral("export"))),
            QStringLiteral(R"(AzureAccountName="%1" AzureContainer="zor-export")").arg(m_azurite.account()),
            QStringLiteral(R"(AzureBlobEndpoint="%1" TlsCaFile="%2")")
                .arg(m_azurite.blobEndpoint(), m_azurite.caFile()));
        // The key is not part of the written text. It is set on the job after writeConfig has read
        // the file.
        m_config.putJobSetting(kJob, QStringLiteral("Connection/AzureAccountKey"), m_azurite.key());
        // The outage.
        m_azurite.stop();
    }

    ZorTest::AzuritePeer m_azurite;
};

TEST_F(AzureOutage, AnHourWithoutTheStorageGivesAFewPacedAttemptsInsteadOfAStorm)
{
    // The ids must be stored before the monitor starts, so that its first run has something to
    // export.
    storeIds(10);
    startMonitor();
    auto attempts = [&] { return errorRows(QStringLiteral("Failed to connect to azure%")); };
    // Five rounds of five attempts, as for a share.
    ASSERT_TRUE(runOutage(3600, attempts, 25));
    EXPECT_EQ(attempts(), 25);
    // One such row closes each round: 25 attempts / 5 per round = 5.
    EXPECT_EQ(errorRows(QStringLiteral("Run stopped after 5 failed attempts in a row")), 5);
    // The pattern matches any message: 25 connection errors + 5 stopped runs = 30.
    EXPECT_EQ(errorRows(QStringLiteral("%")), 30) << "no other row";
}

} // namespace
