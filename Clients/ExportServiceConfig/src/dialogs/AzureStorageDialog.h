#pragma once

#include "widgets/Dialog.h"

#include <QPointer>

#include <memory>

class QLabel;
class QLineEdit;
class QTimer;

namespace Zor::Vyr
{

class ConnectionWait;
namespace Azure
{
class BlobClient;
struct BlobResult;
} // namespace Azure

// The storage account and container of an Azure destination, accepted only after a live test:
// the container exists or has just been created.
class AzureStorageDialog : public Dialog
{
    Q_OBJECT

public:
    AzureStorageDialog(QWidget* parent, const QString& title, const QString& settingsName);
    ~AzureStorageDialog() override;

    // What the service takes from the global settings: a blob endpoint that replaces the
    // account's public one (Connection/AzureBlobEndpoint, https only; empty for Azure itself) and
    // a file of further certificate authorities (Connection/TlsCaFile).
    void setBlobEndpoint(const QString& endpoint) { m_blobEndpoint = endpoint; }
    void setCaFile(const QString& caFile) { m_caFile = caFile; }
    // Limit of the whole test, in milliseconds.
    void setTimeout(int timeoutMs) { m_timeoutMs = timeoutMs; }

    // Storage account names: 3 to 24 lower-case letters and digits.
    static bool isValidAccountName(const QString& name);
    // True while a test waits for the storage service (the dialog shows the wait with Cancel).
    bool isTesting() const { return m_client != nullptr; }

    QLabel* accountNameLabel = nullptr;
    QLineEdit* accountName = nullptr;
    QLabel* accountKeyLabel = nullptr;
    QLineEdit* accountKey = nullptr;
    QLabel* containerLabel = nullptr;
    QLineEdit* container = nullptr;

public slots:
    // Starts the test of the account beside the dialog; accepts and closes only when the
    // container exists or was created. Cancel in the wait ends the test and keeps the dialog open.
    void onOK() override;

    // Ends a test still running with the dialog.
    void done(int result) override;

private:
    void onContainerChecked(const Azure::BlobResult& result);
    void onTestFinished(const Azure::BlobResult& result);
    // Ends the test in work: its client goes, and with it what is on the way.
    void endTest();
    void showFailure(const QString& reason);
    // A test that was not tried: the input cannot be used.
    void showRefusal(const QString& reason);

    QString m_blobEndpoint;
    QString m_caFile;
    int m_timeoutMs = 120000;
    std::unique_ptr<Azure::BlobClient> m_client;
    // Numbers the tests, so that an answer of an ended one is dropped.
    quint64 m_test = 0;
    QTimer* m_limit = nullptr;
    QPointer<ConnectionWait> m_wait;
};

} // namespace Zor::Vyr
