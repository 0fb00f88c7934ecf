#include "soap/SoapSessionSettings.h"

#include <QVariant>

namespace Zor::Vyr
{

namespace
{

// Settings hold text; numbers that are no number read 0, booleans as QVariant reads them
// ("", "0" and "false" in any case are false).
int number(const SoapSettingLookup& lookup, const char* name, int defaultValue)
{
    return lookup(QString::fromLatin1(name), QString::number(defaultValue)).toInt();
}

bool flag(const SoapSettingLookup& lookup, const char* name)
{
    return QVariant(lookup(QString::fromLatin1(name), QStringLiteral("false"))).toBool();
}

QString settingText(const SoapSettingLookup& lookup, const char* name)
{
    return lookup(QString::fromLatin1(name), QString());
}

// A size in MiB; a text that is no number above 0 counts as the default, never as "no limit".
uint64_t mebibytes(const SoapSettingLookup& lookup, const char* name, uint64_t defaultBytes)
{
    bool ok = false;
    const qlonglong value =
        lookup(QString::fromLatin1(name), QString::number(defaultBytes >> 20)).trimmed().toLongLong(&ok);
    // At most 1 TiB, so that the bytes always fit.
    if (!ok || value <= 0 || value > (1ll << 20))
        return defaultBytes;
    return static_cast<uint64_t>(value) << 20;
}

} // namespace

SoapSessionSettings readSoapSessionSettings(const SoapSettingLookup& lookup, const SoapSettingLookup& ini)
{
    SoapSessionSettings settings;
    settings.receiveTimeout = number(lookup, "Connection/ReceiveTimeout", 10);
    settings.sendTimeout = number(lookup, "Connection/SendTimeout", 10);
    settings.transferTimeout = number(lookup, "Connection/TransferTimeout", 60);
    settings.connectTimeout = number(lookup, "Connection/ConnectTimeout", 60);
    settings.server = settingText(lookup, "Connection/Server");
    settings.port = number(lookup, "Connection/Port", 0);
    settings.username = settingText(lookup, "Connection/Username");
    settings.password = settingText(lookup, "Connection/Password");
    settings.proxyServer = settingText(lookup, "Connection/ProxyServer");
    settings.proxyPort = number(lookup, "Connection/ProxyPort", 0);
    settings.proxyUsername = settingText(lookup, "Connection/ProxyUsername");
    settings.proxyPassword = settingText(lookup, "Connection/ProxyPassword");
    settings.enableLogging = flag(lookup, "Connection/EnableLogging");
    settings.tls.caFile = settingText(lookup, Soap::SettingTlsCaFile).toStdString();
    settings.tls.insecureSkipVerification = flag(lookup, Soap::SettingInsecureSkipTlsVerification);
    if (ini)
    {
        settings.maxAnswerBytes =
            mebibytes(ini, "WebService/MaxAnswerSize", SoapSessionSettings::DefaultMaxAnswerBytes);
        settings.messageLogMaxBytes =
            mebibytes(ini, "WebService/MessageLogMaxSize", SoapSessionSettings::DefaultMessageLogMaxBytes);
    }
    return settings;
}

SoapOAuthSource oauthFromSettings(SoapSettingLookup lookup)
{
    return [lookup = std::move(lookup)]
    {
        // Without OAuth the token is never asked for: a missing key is logged at every ask.
        const bool useOAuth = flag(lookup, "Connection/OAuthUseOAuth");
        return SoapOAuthState{useOAuth,
                              useOAuth ? settingText(lookup, "Connection/OAuthAccessToken") : QString()};
    };
}

} // namespace Zor::Vyr
