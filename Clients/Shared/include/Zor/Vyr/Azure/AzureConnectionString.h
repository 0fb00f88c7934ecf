#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace Zor::Vyr::Azure
{

// A storage account as a connection string names it: "DefaultEndpointsProtocol=https;
// AccountName=...;AccountKey=..." with optional "EndpointSuffix=..." (default
// "core.windows.net") and "BlobEndpoint=https://host:port/path" (an emulator such as Azurite, or
// a custom domain), which replaces the endpoint made from the account name.
struct AzureAccount
{
    QString accountName;
    // The decoded account key (the secret of Shared Key signing); never shown.
    QByteArray accountKey;
    // The blob service's base URL, without a trailing "/".
    QUrl blobEndpoint;

    // Parses the connection string. Keys are matched without regard to case; values keep their
    // text (a key's value may hold "="). The endpoint must use https: requests carry the stored
    // data and are signed with the key. nullopt with the reason in error (which never holds the
    // key) when a part is missing or wrong.
    static std::optional<AzureAccount> parse(const QString& connectionString, QString* error = nullptr);

    // "DefaultEndpointsProtocol=https;AccountName=<name>;AccountKey=<key>".
    static QString connectionString(const QString& accountName, const QString& accountKey);
};

} // namespace Zor::Vyr::Azure
