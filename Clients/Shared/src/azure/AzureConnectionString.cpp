/*
 * Turns an Azure storage connection string into an AzureAccount with name, decoded key and blob
 * endpoint, and builds such a string from a name and key. Parsing first collects the "name=value"
 * parts, then checks the account name and key, and last takes the endpoint as given or derives it
 * from name and suffix. The first problem ends it with an empty result and a message. Both ways to
 * an endpoint end in the same https check.
 */
#include <Zor/Vyr/Azure/AzureConnectionString.h>

#include "SetError.h"

#include <QMap>
#include <QStringList>

namespace Zor::Vyr::Azure
{

namespace
{

// Checked beforehand because QByteArray::fromBase64() by default skips invalid characters, which
// would turn a mistyped key into a wrong one without notice. "=" may stand only in the last two
// places with nothing else after it: "QUI=" passes, while "QQ=A" and "Q===" are refused.
bool isBase64(const QString& text)
{
    if (text.isEmpty() || text.size() % 4 != 0)
        return false;
    for (int i = 0; i < text.size(); ++i)
    {
        const QChar c = text.at(i);
        const bool padding = c == QLatin1Char('=') && i >= text.size() - 2;
        if (!(padding || (c.unicode() < 128 &&
                          (c.isLetterOrNumber() || c == QLatin1Char('+') || c == QLatin1Char('/')))))
            return false;
        if (!padding && i > 0 && text.at(i - 1) == QLatin1Char('='))
            return false;
    }
    return true;
}

} // namespace

std::optional<AzureAccount> AzureAccount::parse(const QString& connectionString, QString* error)
{
    QMap<QString, QString> values;
    for (const QString& part : connectionString.split(QLatin1Char(';'), Qt::SkipEmptyParts))
    {
        const QString trimmed = part.trimmed();
        if (trimmed.isEmpty())
            continue;
        const int equals = trimmed.indexOf(QLatin1Char('='));
        // Refuses parts without "=" and parts with an empty name, such as "=abc".
        if (equals <= 0)
        {
            // The part may be a key's text cut at a ";": name only its position, not its text.
            setError(error, QStringLiteral("The connection string has a part without \"name=value\" form"));
            return std::nullopt;
        }
        // Splitting at the first "=" keeps a key's padding: "AccountKey=QUI=" yields "QUI=". Names
        // are matched without regard to case, and a repeated name takes its last value.
        values.insert(trimmed.left(equals).trimmed().toLower(), trimmed.mid(equals + 1).trimmed());
    }

    AzureAccount account;
    account.accountName = values.value(QStringLiteral("accountname"));
    if (account.accountName.isEmpty())
    {
        setError(error, QStringLiteral("The connection string has no AccountName"));
        return std::nullopt;
    }
    // The name can become part of the host name below, so characters that would alter the URL are
    // refused here.
    for (const QChar c : account.accountName)
        if (!(c.unicode() < 128 && (c.isLetterOrNumber() || c == QLatin1Char('-'))))
        {
            setError(error,
                     QStringLiteral("The account name '%1' holds characters other than letters, digits "
                                    "and '-'")
                         .arg(account.accountName));
            return std::nullopt;
        }
    const QString key = values.value(QStringLiteral("accountkey"));
    if (key.isEmpty())
    {
        setError(error, QStringLiteral("The connection string has no AccountKey"));
        return std::nullopt;
    }
    if (!isBase64(key))
    {
        setError(error, QStringLiteral("The account key is not valid Base64"));
        return std::nullopt;
    }
    account.accountKey = QByteArray::fromBase64(key.toLatin1());

    const QString protocol =
        values.value(QStringLiteral("defaultendpointsprotocol"), QStringLiteral("https"));
    const QString endpoint = values.value(QStringLiteral("blobendpoint"));
    if (!endpoint.isEmpty())
    {
        QUrl url(endpoint, QUrl::StrictMode);
        // Requests bring their own query, and send() keeps neither the endpoint's query nor its
        // fragment, so an endpoint with one of them is refused instead of being cut short.
        if (!url.isValid() || url.host().isEmpty() || !url.query().isEmpty() || !url.fragment().isEmpty() ||
            !url.userInfo().isEmpty())
        {
            setError(error, QStringLiteral("The BlobEndpoint '%1' is no URL of a host").arg(endpoint));
            return std::nullopt;
        }
        QString path = url.path(QUrl::FullyEncoded);
        // A path of "/dev/" becomes "/dev" and a lone "/" becomes empty, so a path appended later
        // does not start with a double slash.
        while (path.endsWith(QLatin1Char('/')))
            path.chop(1);
        url.setPath(path, QUrl::StrictMode);
        account.blobEndpoint = url;
    }
    else
    {
        const QString suffix =
            values.value(QStringLiteral("endpointsuffix"), QStringLiteral("core.windows.net"));
        account.blobEndpoint = QUrl(protocol.toLower() + QStringLiteral("://") +
                                    account.accountName.toLower() + QStringLiteral(".blob.") + suffix);
        if (!account.blobEndpoint.isValid() || account.blobEndpoint.host().isEmpty())
        {
            setError(error, QStringLiteral("The EndpointSuffix '%1' makes no host name").arg(suffix));
            return std::nullopt;
        }
    }
    // This catches both an http BlobEndpoint and DefaultEndpointsProtocol=http. The protocol
    // setting has no effect when a BlobEndpoint is given, since that URL has its own scheme.
    if (account.blobEndpoint.scheme().toLower() != QLatin1String("https"))
    {
        setError(error, QStringLiteral("The blob endpoint %1 does not use https; only https is supported")
                            .arg(account.blobEndpoint.toString()));
        return std::nullopt;
    }
    return account;
}

QString AzureAccount::connectionString(const QString& accountName, const QString& accountKey)
{
    // The values are inserted as they are, without checks or escaping; parse() does the checking
    // when the string is read. Passing both to one arg() call keeps a "%2" inside the name from
    // being replaced.
    return QStringLiteral("DefaultEndpointsProtocol=https;AccountName=%1;AccountKey=%2")
        .arg(accountName, accountKey);
}

} // namespace Zor::Vyr::Azure
