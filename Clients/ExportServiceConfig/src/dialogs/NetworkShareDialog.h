#pragma once

#include "widgets/Dialog.h"

#include <QPointer>

class QLabel;
class QLineEdit;

namespace Zor::Vyr
{

class ConnectionWait;
class ShareTestProcess;

// The login of a network share, accepted only after a live test: the share is listed and a
// file is written to it and removed again.
class NetworkShareDialog : public Dialog
{
    Q_OBJECT

public:
    // Windows could not take a share path of this length or more.
    static constexpr int MaxPathLength = 260;

    NetworkShareDialog(QWidget* parent, const QString& title, const QString& settingsName);

    // The SMB port the service uses (the global Connection/SharePort; 0 for the standard port).
    void setSharePort(quint16 port) { m_sharePort = port; }
    // Limit of each request of the test, in milliseconds.
    void setRequestTimeout(int timeoutMs) { m_timeoutMs = timeoutMs; }

    // "\\server\share" of the last test that got as far as connecting; empty before.
    QString sharePath() const { return m_sharePath; }
    // True while a test waits for the server (the dialog shows the wait with Cancel).
    bool isTesting() const;

    // The share path of the two texts, or empty with the reason (null: none wanted): the server
    // must be a host name or an address, the share one folder name (a trailing separator is
    // dropped), the whole path shorter than MaxPathLength; an empty field is named.
    static QString checkedSharePath(const QString& server, const QString& share, QString* reason);

    QLabel* serverLabel = nullptr;
    QLineEdit* server = nullptr;
    QLabel* shareLabel = nullptr;
    QLineEdit* share = nullptr;
    QLabel* usernameLabel = nullptr;
    QLineEdit* username = nullptr;
    QLabel* passwordLabel = nullptr;
    QLineEdit* password = nullptr;

public slots:
    // Starts the test of the share beside the dialog; accepts and closes only when the share can
    // be listed and written. Cancel in the wait ends the test and the wait and keeps the dialog
    // open.
    void onOK() override;

    // Ends a test still running with the dialog.
    void done(int result) override;

private:
    void onTestFinished(bool passed, const QString& reason);
    // Ends the test in work and its wait.
    void endTest();
    void showFailure(const QString& reason);
    // The reason, with a connection that timed out or was refused named by server and port.
    QString withServerAndPort(const QString& reason) const;
    // A test that was not tried: the input cannot be used.
    void showRefusal(const QString& reason);

    QString m_sharePath;
    ShareTestProcess* m_test = nullptr;
    QPointer<ConnectionWait> m_wait;
    quint16 m_sharePort = 0;
    int m_timeoutMs = 30000;
};

} // namespace Zor::Vyr
