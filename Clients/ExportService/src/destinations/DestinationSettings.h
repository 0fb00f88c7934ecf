#pragma once

#include <Zor/String.h>
#include <Zor/Vyr/ShareConnector.h>

#include <QString>
#include <QVariant>

#include <functional>

namespace Zor
{
class LogObject;
} // namespace Zor

namespace Zor::Vyr
{

// Where one job's exported files go, read from the job's settings at each use.
struct DestinationSettings
{
    QString jobId;
    // ModelDriveType::DriveType value: Local (also when missing or unknown), Share or Azure.
    int driveType = 0;
    // ModelMetaFormat::MetaFormat value of ExportOptions/MetadataFormat.
    int metadataFormat = 0;
    // ExportOptions/ExportPath and ExportOptions/CsvFileName as the job has them.
    QString exportPath;
    QString csvFileName;
    // The share of a Share job or of a CSV file on a share (Connection/ProxyServer, ProxyPort,
    // ProxyUsername, ProxyPassword of the job; the SMB port from the global
    // Connection/SharePort, 0 or missing for the standard port).
    ShareLogin share;
    // Connection/AzureAccountName, AzureAccountKey, AzureContainer of an Azure job.
    QString azureAccountName;
    QString azureAccountKey;
    QString azureContainer;
    // Further certificate authorities for Azure (global Connection/TlsCaFile), e.g. an emulator's.
    QString tlsCaFile;
    // A BlobEndpoint URL that replaces the account's public endpoint (global
    // Connection/AzureBlobEndpoint; empty for Azure itself).
    QString azureBlobEndpoint;
    // Limit of one Azure operation (connect, one upload), in milliseconds.
    int azureTimeoutMs = 3600000;
    // The service's working directory: staging folders lie below "<working directory>/<job id>".
    QString workingDirectory;
};

// A setting by name and default: the job's getter (getJobSetting) or the global one (getSetting).
using DestinationSettingLookup = std::function<QVariant(const QString& name, const QVariant& defaultValue)>;

// The job's destination settings through the two getters; the working directory as given.
DestinationSettings readDestinationSettings(const QString& jobId, const DestinationSettingLookup& jobSetting,
                                            const DestinationSettingLookup& globalSetting,
                                            const QString& workingDirectory);

// True when the job's destination is Azure (DriveType "Azure").
bool isAzureDestination(const DestinationSettings& settings);

// True when the job writes to a network path: for a single CSV file per run whether its
// CsvFileName, otherwise whether its ExportPath starts with "\".
bool isNetworkPath(const DestinationSettings& settings);

// Where a destination's log lines and error signals go: the worker's logger and log header,
// and its errorOccured signal.
struct DestinationReport
{
    Zor::LogObject* logger = nullptr;
    Zor::String logHeader;
    std::function<void(const QString& error)> errorOccured;

    void error(const QString& text) const
    {
        if (errorOccured)
            errorOccured(text);
    }
};

// Creates the folder and its missing parents below the working directory (the data folder) for
// the service's files, each step made and entered without following a link; a folder made there
// gets the folder's group and the group's rights (2770, no access for others). False with the
// reason in error (a refusal in words).
bool makeStagingFolder(const QString& workingDirectory, const QString& folder, QString* error);

} // namespace Zor::Vyr
