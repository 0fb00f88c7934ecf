/*
 * Uploads a job's staged files to an Azure Blob Storage container and manages their local copies.
 * connectAzure has to succeed first: it stores the settings from which upload takes the container
 * and the timeout, and a failed upload clears m_connected so that the next connectAzure runs its
 * checks again. writeAzureBlob and uploadCsvFile both go through upload, but the first removes the
 * local file in either case, while the second keeps it and leaves a marker file when the blob lags
 * behind. The marker is on disk, so the static finishRunCsvFile can judge a run without the object
 * that did the uploads.
 */
#include "AzureDestination.h"

#include <Zor/LogTypes.h>
#include <Zor/Vyr/FileHelpers.h>
#include <Zor/Vyr/LogMessage.h>
#include <Zor/Vyr/ScopeGuard.h>

#include <Zor/Vyr/SharedPlace.h>

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace Zor::Vyr
{

AzureDestination::AzureDestination(DestinationReport report) : m_report(std::move(report)) {}

AzureDestination::~AzureDestination() = default;

QString AzureDestination::blobNameOf(const QString& path)
{
    return QFileInfo(path).fileName();
}

bool AzureDestination::connectAzure(const DestinationSettings& settings)
{
    // While connected, the settings passed in are not looked at: those of the last connect stay in
    // use until an upload fails.
    if (m_connected)
        return true;
    LogMessage(m_report.logger, m_report.logHeader, Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
        << "Connecting to azure...";
    m_connected = false;
    m_settings = settings;
    auto failed = [this](const QString& reason)
    {
        m_report.error(QStringLiteral("Failed to connect to azure: '%1'").arg(reason));
        return false;
    };
    // Without a container every later upload would fail: refuse at once with the reason.
    if (settings.azureContainer.isEmpty())
        return failed(QStringLiteral("no container name is configured"));

    QString connectionString =
        Azure::AzureAccount::connectionString(settings.azureAccountName, settings.azureAccountKey);
    if (!settings.azureBlobEndpoint.isEmpty())
        connectionString += QStringLiteral(";BlobEndpoint=") + settings.azureBlobEndpoint;
    QString error;
    const std::optional<Azure::AzureAccount> account = Azure::AzureAccount::parse(connectionString, &error);
    if (!account)
        return failed(error);

    // A reconnect with the same account, endpoint and certificate file keeps the client. The
    // endpoint needs no comparison of its own, as it is part of the connection string.
    if (!m_client || m_clientConnectionString != connectionString || m_clientCaFile != settings.tlsCaFile)
    {
        Azure::BlobClientOptions options;
        options.caFile = settings.tlsCaFile;
        m_client.reset();
        m_client = std::make_unique<Azure::BlobClient>(*account, options);
        m_clientConnectionString = connectionString;
        m_clientCaFile = settings.tlsCaFile;
    }
    const Azure::BlobResult exists =
        m_client->containerExists(settings.azureContainer, settings.azureTimeoutMs);
    // The result's ok says whether the question was answered, its value whether the container is
    // there. Both are checked, so a failed query is not taken for a missing container.
    if (!exists.ok)
        return failed(exists.error.text());
    if (!exists.value)
    {
        // "Already exists" (another worker made it meanwhile) counts as success.
        const Azure::BlobResult created =
            m_client->createContainerIfNotExists(settings.azureContainer, settings.azureTimeoutMs);
        if (!created.ok)
            return failed(created.error.text());
    }
    m_connected = true;
    return true;
}

bool AzureDestination::upload(const QString& path, const QString& blobName, QString& errorText)
{
    if (!m_connected || !m_client)
    {
        errorText = QStringLiteral("Azure container not connected");
        m_report.error(
            QStringLiteral("Failed to upload file '%1' to '%2': %3 to Azure").arg(path, blobName, errorText));
        return false;
    }
    const Azure::BlobResult result =
        m_client->uploadFile(m_settings.azureContainer, blobName, path, m_settings.azureTimeoutMs);
    if (!result.ok)
    {
        errorText = result.error.text();
        m_report.error(
            QStringLiteral("Failed to upload file '%1' to '%2': %3 to Azure").arg(path, blobName, errorText));
        // Any failure ends the connection, whatever its cause. The client itself is kept, so a
        // reconnect with unchanged settings only repeats the container check.
        m_connected = false;
        return false;
    }
    LogMessage(m_report.logger, m_report.logHeader, Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
        << "Uploaded file " << path << " with blob " << blobName << " to Azure";
    return true;
}

void AzureDestination::removeLocal(const QString& path)
{
    if (!_deleteFile(path, m_report.logger, m_report.logHeader))
        m_report.error(QStringLiteral("Failed to remove temporary azure file '%1'").arg(path));
}

bool AzureDestination::writeAzureBlob(const QString& path, const QString& blobName, QString& errorText)
{
    LogMessage(m_report.logger, m_report.logHeader, Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
        << "Uploading file " << path << " with blob " << blobName << " to Azure";
    // The guard acts when the function is left, so the file is still there while upload reads it
    // and is removed on both outcomes.
    ScopeGuard removeAtEnd([this, path]() { removeLocal(path); });
    return upload(path, blobName, errorText);
}

QString AzureDestination::csvUploadPendingMarker(const QString& path)
{
    return path + QStringLiteral(".upload-pending");
}

bool AzureDestination::uploadCsvFile(const QString& path, const QString& blobName, QString& errorText)
{
    LogMessage(m_report.logger, m_report.logHeader, Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
        << "Uploading file " << path << " with blob " << blobName << " to Azure";
    const QString marker = csvUploadPendingMarker(path);
    if (upload(path, blobName, errorText))
    {
        // The whole file went up, so this one success also covers rows whose earlier uploads
        // failed, and the marker can go.
        if (QFileInfo::exists(marker))
            _deleteFile(marker, m_report.logger, m_report.logHeader);
        return true;
    }
    markCsvUploadPending(path);
    return false;
}

void AzureDestination::markCsvUploadPending(const QString& path)
{
    // Rows the blob lacks: the local file must outlive the run until an upload succeeds. Made
    // beside the CSV file, never through a link; its rights by the folder's rule.
    const int fd =
        SharedPlace::exportFolder().openFile(csvUploadPendingMarker(path), O_WRONLY | O_CREAT, nullptr);
    // Only the marker's existence counts, so nothing is written to it. O_CREAT without O_EXCL also
    // accepts a marker left by an earlier failure.
    if (fd >= 0)
        ::close(fd);
}

bool AzureDestination::finishCsvFile(const QString& path)
{
    return finishRunCsvFile(path, m_report);
}

bool AzureDestination::finishRunCsvFile(const QString& path, const DestinationReport& report)
{
    // No path or no file counts as finished, so a second call after a removal returns true as
    // well.
    if (path.isEmpty() || !QFileInfo::exists(path))
        return true;
    // This check has to come before the removal: with the marker present, the local file is the
    // only complete copy of the rows.
    if (QFileInfo::exists(csvUploadPendingMarker(path)))
    {
        LogMessage(report.logger, report.logHeader, Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
            << "The csv file " << path
            << " is kept: its last upload to Azure failed, and the blob lacks its last rows";
        return false;
    }
    const bool removed = _deleteFile(path, report.logger, report.logHeader);
    if (!removed)
        report.error(QStringLiteral("Failed to remove temporary azure file '%1'").arg(path));
    return removed;
}

void AzureDestination::addPendingUpload(const QString& path)
{
    // A path is noted once, because writeAzureBlob removes the file and a second entry would find
    // nothing to upload.
    if (!path.isEmpty() && !m_pending.contains(path))
        m_pending.append(path);
}

bool AzureDestination::uploadPending(QString& errorText)
{
    // The list is copied and cleared before the first upload, so it is empty on both ways out.
    const QStringList pending = m_pending;
    m_pending.clear();
    for (int i = 0; i < pending.size(); ++i)
    {
        if (!writeAzureBlob(pending.at(i), blobNameOf(pending.at(i)), errorText))
        {
            // With a, b and c noted and b failing, a is uploaded and removed, b was removed by
            // writeAzureBlob, and this loop starts at index 2 to remove c. errorText keeps the
            // reason for b.
            for (int rest = i + 1; rest < pending.size(); ++rest)
                removeLocal(pending.at(rest));
            return false;
        }
    }
    return true;
}

} // namespace Zor::Vyr
