#pragma once

#include "destinations/DestinationSettings.h"
#include "output/OutputEnvironment.h"

#include <Zor/Vyr/ModelEnums.h>

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace Zor::Vyr
{

class AzureDestination;
class ConversationOutput;
class JobConfiguration;
class NetworkShareDestination;

// The files of the conversation in work; reset for every conversation.
struct ConversationFiles
{
    // The download target (without extension), and where the downloader writes it (a share
    // target's staging file; else the same).
    QString downloadTarget;
    QString downloadLocalTarget;
    // The downloaded package, a local file.
    QString downloadedFile;
    // The metadata file (a share path for a share job; the run's file for a single CSV file).
    QString metadataFile;
    // The media file where it is exported to (the share path of a share job; else the downloaded
    // file) and whether it existed there before.
    QString mediaTarget;
    bool mediaTargetExisted = false;
    // The metadata file is new on the share: counted once it is there.
    bool countMetadataOnShare = false;
};

// What the destination steps know of the job and where they report.
struct DestinationContext
{
    QString jobId;
    QString exportPath;
    int metadataFormat = 0;
    // The job's and the global settings as they are at the moment of the call.
    DestinationSettingLookup jobSetting;
    DestinationSettingLookup globalSetting;
    // The job configuration in use (null: none).
    std::function<JobConfiguration*()> configuration;
    OutputLog log;
    std::function<void(const QString& error)> errorOccured;
    std::function<void(int count, ModelStatusItem::StatusItems status)> increaseStatistics;
    // A counter not raised only because its file was on the share already.
    std::function<void(int count, ModelStatusItem::StatusItems status)> existingFileStatistics;
};

// The network share and Azure steps of an export worker's conversations: connecting the
// destination, publishing or uploading what a conversation wrote, and cleaning up after a failure.
class DestinationSteps
{
public:
    explicit DestinationSteps(DestinationContext context);
    ~DestinationSteps();

    // The job's output, whose share paths the steps follow; null until it is made.
    void useOutput(const ConversationOutput* output) { m_output = output; }
    // The share and the Azure container (null until first connected).
    NetworkShareDestination* share() const { return m_share.get(); }
    AzureDestination* azure() const { return m_azure.get(); }
    // The share while it is connected, else null.
    NetworkShareDestination* connectedShare() const;

    // Outputs of the job lie on a network share: its export folder, or its run's single CSV file.
    bool usesNetworkShare() const;
    // The job's destination settings as they are now.
    DestinationSettings destinationSettings() const;
    // Connects the job's network share anew; false (signalled) stops the worker.
    bool connectNetworkShare();
    // Copies the staged files of the conversation to the share (media first, then its metadata
    // file); false with the reason in error.
    bool publishConversation(const ConversationFiles& files, bool withoutMedia, QString& error);
    // The local file of an output path: a share path's staging file, else the path itself.
    QString localPathOf(const QString& target) const;
    // The job's destination is an Azure container.
    bool isAzureJob() const;
    // Connects the job's Azure container (at once while connected); false stops the worker.
    bool connectAzure();
    // Uploads the files written for the conversation (its media, its metadata file) and removes
    // their local copies; false with the reason in error.
    bool uploadConversation(const ConversationFiles& files, bool withoutMedia, QString& error);
    // An Azure or share job's local copies of the conversation's files after a failure: removed,
    // since the conversation is exported again.
    void discardStagedFiles(const ConversationFiles& files);
    // The local files the conversation wrote (its media, its metadata file or the run's CSV
    // file), each with its folders up to the export folder.
    QStringList writtenLocalFiles(const ConversationFiles& files, bool withoutMedia) const;
    // Temporary files of downloads that a killed process left in the job's local download
    // folders (its local export folder, its staging folder): removed once per process.
    void removeTemporaryLeftovers();

private:
    void increaseStatistics(ModelStatusItem::StatusItems status);

    DestinationContext m_context;
    const ConversationOutput* m_output = nullptr;
    std::unique_ptr<AzureDestination> m_azure;
    std::unique_ptr<NetworkShareDestination> m_share;
};

} // namespace Zor::Vyr
