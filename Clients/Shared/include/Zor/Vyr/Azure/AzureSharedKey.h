#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

namespace Zor::Vyr::Azure
{

// The parts of a request that a Shared Key signature covers.
struct SignedRequest
{
    QByteArray method;
    // The URL as it is sent: its percent-encoded path and its query items are signed.
    QUrl url;
    // Header names and values (names in any case); the standard headers among them and every
    // "x-ms-" header are signed.
    QList<QPair<QByteArray, QByteArray>> headers;
    // Length of the body; 0 signs as an empty Content-Length.
    qint64 contentLength = 0;
};

// The string that Shared Key signs (blob service, version 2015-02-21 or later): the verb, the
// standard headers, the canonical "x-ms-" headers and the canonical resource, which is "/",
// the account name, the URL's percent-encoded path as sent and the query items sorted by name
// with their decoded values.
QByteArray sharedKeyStringToSign(const QString& accountName, const SignedRequest& request);

// "SharedKey <account>:<Base64 of HMAC-SHA256 of the string to sign under the key>".
QByteArray sharedKeyAuthorization(const QString& accountName, const QByteArray& accountKey,
                                  const SignedRequest& request);

// The blob service's path of a container or a blob below the endpoint's path: every character
// but the unreserved ones percent-encoded in UTF-8; "/" in a blob name stays a separator.
QByteArray encodedBlobPath(const QUrl& endpoint, const QString& container,
                           const QString& blobName = QString());

} // namespace Zor::Vyr::Azure
