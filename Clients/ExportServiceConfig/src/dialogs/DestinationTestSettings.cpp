/*
 * Reads the share port, blob endpoint and certificate file from the configuration and hands them
 * to the two dialogs that test destinations. Reading reports no error: when the path, the file or
 * its content cannot be used, the result holds the struct's defaults.
 */
#include "dialogs/DestinationTestSettings.h"

#include "config/ConfigurationFile.h"
#include "dialogs/AzureStorageDialog.h"
#include "dialogs/NetworkShareDialog.h"

#include <QFile>

namespace Zor::Vyr
{

DestinationTestSettings DestinationTestSettings::read(const QString& configurationFile)
{
    DestinationTestSettings settings;
    const std::optional<ConfigurationFile::Paths> paths = ConfigurationFile::pathsFor(configurationFile);
    if (!paths)
        return settings;
    QFile file(paths->configuration);
    Zor::Section document;
    if (!file.open(QIODevice::ReadOnly) || !ConfigurationFile::parseTree(file.readAll(), false, &document))
        return settings;
    // The document is not const, so the cast makes the const getSection the one that is called.
    const Zor::Section& connection =
        static_cast<const Zor::Section&>(document).getSection("Configuration").getSection("Connection");
    bool ok = false;
    const uint port = ConfigurationFile::valueText(connection, "SharePort").toUInt(&ok);
    // "1445" gives 1445; "70000" is a number but above 65535, and "abc" is none, so both give 0,
    // the standard port.
    settings.sharePort = ok && port <= 65535 ? quint16(port) : 0;
    settings.azureBlobEndpoint = ConfigurationFile::valueText(connection, "AzureBlobEndpoint");
    settings.tlsCaFile = ConfigurationFile::valueText(connection, "TlsCaFile");
    return settings;
}

void DestinationTestSettings::applyTo(NetworkShareDialog& dialog) const
{
    dialog.setSharePort(sharePort);
}

void DestinationTestSettings::applyTo(AzureStorageDialog& dialog) const
{
    dialog.setBlobEndpoint(azureBlobEndpoint);
    dialog.setCaFile(tlsCaFile);
}

} // namespace Zor::Vyr
