#pragma once

#include <QSslConfiguration>
#include <QString>

#include <functional>

namespace Zor::Vyr
{

// The TLS side of a replay-server client, the same in both programs: the server is verified
// (against the authorities of caFile when one is given, else the system's), the client presents
// its key and certificate chain when both files can be used.
struct ReplayTlsSetup
{
    // True when the key and the chain were taken; the configuration verifies the server either way.
    bool enabled = false;
    QSslConfiguration configuration;
};

// Builds the configuration from the key file (PEM, RSA, no pass phrase), the certificate chain
// (PEM, the client's own certificate first) and the CA file. A key readable by everyone is not
// used. Each reason for going without a client certificate is passed to `warn`.
ReplayTlsSetup replayTlsConfiguration(const QString& keyFile, const QString& certificateFile,
                                      const QString& caFile, const std::function<void(const QString&)>& warn);

} // namespace Zor::Vyr
