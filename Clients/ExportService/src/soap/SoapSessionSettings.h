#pragma once

#include <Zor/Vyr/Soap/SoapTransport.h>

#include <QString>

#include <cstdint>
#include <functional>

namespace Zor::Vyr
{

// What a SOAP session needs of the job configuration's global settings (group "Connection"),
// read once when the session is set up. The defaults are those of an absent setting.
struct SoapSessionSettings
{
    // Far above any real page of conversations, far below what would strain the service.
    static constexpr uint64_t DefaultMaxAnswerBytes = 64ull << 20;
    // The size of the service's own log file.
    static constexpr uint64_t DefaultMessageLogMaxBytes = 50ull << 20;

    // Time-outs of the context, in seconds (ReceiveTimeout, SendTimeout, TransferTimeout,
    // ConnectTimeout).
    int receiveTimeout = 10;
    int sendTimeout = 10;
    int transferTimeout = 60;
    int connectTimeout = 60;

    // The web service (Server, Port) and its login (Username, Password).
    QString server;
    int port = 0;
    QString username;
    QString password;

    // HTTP proxy (ProxyServer, ProxyPort, ProxyUsername, ProxyPassword); used only with a server
    // and a port above 0, its login only when user and password are both set.
    QString proxyServer;
    int proxyPort = 0;
    QString proxyUsername;
    QString proxyPassword;

    // SOAP message logging into "recv.log" and "send.log" (EnableLogging).
    bool enableLogging = false;
    // Folder of the two log files; empty: the process's current directory.
    QString logDirectory;

    // From the service INI file, group "WebService", in MiB there:
    // the largest answer read (MaxAnswerSize); a longer one fails the request.
    uint64_t maxAnswerBytes = DefaultMaxAnswerBytes;
    // the size at which each message log is renamed to "<name>.1" and begun anew
    // (MessageLogMaxSize).
    uint64_t messageLogMaxBytes = DefaultMessageLogMaxBytes;

    // Server certificate checks (TlsCaFile, InsecureSkipTlsVerification).
    Soap::TlsOptions tls;
};

// The OAuth login of one request (OAuthUseOAuth, OAuthAccessToken): read afresh for every
// request, since the token monitor renews the token while sessions live.
struct SoapOAuthState
{
    bool useOAuth = false;
    QString accessToken;
};

// Where a session reads the OAuth state from; an empty function means no OAuth.
using SoapOAuthSource = std::function<SoapOAuthState()>;

// A global setting by name ("Connection/Server"), or `defaultValue` when it is absent: the job
// configuration's getter, given as a function so that the session does not depend on it.
using SoapSettingLookup = std::function<QString(const QString& name, const QString& defaultValue)>;

// The session's settings read through `lookup` (job configuration) and `ini` (the service INI
// file; none: its defaults), with the defaults of absent settings.
SoapSessionSettings readSoapSessionSettings(const SoapSettingLookup& lookup,
                                            const SoapSettingLookup& ini = {});
// An OAuth source that reads Connection/OAuthUseOAuth and Connection/OAuthAccessToken through
// `lookup` at every request.
SoapOAuthSource oauthFromSettings(SoapSettingLookup lookup);

} // namespace Zor::Vyr
