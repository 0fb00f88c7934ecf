#include "dialogs/AzureStorageDialog.h"

#include "widgets/MessageBox.h"

#include <Zor/Vyr/Azure/AzureBlobClient.h>
#include <Zor/Vyr/Azure/AzureConnectionString.h>
#include <Zor/Vyr/LanguageTable.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

#include <algorithm>

namespace Zor::Vyr
{

AzureStorageDialog::AzureStorageDialog(QWidget* parent, const QString& title, const QString& settingsName)
    : Dialog(parent, title, settingsName)
{
    setObjectName(QStringLiteral("AzureStorageDialog"));
    const auto row = [this](int index, const char* key, const char* name, QLabel** label, QLineEdit** edit)
    {
        *label = new QLabel(labelText(QLatin1String(key)), this);
        *edit = new QLineEdit(this);
        (*edit)->setObjectName(QLatin1String(name));
        m_contentLayout->addWidget(*label, index, 0);
        m_contentLayout->addWidget(*edit, index, 1);
    };
    row(0, "labelFRWConfigurationAzureAccountName", "AzureAccountName", &accountNameLabel, &accountName);
    row(1, "labelFRWConfigurationAzureAccountKey", "AzureAccountKey", &accountKeyLabel, &accountKey);
    row(2, "labelFRWConfigurationAzureContainerName", "AzureContainer", &containerLabel, &container);
    accountKey->setEchoMode(QLineEdit::Password);
    m_buttonBox->button(QDialogButtonBox::Ok)
        ->setText(labelText(QStringLiteral("buttonFRWConfigurationConnect")));
    connectButtons();
}

bool AzureStorageDialog::isValidAccountName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9]{3,24}$"));
    return pattern.match(name).hasMatch();
}

void AzureStorageDialog::onOK()
{
    // Both names go into the request's URL: checked before anything is built of them, so that a
    // name cannot send the signed request to another host or path.
    QString reason;
    if (!isValidAccountName(accountName->text()))
    {
        showFailure(QStringLiteral("an account name is 3 to 24 lower-case letters and digits"));
        return;
    }
    if (!Azure::BlobClient::isValidContainerName(container->text(), &reason))
    {
        showFailure(reason);
        return;
    }
    QString connectionString = Azure::AzureAccount::connectionString(accountName->text(), accountKey->text());
    if (!m_blobEndpoint.isEmpty())
        connectionString += QStringLiteral(";BlobEndpoint=") + m_blobEndpoint;
    const std::optional<Azure::AzureAccount> account = Azure::AzureAccount::parse(connectionString, &reason);
    if (!account)
    {
        showFailure(reason);
        return;
    }

    Azure::BlobClientOptions options;
    options.caFile = m_caFile;
    Azure::BlobResult result;
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        Azure::BlobClient client(*account, options);
        QElapsedTimer clock;
        clock.start();
        result = client.containerExists(container->text(), m_timeoutMs);
        if (result.ok && !result.value)
        {
            const int left = std::max(1, m_timeoutMs - int(clock.elapsed()));
            result = client.createContainerIfNotExists(container->text(), left);
            if (result.ok && !result.value)
            {
                // Asked to create a missing container, the service created nothing.
                result.ok = false;
                result.error.message = QStringLiteral("the container was not created");
            }
        }
        QApplication::restoreOverrideCursor();
    }
    if (!result.ok)
    {
        showFailure(result.error.text());
        return;
    }
    MessageBox::information(this, labelText(QStringLiteral("labelFRWConfigurationApplicationName")),
                            labelText(QStringLiteral("messageFRWConfigurationConnectionSucceeded")));
    Dialog::onOK();
}

void AzureStorageDialog::showFailure(const QString& reason)
{
    MessageBox::information(this, labelText(QStringLiteral("labelFRWConfigurationApplicationName")),
                            labelText(QStringLiteral("messageFRWConfigurationConnectionFailed")).arg(reason));
}

} // namespace Zor::Vyr
