#pragma once

#include "widgets/Dialog.h"

class QLabel;
class QLineEdit;

namespace Zor::Vyr
{

// The storage account and container of an Azure destination, accepted only after a live test:
// the container exists or has just been created.
class AzureStorageDialog : public Dialog
{
    Q_OBJECT

public:
    AzureStorageDialog(QWidget* parent, const QString& title, const QString& settingsName);

    // What the service takes from the global settings: a blob endpoint that replaces the
    // account's public one (Connection/AzureBlobEndpoint, https only; empty for Azure itself) and
    // a file of further certificate authorities (Connection/TlsCaFile).
    void setBlobEndpoint(const QString& endpoint) { m_blobEndpoint = endpoint; }
    void setCaFile(const QString& caFile) { m_caFile = caFile; }
    // Limit of the whole test, in milliseconds.
    void setTimeout(int timeoutMs) { m_timeoutMs = timeoutMs; }

    // Storage account names: 3 to 24 lower-case letters and digits.
    static bool isValidAccountName(const QString& name);

    QLabel* accountNameLabel = nullptr;
    QLineEdit* accountName = nullptr;
    QLabel* accountKeyLabel = nullptr;
    QLineEdit* accountKey = nullptr;
    QLabel* containerLabel = nullptr;
    QLineEdit* container = nullptr;

public slots:
    // Tests the account; accepts and closes only when the container exists or was created.
    void onOK() override;

private:
    void showFailure(const QString& reason);

    QString m_blobEndpoint;
    QString m_caFile;
    int m_timeoutMs = 120000;
};

} // namespace Zor::Vyr
