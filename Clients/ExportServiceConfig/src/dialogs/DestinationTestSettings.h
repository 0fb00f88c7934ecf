#pragma once

#include <QString>

namespace Zor::Vyr
{

class AzureStorageDialog;
class NetworkShareDialog;

// What the service's destinations take from the global settings of the job configuration file
// (its Connection section), so that the dialogs test a destination as the service will reach it.
struct DestinationTestSettings
{
    // Connection/SharePort: the SMB port (0: the standard port).
    quint16 sharePort = 0;
    // Connection/AzureBlobEndpoint: replaces the account's public blob endpoint (an emulator).
    QString azureBlobEndpoint;
    // Connection/TlsCaFile: further certificate authorities.
    QString tlsCaFile;

    // The values of the configuration file, read as the service reads them; defaults for a
    // missing file or value.
    static DestinationTestSettings read(const QString& configurationFile);
    void applyTo(NetworkShareDialog& dialog) const;
    void applyTo(AzureStorageDialog& dialog) const;
};

} // namespace Zor::Vyr
