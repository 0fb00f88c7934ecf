#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

namespace Zor::Vyr
{

// A token as the log shows it: never the token itself, only a short checksum of it (and its
// expiry), enough to tell two tokens apart in a log.
struct OAuthToken
{
    QString token;
    // May be invalid: then no expiry is shown.
    QDateTime expiresAt;

    // "OAuthToken(empty)" for an empty token, otherwise "OAuthToken(0x" + the CRC-16 (ISO 3309)
    // of the token's UTF-8 text in upper-case hexadecimal (at least two digits) + ", expires: "
    // and the expiry as "yyyy-MM-dd hh:mm:ss,zzz" when it is valid + ")".
    QString toString() const;
};

// What may be logged of what an authorization server sends or what its redirect carries: every
// token, code and secret replaced by its OAuthToken text.
namespace OAuthLogText
{

// The reply body as compact JSON with the values of "access_token", "refresh_token", "token",
// "id_token", "code" and "client_secret" (at any depth) masked, and any of the known secrets
// (tokens the caller holds, the client secret) masked wherever else they appear. Empty when the
// body is no JSON: text that cannot be parsed cannot be masked either.
QString maskedReplyBody(const QByteArray& body, const QStringList& knownSecrets = {});

// The redirect's parameters as "(key=value)" per entry in key order, every value masked except
// those of "error", "error_description" and "error_uri", which are the server's own words.
QString maskedCallbackData(const QVariantMap& data);

// The URL with the values of the query items "state", "code", "access_token" and "token" masked.
QString maskedUrl(const QUrl& url);

// The text with every occurrence of a known secret (of at least four characters) masked.
QString redacted(QString text, const QStringList& knownSecrets);

} // namespace OAuthLogText

} // namespace Zor::Vyr
