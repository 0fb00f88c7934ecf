#pragma once

#include "DestinationSettings.h"

#include <Zor/Vyr/Azure/AzureBlobClient.h>

#include <QString>
#include <QStringList>

#include <memory>

namespace Zor::Vyr
{

// A job's Azure Blob Storage container as the export worker uses it. An Azure job stages its
// files in its export folder ("<working directory>/<job id>") and uploads each as a block blob
// named by its file name.
//
// Order of a conversation's steps for the worker: every local step first (download, metadata
// file, transcription, the merge of the wave file's metadata into the XML file), each output
// noted with addPendingUpload; then uploadPending, which uploads them and removes the local
// copies. The single CSV file of a run (MetadataFormat CsvSingleFile) is never removed after a
// row: after appending each row the worker calls uploadCsvFile (the whole file goes up again
// and stays local, so the next row is appended to all earlier ones), and when the run has ended
// (the search monitor clears CsvActive) it calls finishCsvFile to remove the local file.
class AzureDestination
{
public:
    explicit AzureDestination(DestinationReport report);
    ~AzureDestination();
    AzureDestination(const AzureDestination&) = delete;
    AzureDestination& operator=(const AzureDestination&) = delete;

    // Connects the account and makes sure the container exists (creating it, private, when it
    // does not; one that exists already is fine). True at once while connected. On failure
    // signals "Failed to connect to azure: '<reason>'" (also for an empty container name) and
    // returns false. Logs "Connecting to azure..." before it tries.
    bool connectAzure(const DestinationSettings& settings);
    // True after a successful connectAzure until an upload fails.
    bool isConnected() const { return m_connected; }

    // Uploads the local file as the blob and removes the local file, whatever the outcome (a
    // failed removal signals "Failed to remove temporary azure file '<path>'"). On failure sets
    // errorText, signals "Failed to upload file '<path>' to '<blob>': <errorText> to Azure",
    // clears the connection (the next conversation connects again) and returns false; while not
    // connected the errorText is "Azure container not connected".
    bool writeAzureBlob(const QString& path, const QString& blobName, QString& errorText);

    // The single CSV file of a run: uploads the whole file as the blob and keeps the local file.
    // Failures as writeAzureBlob; a failure leaves the marker csvUploadPendingMarker(path) beside
    // the file until an upload succeeds.
    bool uploadCsvFile(const QString& path, const QString& blobName, QString& errorText);
    // Removes the run's local CSV file once the run has ended. True when it is gone.
    bool finishCsvFile(const QString& path);
    // The same for the search monitor, which ends the run: the local file is removed unless its
    // last upload failed (then it is kept with a warning, so that no row is lost). True when it
    // is gone.
    static bool finishRunCsvFile(const QString& path, const DestinationReport& report);
    // The marker file beside a run's CSV file whose rows are not all uploaded yet.
    static QString csvUploadPendingMarker(const QString& path);
    // Sets that marker (rows were appended; the next successful uploadCsvFile removes it).
    static void markCsvUploadPending(const QString& path);

    // Notes a local output of the current conversation for uploadPending.
    void addPendingUpload(const QString& path);
    // The outputs noted so far, in order.
    const QStringList& pendingUploads() const { return m_pending; }
    // Uploads the noted outputs in order with writeAzureBlob (blob name: the file name). Stops
    // at the first failure with its errorText; the local copies of the outputs not uploaded are
    // removed as well (the conversation is exported again later). The list is empty afterwards.
    bool uploadPending(QString& errorText);

    // The blob name of a local file: its name without folder.
    static QString blobNameOf(const QString& path);

    // The blob client of the last connection (null before).
    Azure::BlobClient* client() const { return m_client.get(); }

private:
    bool upload(const QString& path, const QString& blobName, QString& errorText);
    void removeLocal(const QString& path);

    DestinationReport m_report;
    DestinationSettings m_settings;
    std::unique_ptr<Azure::BlobClient> m_client;
    QString m_clientConnectionString;
    QString m_clientCaFile;
    bool m_connected = false;
    QStringList m_pending;
};

} // namespace Zor::Vyr
