#pragma once

#include "oauth/OAuthMonitorSettings.h"

#include <Zor/IRefObject.h>
#include <Zor/LogObject.h>
#include <Zor/LogTypes.h>
#include <Zor/String.h>

#include <QAbstractOAuth>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace Zor::Vyr
{

class LogMessage;
class OAuth;
class OAuthNetworkAccessManager;

// Keeps the OAuth access token of the web-service calls fresh without a user: checks on a timer
// whether the stored token expires soon, has it refreshed with the stored refresh token, and
// stores the new tokens in the global settings and the ".oauth" side file. Lives in a thread of
// its own; does nothing while Connection/OAuthUseOAuth is false.
class OAuthMonitor : public QObject
{
    Q_OBJECT

public:
    // How long before its expiry a token is refreshed.
    static constexpr int s_nRefreshMarginMs = 60000;

    // Reads and writes the application's settings through `settings`. The OAuth client is made
    // at the first check with OAuth in use.
    explicit OAuthMonitor(std::unique_ptr<OAuthMonitorSettings> settings, QObject* parent = nullptr);
    ~OAuthMonitor() override;

    // Starts the checks: the first one after Connection/OAuthPollInterval seconds.
    Q_INVOKABLE void startMonitoring();

    // The "OAuthMonitor" logger, found or created on first use.
    virtual Zor::LogObject* logObject();
    // The log header of the monitor's lines (empty).
    virtual const Zor::String& logHeader();

    // The OAuth client; null until the first check with OAuth in use.
    OAuth* oauth() const { return m_oauth; }
    // The last status the client reported.
    QAbstractOAuth::Status lastStatus() const { return m_lastStatus; }

signals:
    // A refresh was asked for.
    void refreshRequested();
    // New tokens are in the settings; `persisted` tells whether the side file holds them too.
    // Tokens that were not written are written at the next checks, and tokensStored(true)
    // follows then.
    void tokensStored(bool persisted);
    // A refresh failed (the stored token stays; the next check tries again).
    void refreshFailed(QString error, QString errorDescription);

private slots:
    void poll();
    void onOAuthGranted();
    void onOAuthError(QString error, QString errorDescription, QUrl uri);
    void onOAuthStatusChanged(QAbstractOAuth::Status status);

private:
    void checkToken();
    // Writes tokens that a grant could not write into the side file, while the settings still
    // hold them.
    void retryUnsavedTokens();
    void createOAuth();
    void configureFlow();
    int pollIntervalMs() const;
    QString setting(const char* name) const;
    // "Access token '<SHA-1>' expires at (UTC) '...'; (local time) '...'" of the stored token.
    QString tokenDescription() const;
    LogMessage log(Zor::LogSeverity severity, Zor::LogEntryType type);

    std::unique_ptr<OAuthMonitorSettings> m_settings;
    Zor::IRefObject<Zor::LogObject> m_logger;
    OAuthNetworkAccessManager* m_networkAccessManager = nullptr;
    OAuth* m_oauth = nullptr;
    QTimer* m_pollTimer;
    QAbstractOAuth::Status m_lastStatus = QAbstractOAuth::Status::NotAuthenticated;
    // The access token of a grant whose tokens are not in the side file yet (empty: none).
    QString m_unsavedAccessToken;
};

} // namespace Zor::Vyr
