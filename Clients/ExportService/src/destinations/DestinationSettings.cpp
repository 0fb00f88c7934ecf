/*
 * Gathers a job's destination settings from two lookup functions into one plain value, answers
 * from that value whether the target is Azure or a network path, and creates staging folders. The
 * value is a snapshot: a setting changed later shows only after readDestinationSettings is called
 * again. The two questions read nothing but the value, so it has to be filled first.
 */
#include "DestinationSettings.h"

#include <Zor/Vyr/ModelEnums.h>
#include <Zor/Vyr/SharedPlace.h>

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace Zor::Vyr
{

DestinationSettings readDestinationSettings(const QString& jobId, const DestinationSettingLookup& jobSetting,
                                            const DestinationSettingLookup& globalSetting,
                                            const QString& workingDirectory)
{
    auto job = [&](const char* name) { return jobSetting(QLatin1String(name), QVariant()).toString(); };
    auto global = [&](const char* name) { return globalSetting(QLatin1String(name), QVariant()).toString(); };

    DestinationSettings settings;
    settings.jobId = jobId;
    // The text must match a key exactly, including case; anything else, such as an empty setting,
    // means Local.
    const QString driveType = job("ExportOptions/DriveType");
    if (driveType == enumKey<ModelDriveType::DriveType>(ModelDriveType::Azure))
        settings.driveType = ModelDriveType::Azure;
    else if (driveType == enumKey<ModelDriveType::DriveType>(ModelDriveType::Share))
        settings.driveType = ModelDriveType::Share;
    else
        settings.driveType = ModelDriveType::Local;
    const int metaFormat = enumFromKey<ModelMetaFormat::MetaFormat>(job("ExportOptions/MetadataFormat"));
    // A negative number means that the text is no key. It becomes Flat here, so later comparisons
    // see a real format.
    settings.metadataFormat = metaFormat < 0 ? int(ModelMetaFormat::Flat) : metaFormat;
    settings.exportPath = job("ExportOptions/ExportPath");
    settings.csvFileName = job("ExportOptions/CsvFileName");
    settings.share.server = job("Connection/ProxyServer");
    settings.share.share = job("Connection/ProxyPort");
    settings.share.user = job("Connection/ProxyUsername");
    settings.share.password = job("Connection/ProxyPassword");
    // toUInt gives 0 for a missing setting or text that is no number, and 0 selects the standard
    // port.
    settings.share.port = quint16(global("Connection/SharePort").toUInt());
    settings.azureAccountName = job("Connection/AzureAccountName");
    settings.azureAccountKey = job("Connection/AzureAccountKey");
    settings.azureContainer = job("Connection/AzureContainer");
    settings.tlsCaFile = global("Connection/TlsCaFile");
    settings.azureBlobEndpoint = global("Connection/AzureBlobEndpoint");
    settings.workingDirectory = workingDirectory;
    return settings;
}

bool isAzureDestination(const DestinationSettings& settings)
{
    return settings.driveType == ModelDriveType::Azure;
}

bool isNetworkPath(const DestinationSettings& settings)
{
    // For a single CSV file only its own name decides: with CsvFileName "\\srv\data\run.csv" the
    // answer is true even if ExportPath is a local folder.
    if (settings.metadataFormat == ModelMetaFormat::CsvSingleFile)
        return settings.csvFileName.startsWith(QLatin1Char('\\'));
    return settings.exportPath.startsWith(QLatin1Char('\\'));
}

bool makeStagingFolder(const QString& workingDirectory, const QString& folder, QString* error)
{
    QString reason;
    // The descriptor only proves that the folder could be made and entered. It is closed again
    // below, since callers go on with the path.
    const int fd =
        SharedPlace::dataFolder(workingDirectory.isEmpty() ? QDir::currentPath() : workingDirectory)
            .openFolder(folder, true, &reason);
    if (fd < 0)
    {
        if (error)
            *error = QStringLiteral("Cannot create the folder '%1': %2").arg(folder, reason);
        return false;
    }
    ::close(fd);
    return true;
}

} // namespace Zor::Vyr
