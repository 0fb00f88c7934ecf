#include "worker/DestinationSteps.h"

#include "config/JobConfiguration.h"
#include "destinations/AzureDestination.h"
#include "destinations/NetworkShareDestination.h"
#include "download/DownloadFile.h"
#include "output/ConversationOutput.h"
#include "output/DurableFiles.h"
#include "output/ExportFileNames.h"

#include <Zor/Vyr/FileHelpers.h>
#include <Zor/Vyr/WholeFile.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <mutex>

namespace Zor::Vyr
{

DestinationSteps::DestinationSteps(DestinationContext context) : m_context(std::move(context)) {}

DestinationSteps::~DestinationSteps() = default;

NetworkShareDestination* DestinationSteps::connectedShare() const
{
    return m_share && m_share->isConnected() ? m_share.get() : nullptr;
}

void DestinationSteps::increaseStatistics(ModelStatusItem::StatusItems status)
{
    if (m_context.increaseStatistics)
        m_context.increaseStatistics(1, status);
}

bool DestinationSteps::usesNetworkShare() const
{
    // Also a single CSV file kept locally beside an export folder on a share: the media and
    // metadata files of such a job reach the share as well.
    return (m_output && m_output->isNetworkPath()) || ExportFileNames::isSharePath(m_context.exportPath);
}

DestinationSettings DestinationSteps::destinationSettings() const
{
    // Share files are staged below "<working directory>/<job id>", removed with the job.
    JobConfiguration* config = m_context.configuration();
    return readDestinationSettings(m_context.jobId, m_context.jobSetting, m_context.globalSetting,
                                   config ? config->workingDirectory() : QDir::currentPath());
}

bool DestinationSteps::connectNetworkShare()
{
    if (!m_share)
    {
        DestinationReport report;
        report.logger = m_context.log.logger;
        report.logHeader = m_context.log.header;
        report.errorOccured = [this](const QString& error)
        {
            m_context.log.line(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR) << error;
            m_context.errorOccured(error);
        };
        m_share = std::make_unique<NetworkShareDestination>(std::move(report));
    }
    return m_share->connectNetworkShare(destinationSettings());
}

QString DestinationSteps::localPathOf(const QString& target) const
{
    if (target.isEmpty() || !ExportFileNames::isSharePath(target))
        return target;
    return m_output ? m_output->localPath(target) : QString();
}

bool DestinationSteps::publishConversation(const ConversationFiles& files, bool withoutMedia, QString& error)
{
    // Only what this conversation wrote (the paths are reset for every conversation): its media
    // file unless it was merged into the metadata file, and its metadata file. The run's single
    // CSV file gets its rows on the share directly.
    QStringList targets;
    if (!withoutMedia && ExportFileNames::isSharePath(files.mediaTarget) &&
        QFile::exists(files.downloadedFile))
        targets.append(files.mediaTarget);
    if (m_context.metadataFormat != ModelMetaFormat::CsvSingleFile &&
        ExportFileNames::isSharePath(files.metadataFile) && QFile::exists(localPathOf(files.metadataFile)))
        targets.append(files.metadataFile);
    for (const QString& target : std::as_const(targets))
    {
        m_context.log.line(Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
            << "Copying file " << target << " to the share";
        QString reason;
        if (!m_share || !m_share->publish(target, &reason))
        {
            error = QStringLiteral("Failed to copy file '%1' to the share: %2")
                        .arg(target, reason.isEmpty() ? QStringLiteral("not connected") : reason);
            m_context.errorOccured(error);
            return false;
        }
        if (target == files.mediaTarget && !files.mediaTargetExisted)
            increaseStatistics(ModelStatusItem::DownloadSucceeds);
        else if (target == files.mediaTarget && m_context.existingFileStatistics)
            m_context.existingFileStatistics(1, ModelStatusItem::DownloadSucceeds);
        else if (target == files.metadataFile && files.countMetadataOnShare)
            increaseStatistics(ModelStatusItem::MetadataFiles);
    }
    return true;
}

bool DestinationSteps::isAzureJob() const
{
    return m_context.jobSetting(QStringLiteral("ExportOptions/DriveType"), QString()).toString() ==
           enumKey<ModelDriveType::DriveType>(ModelDriveType::Azure);
}

bool DestinationSteps::connectAzure()
{
    // An Azure job's files lie in its export folder, which the configuration puts below the
    // working directory; no staging folder of its own is needed.
    const DestinationSettings settings =
        readDestinationSettings(m_context.jobId, m_context.jobSetting, m_context.globalSetting, QString());
    if (!m_azure)
    {
        DestinationReport report;
        report.logger = m_context.log.logger;
        report.logHeader = m_context.log.header;
        report.errorOccured = m_context.errorOccured;
        m_azure = std::make_unique<AzureDestination>(std::move(report));
    }
    return m_azure->connectAzure(settings);
}

bool DestinationSteps::uploadConversation(const ConversationFiles& files, bool withoutMedia, QString& error)
{
    // Only what this conversation wrote: the paths are reset for every conversation, and a
    // media file merged into the metadata file is gone by now.
    const bool singleCsv = m_context.metadataFormat == ModelMetaFormat::CsvSingleFile;
    const bool media =
        !withoutMedia && !files.downloadedFile.isEmpty() && QFile::exists(files.downloadedFile);
    const bool metadata = !singleCsv && !files.metadataFile.isEmpty() && QFile::exists(files.metadataFile);
    // The row just appended is not in the blob until the whole file went up again.
    if (singleCsv && !files.metadataFile.isEmpty())
        AzureDestination::markCsvUploadPending(files.metadataFile);
    if (media)
        m_azure->addPendingUpload(files.downloadedFile);
    if (metadata)
        m_azure->addPendingUpload(files.metadataFile);
    if (!m_azure->uploadPending(error))
        return false;
    if (media)
        increaseStatistics(ModelStatusItem::DownloadSucceeds);
    if (metadata)
        increaseStatistics(ModelStatusItem::MetadataFiles);
    // The run's CSV file goes up whole after each row and stays for the next row.
    if (singleCsv && !files.metadataFile.isEmpty() &&
        !m_azure->uploadCsvFile(files.metadataFile, AzureDestination::blobNameOf(files.metadataFile), error))
        return false;
    return true;
}

void DestinationSteps::discardStagedFiles(const ConversationFiles& files)
{
    QStringList staged;
    if (m_azure && isAzureJob())
    {
        staged.append(files.downloadedFile);
        if (m_context.metadataFormat != ModelMetaFormat::CsvSingleFile)
            staged.append(files.metadataFile);
    }
    else if (m_share)
    {
        // Staged copies of share files: the conversation is exported again, its recording kept.
        if (ExportFileNames::isSharePath(files.mediaTarget))
            staged.append(files.downloadedFile);
        if (m_context.metadataFormat != ModelMetaFormat::CsvSingleFile &&
            ExportFileNames::isSharePath(files.metadataFile))
            staged.append(localPathOf(files.metadataFile));
    }
    const QString failure = isAzureJob() ? QStringLiteral("Failed to remove temporary azure file '%1'")
                                         : QStringLiteral("Failed to remove staged file '%1'");
    for (const QString& path : std::as_const(staged))
        if (!path.isEmpty() && QFile::exists(path) &&
            !_deleteFile(path, m_context.log.logger, m_context.log.header))
            m_context.errorOccured(failure.arg(path));
}

QStringList DestinationSteps::writtenLocalFiles(const ConversationFiles& files, bool withoutMedia) const
{
    // An Azure job's files are blobs by now, a share's are on the share: only a local
    // destination keeps them here.
    if (isAzureJob())
        return {};
    QStringList written;
    auto add = [&](const QString& path)
    {
        if (!path.isEmpty() && !ExportFileNames::isSharePath(path) && QFile::exists(path))
            written += DurableFiles::fileWithFolders(path, m_context.exportPath);
    };
    if (!withoutMedia && !ExportFileNames::isSharePath(files.mediaTarget))
        add(files.downloadedFile);
    add(files.metadataFile);
    return written;
}

void DestinationSteps::removeTemporaryLeftovers()
{
    QStringList roots;
    if (!m_context.exportPath.isEmpty() && !ExportFileNames::isSharePath(m_context.exportPath))
        roots.append(m_context.exportPath);
    if (usesNetworkShare())
    {
        JobConfiguration* config = m_context.configuration();
        roots.append(QDir(config ? config->workingDirectory() : QDir::currentPath())
                         .filePath(m_context.jobId + QStringLiteral("/share-staging")));
    }
    for (const QString& root : std::as_const(roots))
        if (const int removed = DownloadFile::removeLeftoversOnce(root))
            m_context.log.line(Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
                << "Removed " << removed << " temporary files of interrupted downloads and writes below "
                << root;
    // The job configuration's folder and the data folder, where this service and the
    // configuration program replace Config.xml, its side files and Global.xml; only those
    // folders, once per process.
    if (JobConfiguration* config = m_context.configuration())
    {
        static std::mutex sweptMutex;
        static QSet<QString> swept;
        for (const QString& folder : {QFileInfo(config->configurationFilePath()).absolutePath(),
                                      QDir(config->workingDirectory()).absolutePath()})
        {
            {
                std::lock_guard<std::mutex> lock(sweptMutex);
                if (swept.contains(folder))
                    continue;
                swept.insert(folder);
            }
            if (const int removed = removeWholeFileLeftovers(folder))
                m_context.log.line(Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
                    << "Removed " << removed << " temporary files of interrupted writes from " << folder;
        }
    }
}

} // namespace Zor::Vyr
