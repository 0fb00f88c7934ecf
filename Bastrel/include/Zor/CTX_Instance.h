#pragma once

#include <Zor/AutoPointer.h>
#include <Zor/RecursiveLock.h>
#include <Zor/RefObject.h>
#include <Zor/String.h>

struct ssl_ctx_st;

namespace Zor
{

// One TLS context with its certificate, key and cipher settings, shared by the SSL streams made
// from it. Every context accepts TLS 1.2 and later only; client streams made from it verify the
// server against the system trust store and any locations added here.
class CTX_Instance : public RefObject
{
public:
    // Type "CTX_Instance" (base "RefObject").
    static TypeClass s_TypeClass;

    // No TLS context.
    CTX_Instance();
    // Frees the TLS context, certificate and key.
    ~CTX_Instance() override;
    CTX_Instance(const CTX_Instance&) = delete;
    CTX_Instance& operator=(const CTX_Instance&) = delete;

    // Type "CTX_Instance".
    const TypeClass& getType() const override { return s_TypeClass; }

    // (Re)creates the TLS context for the server or the client side. A server context offers
    // TLS 1.2 suites with forward secrecy and AEAD ciphers only until setCipherList names others.
    bool Init(bool In_bServer);
    // A server context with certificate and key from PEM files (either name may be empty); the
    // password opens an encrypted key and is kept only while the files load.
    bool InitWithCertificateAndPrivateKey(const String& In_sCertificateFile, const String& In_sKeyFile,
                                          const String& In_sPassword);
    // A server context with certificate and key from a PKCS#12 file; an empty name gives a
    // server context without certificate.
    bool InitWithPKCS12(const String& In_sFile, const String& In_sPassword);
    // The cipher list for TLS 1.2 (replaces the server default); needs an initialised context.
    bool setCipherList(const String& In_sCiphers);
    // The TLS 1.3 cipher suites; needs an initialised context.
    bool setCipherSuites(const String& In_sSuites);
    // Adds a PEM file of trusted CA certificates for verifying peers; needs an initialised context.
    bool setVerifyLocations(const String& In_sCAFile);
    // Frees the TLS context, certificate and key.
    void Clear();
    // A TLS context exists.
    bool IsInitialized() const;
    // The start-up found the FIPS provider.
    static bool IsFIPSAvailable();

    // Opt-out: client streams accept any server certificate and name. Off by default; every
    // handshake made so logs a warning.
    void setInsecureNoPeerVerification(bool In_bInsecure);
    bool isInsecureNoPeerVerification() const { return m_bNoPeerVerification; }
    // Opt-out for peers that cannot speak TLS 1.2: the version bits of SSL 3.0, TLS 1.0 and 1.1
    // are honoured. Off by default. OpenSSL's security level must be lowered as well for such
    // peers (a cipher list with "@SECLEVEL=0").
    void allowLegacyProtocols(bool In_bAllow);
    bool legacyProtocolsAllowed() const { return m_bLegacyProtocols; }

    // Held while an SSL object is made from the context.
    RecursiveLock& getLock() { return m_Lock; }
    // The OpenSSL context, null when not initialised.
    ssl_ctx_st* getSSLContext() const;

private:
    struct Objects;
    bool loadAddFile(const String& In_sBaseFile, const char* In_pWarning);

    RecursiveLock m_Lock;
    Objects* m_pObjects;
    bool m_bNoPeerVerification = false;
    bool m_bLegacyProtocols = false;
};

} // namespace Zor
