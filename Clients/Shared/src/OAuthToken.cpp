/*
 * Turns tokens, reply bodies, callback data and URLs into text fit for a log. Secrets are replaced
 * by a short checksum, so that two log lines can be compared for the same token without showing
 * it. JSON is masked by key first and then searched for known secret values.
 */
#include <Zor/Vyr/OAuthToken.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QUrlQuery>

#include <algorithm>

namespace Zor::Vyr
{

QString OAuthToken::toString() const
{
    if (token.isEmpty())
        return QStringLiteral("OAuthToken(empty)");
    const QByteArray bytes = token.toUtf8();
    const quint16 crc = qChecksum(QByteArrayView(bytes), Qt::ChecksumIso3309);
    // Hexadecimal digits are padded to at least two: a checksum of 5 gives "0x05" and one of
    // 0x1A2B gives "0x1A2B". Only the digits are put in upper case.
    QString text = QStringLiteral("OAuthToken(0x") +
                   QString::number(crc, 16).toUpper().rightJustified(2, QLatin1Char('0'));
    if (expiresAt.isValid())
        text += QStringLiteral(", expires: ") + expiresAt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss,zzz"));
    return text + QLatin1Char(')');
}

namespace OAuthLogText
{
namespace
{

QString mask(const QString& secret)
{
    return OAuthToken{secret, QDateTime()}.toString();
}

// The match is exact and case-sensitive, so a new secret field must be listed here with its
// precise name.
bool isSecretKey(const QString& key)
{
    static const QStringList keys = {QStringLiteral("access_token"), QStringLiteral("refresh_token"),
                                     QStringLiteral("token"),        QStringLiteral("id_token"),
                                     QStringLiteral("code"),         QStringLiteral("client_secret")};
    return keys.contains(key);
}

// Declared ahead because maskedObject and maskedValue call each other to reach nested objects and
// arrays.
QJsonValue maskedValue(const QJsonValue& value);

QJsonObject maskedObject(const QJsonObject& object)
{
    QJsonObject result;
    for (auto it = object.begin(); it != object.end(); ++it)
    {
        // Only a string is masked whole. An object or array under a secret key is descended into
        // instead, and its own keys decide.
        if (isSecretKey(it.key()) && it.value().isString())
            result.insert(it.key(), mask(it.value().toString()));
        else
            result.insert(it.key(), maskedValue(it.value()));
    }
    return result;
}

QJsonValue maskedValue(const QJsonValue& value)
{
    if (value.isObject())
        return maskedObject(value.toObject());
    if (value.isArray())
    {
        QJsonArray result;
        for (const QJsonValue& item : value.toArray())
            result.append(maskedValue(item));
        return result;
    }
    return value;
}

} // namespace

QString redacted(QString text, const QStringList& knownSecrets)
{
    // Longest first, so a secret that contains another is masked whole.
    QStringList secrets = knownSecrets;
    std::sort(secrets.begin(), secrets.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    // The minimum of four characters skips empty entries, which would otherwise match between all
    // characters, and very short ones that would hit ordinary text.
    for (const QString& secret : secrets)
        if (secret.size() >= 4)
            text.replace(secret, mask(secret));
    return text;
}

// A body that is not JSON gives a null string, so none of it reaches the log. The closing redacted
// call catches known secrets held under keys that isSecretKey does not list.
QString maskedReplyBody(const QByteArray& body, const QStringList& knownSecrets)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || document.isNull())
        return QString();
    QJsonDocument masked;
    if (document.isObject())
        masked.setObject(maskedObject(document.object()));
    else
        masked.setArray(maskedValue(document.array()).toArray());
    return redacted(QString::fromUtf8(masked.toJson(QJsonDocument::Compact)), knownSecrets);
}

// Masks unless a key is known to be plain, so an unfamiliar item is hidden: code=abc appears as a
// checksum, error=access_denied as it is.
QString maskedCallbackData(const QVariantMap& data)
{
    static const QStringList plain = {QStringLiteral("error"), QStringLiteral("error_description"),
                                      QStringLiteral("error_uri")};
    QString text;
    for (auto it = data.begin(); it != data.end(); ++it)
    {
        const QString value = it.value().toString();
        text += QLatin1Char('(') + it.key() + QLatin1Char('=') +
                (plain.contains(it.key()) ? value : mask(value)) + QLatin1Char(')');
    }
    return text;
}

QString maskedUrl(const QUrl& url)
{
    static const QStringList secretItems = {QStringLiteral("state"), QStringLiteral("code"),
                                            QStringLiteral("access_token"), QStringLiteral("token")};
    QUrl copy(url);
    QUrlQuery query(copy);
    // Decoded values make the checksum match the one logged for the same secret elsewhere. The
    // list is a copy, so the query can be changed inside the loop.
    const auto items = query.queryItems(QUrl::FullyDecoded);
    bool changed = false;
    for (const auto& [key, value] : items)
        if (secretItems.contains(key))
        {
            // Removing before adding moves the masked item to the end; of a repeated key only the
            // last value's mask remains.
            query.removeAllQueryItems(key);
            query.addQueryItem(key, mask(value));
            changed = true;
        }
    // An unchanged query is not written back, which keeps its original encoding.
    if (changed)
        copy.setQuery(query);
    return copy.toString(QUrl::RemovePassword);
}

} // namespace OAuthLogText

} // namespace Zor::Vyr
