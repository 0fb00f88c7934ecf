/*
 * Builds the Shared Key signature for Azure Blob Storage and the encoded path of a blob. A request
 * is flattened into one text of method, standard headers, x-ms- headers, account path and query;
 * HMAC-SHA256 over that text gives the signature behind the account name. A signed part that
 * changes after signing no longer matches it.
 */
#include <Zor/Vyr/Azure/AzureSharedKey.h>

#include <QMap>
#include <QMessageAuthenticationCode>
#include <QStringList>
#include <QUrlQuery>

#include <algorithm>

namespace Zor::Vyr::Azure
{

namespace
{

QByteArray headerValue(const SignedRequest& request, const char* name)
{
    for (const auto& [key, value] : request.headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return QByteArray();
}

// Header values are signed with runs of white space made one blank and the ends trimmed.
QByteArray unfolded(const QByteArray& value)
{
    return value.simplified();
}

} // namespace

QByteArray sharedKeyStringToSign(const QString& accountName, const SignedRequest& request)
{
    QByteArray text = request.method.toUpper() + '\n';
    text += headerValue(request, "Content-Encoding") + '\n';
    text += headerValue(request, "Content-Language") + '\n';
    // A length of 5 signs as 5, but an empty body signs as an empty line, not as 0.
    text += (request.contentLength > 0 ? QByteArray::number(request.contentLength) : QByteArray()) + '\n';
    text += headerValue(request, "Content-MD5") + '\n';
    text += headerValue(request, "Content-Type") + '\n';
    text += headerValue(request, "Date") + '\n';
    text += headerValue(request, "If-Modified-Since") + '\n';
    text += headerValue(request, "If-Match") + '\n';
    text += headerValue(request, "If-None-Match") + '\n';
    text += headerValue(request, "If-Unmodified-Since") + '\n';
    text += headerValue(request, "Range") + '\n';

    // The map sorts the names, as the signed form needs; of a name given twice the last value
    // stays.
    QMap<QByteArray, QByteArray> msHeaders;
    for (const auto& [key, value] : request.headers)
    {
        const QByteArray name = key.toLower().trimmed();
        if (name.startsWith("x-ms-"))
            msHeaders.insert(name, unfolded(value));
    }
    for (auto it = msHeaders.cbegin(); it != msHeaders.cend(); ++it)
        text += it.key() + ':' + it.value() + '\n';

    QByteArray path = request.url.path(QUrl::FullyEncoded).toUtf8();
    if (path.isEmpty())
        path = "/";
    // Account dev with the path /dev/calls gives /dev/dev/calls.
    text += '/' + accountName.toUtf8() + path;

    QMap<QString, QStringList> query;
    // Names that differ only in case share one line with sorted values: b=2&B=1 gives b:1,2.
    for (const auto& [name, value] : QUrlQuery(request.url).queryItems(QUrl::FullyDecoded))
        query[name.toLower()].append(value);
    for (auto it = query.begin(); it != query.end(); ++it)
    {
        QStringList values = it.value();
        std::sort(values.begin(), values.end());
        text += '\n' + it.key().toUtf8() + ':' + values.join(QLatin1Char(',')).toUtf8();
    }
    return text;
}

QByteArray sharedKeyAuthorization(const QString& accountName, const QByteArray& accountKey,
                                  const SignedRequest& request)
{
    // The key is taken as raw bytes, so the caller decodes its Base64 first.
    const QByteArray signature = QMessageAuthenticationCode::hash(sharedKeyStringToSign(accountName, request),
                                                                  accountKey, QCryptographicHash::Sha256);
    return "SharedKey " + accountName.toUtf8() + ':' + signature.toBase64();
}

QByteArray encodedBlobPath(const QUrl& endpoint, const QString& container, const QString& blobName)
{
    QByteArray path = endpoint.path(QUrl::FullyEncoded).toUtf8();
    // Without this an endpoint path of / would give a double slash.
    while (path.endsWith('/'))
        path.chop(1);
    path += '/' + QUrl::toPercentEncoding(container);
    // Slashes in the name stay, so a b/c becomes a%20b/c; an empty name gives the container's
    // path.
    if (!blobName.isEmpty())
        path += '/' + QUrl::toPercentEncoding(blobName, "/");
    return path;
}

} // namespace Zor::Vyr::Azure
