/*
 * Builds the TLS configuration for a replay connection from a key file, a certificate chain file
 * and an optional file of certificate authorities. Peer verification, the lowest protocol version
 * and the authorities are set first, so they are part of the result on every return. The key and
 * chain then pass a series of checks; a failed one calls warn and returns early. Only the last
 * step sets enabled, so a caller has to look at that flag before it relies on the local key and
 * certificate.
 */
#include <Zor/Vyr/ReplayTls.h>

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>

namespace Zor::Vyr
{

ReplayTlsSetup replayTlsConfiguration(const QString& keyPath, const QString& chainPath, const QString& caFile,
                                      const std::function<void(const QString&)>& warn)
{
    ReplayTlsSetup setup;
    setup.configuration = QSslConfiguration::defaultConfiguration();
    setup.configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    setup.configuration.setProtocol(QSsl::TlsV1_2OrLater);
    if (!caFile.isEmpty())
    {
        const QList<QSslCertificate> authorities = QSslCertificate::fromPath(caFile, QSsl::Pem);
        if (authorities.isEmpty())
            warn(QStringLiteral("No certificate authority could be read from ") + caFile);
        // Only the configured authorities: a wrong file fails the handshake, never widens it.
        setup.configuration.setCaCertificates(authorities);
    }

    if (!QFileInfo::exists(keyPath))
    {
        warn(QStringLiteral("Cryptography Key was not found at Location: ") + keyPath +
             QStringLiteral(" DISABLING Encryption"));
        return setup;
    }
    if (!QFileInfo::exists(chainPath))
    {
        warn(QStringLiteral("Cryptography Certificate was not found at Location: ") + chainPath +
             QStringLiteral(" DISABLING Encryption"));
        return setup;
    }
    if (QFileInfo(keyPath).permissions() & QFileDevice::ReadOther)
    {
        warn(QStringLiteral("Cryptography Key at Location: ") + keyPath +
             QStringLiteral(" is readable by everyone; not used"));
        return setup;
    }
    QFile keyFile(keyPath);
    if (!keyFile.open(QIODevice::ReadOnly | QIODevice::Text))
    {
        warn(QStringLiteral("Cryptography Key could not be opened at Location: ") + keyPath +
             QStringLiteral(" DISABLING Encryption"));
        return setup;
    }
    QFile chainFile(chainPath);
    if (!chainFile.open(QIODevice::ReadOnly | QIODevice::Text))
    {
        warn(QStringLiteral("Cryptography Certificate could not be opened at Location: ") + chainPath +
             QStringLiteral(" DISABLING Encryption"));
        return setup;
    }
    // Parsed as an RSA private key in PEM form, with no passphrase given; content that does not
    // parse that way leaves a null key, which the check below turns into a warning.
    const QSslKey key(keyFile.readAll(), QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey);
    const QString chainText = QString::fromLatin1(chainFile.readAll());
    const QString begin = QStringLiteral("-----BEGIN CERTIFICATE-----");
    QList<QSslCertificate> chain;
    qsizetype at = chainText.indexOf(begin);
    if (at < 0)
        chain += QSslCertificate(chainText.toLatin1(), QSsl::Pem);
    while (at >= 0)
    {
        // Each block runs from its marker up to the next one. With markers at 0 and 1200, the
        // first pass takes mid(0, 1200); the second finds no further marker and takes mid(1200,
        // -1), the rest of the text.
        const qsizetype next = chainText.indexOf(begin, at + begin.size());
        chain += QSslCertificate(chainText.mid(at, next < 0 ? -1 : next - at).toLatin1(), QSsl::Pem);
        at = next;
    }
    if (key.isNull() || chain.isEmpty() || chain.first().isNull())
    {
        warn(QStringLiteral("Cryptography Key or Certificate could not be read; DISABLING Encryption"));
        return setup;
    }
    setup.configuration.setPrivateKey(key);
    // The first block in the file is taken as the certificate that belongs to the key, so the
    // order in the file matters: own certificate first, issuers after it.
    setup.configuration.setLocalCertificate(chain.first());
    if (chain.size() > 1)
        setup.configuration.setLocalCertificateChain(chain);
    setup.enabled = true;
    return setup;
}

} // namespace Zor::Vyr
