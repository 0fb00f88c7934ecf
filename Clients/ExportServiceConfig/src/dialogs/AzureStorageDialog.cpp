/*
 * Asks for a storage account, its key and a container, and accepts them only after the service has
 * confirmed or created the container. onOK checks the input and starts an asynchronous existence
 * check; onContainerChecked either ends there or asks for the creation, and both ways lead to
 * onTestFinished. The client, the running limit and the wait belong to one test at a time, and
 * endTest drops them together. Each answer carries the number of its test and counts only while
 * that number still equals m_test.
 */
#include "dialogs/AzureStorageDialog.h"

#include "connect/WebServiceCall.h"
#include "widgets/MessageBox.h"

#include <Zor/Vyr/Azure/AzureBlobClient.h>
#include <Zor/Vyr/Azure/AzureConnectionString.h>
#include <Zor/Vyr/LanguageTable.h>

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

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
    // One single-shot timer serves every test: onOK starts it and endTest stops it.
    m_limit = new QTimer(this);
    m_limit->setSingleShot(true);
    // Running out of time ends the test by the same path as an answer, with an error made here, so
    // the clean-up and the message are not written twice.
    connect(m_limit, &QTimer::timeout, this,
            [this]
            {
                Azure::BlobResult timedOut;
                timedOut.error.code = QStringLiteral("Timeout");
                timedOut.error.message =
                    QStringLiteral("no result from Azure Blob Storage within %1 ms").arg(m_timeoutMs);
                onTestFinished(timedOut);
            });
    connectButtons();
}

// The pattern is anchored at both ends, so the whole name must fit: "store01" passes, "Store01"
// fails for its capital and "ab" for its length.
bool AzureStorageDialog::isValidAccountName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9]{3,24}$"));
    return pattern.match(name).hasMatch();
}

AzureStorageDialog::~AzureStorageDialog()
{
    // Runs while the members still exist, so the requests are aborted before the timer and the
    // wait pointer go.
    endTest();
}

void AzureStorageDialog::onOK()
{
    // m_client exists exactly as long as a test does, so a second OK during a test changes
    // nothing.
    if (isTesting())
        return;
    // Both names go into the request's URL: checked before anything is built of them, so that a
    // name cannot send the signed request to another host or path.
    QString reason;
    if (!isValidAccountName(accountName->text()))
    {
        showRefusal(QStringLiteral("an account name is 3 to 24 lower-case letters and digits"));
        return;
    }
    if (!Azure::BlobClient::isValidContainerName(container->text(), &reason))
    {
        showRefusal(reason);
        return;
    }
    QString connectionString = Azure::AzureAccount::connectionString(accountName->text(), accountKey->text());
    if (!m_blobEndpoint.isEmpty())
        connectionString += QStringLiteral(";BlobEndpoint=") + m_blobEndpoint;
    // The key and the optional endpoint are judged here, as parts of one string; a string that
    // cannot be parsed is refused with the parser's reason and no request is made.
    const std::optional<Azure::AzureAccount> account = Azure::AzureAccount::parse(connectionString, &reason);
    if (!account)
    {
        showRefusal(reason);
        return;
    }

    // The client works on a thread of its own: the dialog keeps painting and offers Cancel while
    // the service takes its time, and ends the test at the limit.
    Azure::BlobClientOptions options;
    options.caFile = m_caFile;
    m_client = std::make_unique<Azure::BlobClient>(*account, options);
    // The first test gets number 1; Cancel then moves m_test to 2, so an answer still carrying 1
    // fails the comparison in the callback and is dropped.
    const quint64 test = ++m_test;
    m_client->containerExistsAsync(container->text(), this,
                                   [this, test](const Azure::BlobResult& result)
                                   {
                                       if (test == m_test && m_client)
                                           onContainerChecked(result);
                                   });
    // Started once per test and not again for the creation, so the 120000 ms of the default cover
    // both requests together.
    m_limit->start(m_timeoutMs);
    openConnectionWait(m_wait, this, account->blobEndpoint.host(), [this] { endTest(); });
}

// QDialog ends accept() and reject() here, so a dialog that closes leaves no request running
// behind it.
void AzureStorageDialog::done(int result)
{
    endTest();
    Dialog::done(result);
}

void AzureStorageDialog::onContainerChecked(const Azure::BlobResult& result)
{
    // Two outcomes need no second request: a failed check and a container that exists. Only ok
    // with a false value, which means the container is missing, goes on to the creation.
    if (!result.ok || result.value)
    {
        onTestFinished(result);
        return;
    }
    // The creation is part of the same test: it uses the same client and takes the current number
    // without raising it, so Cancel or the limit invalidates its answer too.
    m_client->createContainerIfNotExistsAsync(container->text(), this,
                                              [this, test = m_test](const Azure::BlobResult& created)
                                              {
                                                  if (test != m_test || !m_client)
                                                      return;
                                                  // The answer is const, so a copy is taken that can
                                                  // be turned into a failure.
                                                  Azure::BlobResult outcome = created;
                                                  if (outcome.ok && !outcome.value)
                                                  {
                                                      // Asked to create a missing container, the
                                                      // service created nothing.
                                                      outcome.ok = false;
                                                      outcome.error.message =
                                                          QStringLiteral("the container was not created");
                                                  }
                                                  onTestFinished(outcome);
                                              });
}

// Each finished test comes through here, whether answered or timed out. On failure the dialog
// stays open with its input, so the user can correct it and try again.
void AzureStorageDialog::onTestFinished(const Azure::BlobResult& result)
{
    // Comes before the message boxes: they block, and meanwhile the wait must be gone and the
    // limit must not fire.
    endTest();
    if (!result.ok)
    {
        showFailure(result.error.text());
        return;
    }
    MessageBox::information(this, labelText(QStringLiteral("labelFRWConfigurationApplicationName")),
                            labelText(QStringLiteral("messageFRWConfigurationConnectionSucceeded")));
    // Calls the base class on purpose: this class's own onOK would start another test instead of
    // accepting.
    Dialog::onOK();
}

// May be called with no test running, as done() and the destructor do after a finished one: then
// it only raises the number, which is never reused.
void AzureStorageDialog::endTest()
{
    if (m_limit)
        m_limit->stop();
    endConnectionWait(m_wait, this);
    // Aborts the requests on the way; an answer already under way is for an ended test.
    m_client.reset();
    ++m_test;
}

void AzureStorageDialog::showFailure(const QString& reason)
{
    MessageBox::warning(this, labelText(QStringLiteral("labelFRWConfigurationApplicationName")),
                        labelText(QStringLiteral("messageFRWConfigurationConnectionFailed")).arg(reason));
}

// Used before a client is made, so unlike a failure it leaves no test to end.
void AzureStorageDialog::showRefusal(const QString& reason)
{
    MessageBox::warning(this, labelText(QStringLiteral("labelFRWConfigurationApplicationName")),
                        labelText(QStringLiteral("messageFRWConfigurationConnectionNotTried")).arg(reason));
}

} // namespace Zor::Vyr
