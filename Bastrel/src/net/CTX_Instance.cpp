/*
 * Builds and owns an OpenSSL SSL_CTX together with the certificate and key taken from a PKCS12
 * file. Init creates the context with its protocol and cipher defaults; the two longer variants
 * start from a server context, add certificate and key from PEM or PKCS12 files, and clear
 * everything when one of these fails. The setters for ciphers, suites and CA file need a context
 * and return false without one. The handles sit in one Objects struct that Clear frees and resets,
 * so each Init starts from an empty state.
 */
#include <Zor/CTX_Instance.h>

#include <Zor/OpenSSLLibraryInit.h>

#include "library/LoadOrder.h"
#include "net/SSLLog.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/pkcs12.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace Zor
{

TypeClass CTX_Instance::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_TYPE_CTX_INSTANCE){
    "CTX_Instance", &RefObject::s_TypeClass, nullptr, 0};

// Each non-null handle stands for one reference that Clear gives back. Only InitWithPKCS12 fills
// certificate and key; the PEM path loads them straight into the context.
struct CTX_Instance::Objects
{
    X509* certificate = nullptr;
    EVP_PKEY* key = nullptr;
    SSL_CTX* context = nullptr;
};

namespace
{
// TLS 1.2 suites of a server until the installation names its own list: forward secrecy and
// AEAD ciphers only (no static RSA key exchange, no CBC with SHA-1 or SHA-2 MACs).
constexpr const char* DefaultServerCiphers =
    "ECDHE+AESGCM:ECDHE+CHACHA20:DHE+AESGCM:DHE+CHACHA20:!aNULL:!eNULL:!PSK:!SRP:!DSS";

// Accepts whatever exists and is not a directory. If stat fails, as for a missing file, the answer
// is false.
bool isFileNotFolder(const String& In_sPath)
{
    struct stat st;
    return stat(In_sPath.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The key password, held only for one load and wiped afterwards.
class PasswordScope
{
public:
    // Registers its own address with the context, so the object must stay in place and the context
    // must outlive it.
    PasswordScope(SSL_CTX* In_pContext, const String& In_sPassword) : m_pContext(In_pContext)
    {
        m_Password.assign(In_sPassword.c_str(), In_sPassword.c_str() + In_sPassword.size());
        SSL_CTX_set_default_passwd_cb(m_pContext, &PasswordScope::callback);
        SSL_CTX_set_default_passwd_cb_userdata(m_pContext, this);
    }
    // Unhooks the callback on success and failure alike, so the context is not left with a pointer
    // to an object that is gone.
    ~PasswordScope()
    {
        SSL_CTX_set_default_passwd_cb(m_pContext, nullptr);
        SSL_CTX_set_default_passwd_cb_userdata(m_pContext, nullptr);
        wipe(m_Password);
    }
    // A copy would unhook the callback in its destructor while the first object still needs it.
    PasswordScope(const PasswordScope&) = delete;
    PasswordScope& operator=(const PasswordScope&) = delete;

    // OPENSSL_cleanse is used because a compiler may drop a plain memset on memory that is not
    // read again. It has to run before clear, which sets the size to zero.
    static void wipe(std::vector<char>& In_Bytes)
    {
        if (!In_Bytes.empty())
            OPENSSL_cleanse(In_Bytes.data(), In_Bytes.size());
        In_Bytes.clear();
    }

private:
    // OpenSSL takes the return value as the password length, so no terminating zero is written. An
    // 8-byte password in a 1024-byte buffer returns 8; one longer than the buffer is cut to the
    // buffer size.
    static int callback(char* Out_pBuffer, int In_nSize, int, void* In_pUser)
    {
        const auto* self = static_cast<PasswordScope*>(In_pUser);
        if (!self || !Out_pBuffer || In_nSize <= 0)
            return 0;
        const int length =
            static_cast<int>(std::min<size_t>(self->m_Password.size(), static_cast<size_t>(In_nSize)));
        if (length > 0)
            memcpy(Out_pBuffer, self->m_Password.data(), static_cast<size_t>(length));
        return length;
    }

    SSL_CTX* m_pContext;
    std::vector<char> m_Password;
};
} // namespace

CTX_Instance::CTX_Instance() : m_pObjects(new Objects()) {}

CTX_Instance::~CTX_Instance()
{
    // Clear reads the handles through m_pObjects, so it must run before the struct is deleted.
    Clear();
    delete m_pObjects;
}

bool CTX_Instance::Init(bool In_bServer)
{
    Clear();
    // The OpenSSL error queue belongs to the thread and may hold entries of earlier calls.
    // Emptying it before a call keeps them out of the text that takeErrorText reports.
    ERR_clear_error();
    SSL_CTX* context = SSL_CTX_new(In_bServer ? TLS_server_method() : TLS_client_method());
    if (!context)
    {
        SSLLog::error("CTX new failed: %s", SSLLog::takeErrorText().c_str());
        Clear();
        return false;
    }
    // From here on Clear frees the context.
    m_pObjects->context = context;
    // Versions before TLS 1.2 only when the owner opted in; the stream's mask narrows further.
    SSL_CTX_set_min_proto_version(context, m_bLegacyProtocols ? 0 : TLS1_2_VERSION);
    // Peers are checked against the system store unless the owner adds locations of its own.
    SSL_CTX_set_default_verify_paths(context);
    // A client context keeps the cipher defaults of the OpenSSL library.
    if (In_bServer)
    {
        SSL_CTX_set_cipher_list(context, DefaultServerCiphers);
        // DHE suites need a group: OpenSSL's built-in one that fits the key.
        SSL_CTX_set_dh_auto(context, 1);
    }
    // Drops whatever the settings above may have queued, so it does not turn up in a later error
    // report.
    ERR_clear_error();
    return true;
}

// Loads extra CA certificates from a file beside the base file: "server.pem" leads to
// "server.pem.add". A missing file counts as success. Both callers ignore the result, so a bad
// extra file gives a warning but does not fail the initialisation. In_pWarning must be a format
// with two %s, for the path and then the error text.
bool CTX_Instance::loadAddFile(const String& In_sBaseFile, const char* In_pWarning)
{
    String addFile(In_sBaseFile);
    addFile.append(".add");
    if (!isFileNotFolder(addFile))
        return true;
    ERR_clear_error();
    if (SSL_CTX_load_verify_locations(m_pObjects->context, addFile.c_str(), nullptr) != 1)
    {
        SSLLog::warning(In_pWarning, addFile.c_str(), SSLLog::takeErrorText().c_str());
        return false;
    }
    return true;
}

// An empty file name skips its step, so with both names empty the result is a server context
// without a certificate, and the call returns true.
bool CTX_Instance::InitWithCertificateAndPrivateKey(const String& In_sCertificateFile,
                                                    const String& In_sKeyFile, const String& In_sPassword)
{
    if (!Init(true))
        return false;
    SSL_CTX* context = m_pObjects->context;
    bool ok = true;
    {
        // Covers the loading of both files, since either load may ask for the password. The block
        // ends before the failure handling below.
        PasswordScope password(context, In_sPassword);
        if (!In_sCertificateFile.isEmpty())
        {
            ERR_clear_error();
            if (SSL_CTX_use_certificate_file(context, In_sCertificateFile.c_str(), SSL_FILETYPE_PEM) != 1)
            {
                SSLLog::error("CTX use certificate file %s failed: %s", In_sCertificateFile.c_str(),
                              SSLLog::takeErrorText().c_str());
                ok = false;
            }
        }
        // The key is not tried after a failed certificate. Whether the two match is tested only
        // when both files are named, as a key alone has nothing to be compared with.
        if (ok && !In_sKeyFile.isEmpty())
        {
            ERR_clear_error();
            if (SSL_CTX_use_PrivateKey_file(context, In_sKeyFile.c_str(), SSL_FILETYPE_PEM) != 1)
            {
                SSLLog::error("CTX use private key file %s failed: %s", In_sKeyFile.c_str(),
                              SSLLog::takeErrorText().c_str());
                ok = false;
            }
            else if (!In_sCertificateFile.isEmpty() && SSL_CTX_check_private_key(context) != 1)
            {
                SSLLog::error("CTX private key file %s does not match the certificate public key %s: %s",
                              In_sKeyFile.c_str(), In_sCertificateFile.c_str(),
                              SSLLog::takeErrorText().c_str());
                ok = false;
            }
        }
    }
    if (!ok)
    {
        // Must come after the password block: the destructor of PasswordScope still uses the
        // context that is freed here.
        Clear();
        return false;
    }
    if (!In_sCertificateFile.isEmpty())
        loadAddFile(In_sCertificateFile, "CTX add failed to load file %s: %s");
    return true;
}

bool CTX_Instance::InitWithPKCS12(const String& In_sFile, const String& In_sPassword)
{
    if (!Init(true))
        return false;
    // Without a file name the caller gets the plain server context from Init.
    if (In_sFile.isEmpty())
        return true;
    ERR_clear_error();
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    bool parsed = false;
    BIO* file = BIO_new_file(In_sFile.c_str(), "rb");
    if (!file)
        SSLLog::error("Error opening PKCS12 file %s", In_sFile.c_str());
    else
    {
        PKCS12* p12 = d2i_PKCS12_bio(file, nullptr);
        if (!p12)
            SSLLog::error("Error loading PKCS12 file %s", In_sFile.c_str());
        else
        {
            std::vector<char> password(In_sPassword.c_str(), In_sPassword.c_str() + In_sPassword.size());
            // PKCS12_parse expects a zero-terminated password, and the vector holds only the
            // characters.
            password.push_back('\0');
            // The null last argument means that further certificates in the file are not
            // collected; extra CA certificates can come from the ".add" file.
            parsed = PKCS12_parse(p12, password.data(), &key, &certificate, nullptr) == 1;
            PasswordScope::wipe(password);
            PKCS12_free(p12);
        }
        BIO_free(file);
    }
    if (!parsed)
    {
        SSLLog::error("CTX load certificate file %s failed: %s", In_sFile.c_str(),
                      SSLLog::takeErrorText().c_str());
        // Both functions accept null, which the pointers still are when the file could not be
        // opened or decoded.
        EVP_PKEY_free(key);
        X509_free(certificate);
        Clear();
        return false;
    }
    // Stored before they are used, so that each failure below can leave the freeing to Clear. The
    // context takes references of its own, so these two remain ours to free.
    m_pObjects->certificate = certificate;
    m_pObjects->key = key;
    SSL_CTX* context = m_pObjects->context;
    ERR_clear_error();
    // A PKCS12 file may hold only a certificate or only a key, so each is used only if present,
    // and the match test needs both.
    if (certificate && SSL_CTX_use_certificate(context, certificate) != 1)
    {
        SSLLog::error("CTX use certificate file %s failed: %s", In_sFile.c_str(),
                      SSLLog::takeErrorText().c_str());
        Clear();
        return false;
    }
    if (key && SSL_CTX_use_PrivateKey(context, key) != 1)
    {
        SSLLog::error("CTX use private key file %s failed: %s", In_sFile.c_str(),
                      SSLLog::takeErrorText().c_str());
        Clear();
        return false;
    }
    if (certificate && key && SSL_CTX_check_private_key(context) != 1)
    {
        SSLLog::error("CTX private key does not match the certificate public key in file %s: %s",
                      In_sFile.c_str(), SSLLog::takeErrorText().c_str());
        Clear();
        return false;
    }
    loadAddFile(In_sFile, "CTX failed to load file %s: %s");
    return true;
}

// Applies to TLS 1.2 and below; the suites of TLS 1.3 are a separate list, set by setCipherSuites.
// A failure is not logged: the caller learns of it from the result, and the queue is emptied
// again.
bool CTX_Instance::setCipherList(const String& In_sCiphers)
{
    if (!IsInitialized())
        return false;
    ERR_clear_error();
    const bool ok = SSL_CTX_set_cipher_list(m_pObjects->context, In_sCiphers.c_str()) == 1;
    ERR_clear_error();
    return ok;
}

bool CTX_Instance::setCipherSuites(const String& In_sSuites)
{
    if (!IsInitialized())
        return false;
    ERR_clear_error();
    const bool ok = SSL_CTX_set_ciphersuites(m_pObjects->context, In_sSuites.c_str()) == 1;
    ERR_clear_error();
    return ok;
}

// Adds the CA file to the store that Init set up, so the system locations stay in use. A failure
// leaves the context in place.
bool CTX_Instance::setVerifyLocations(const String& In_sCAFile)
{
    if (!IsInitialized() || In_sCAFile.isEmpty())
        return false;
    ERR_clear_error();
    if (SSL_CTX_load_verify_locations(m_pObjects->context, In_sCAFile.c_str(), nullptr) != 1)
    {
        SSLLog::error("CTX failed to load CA file %s: %s", In_sCAFile.c_str(),
                      SSLLog::takeErrorText().c_str());
        return false;
    }
    return true;
}

// Resetting the struct to nulls makes a second call harmless, as when the destructor follows a
// failed Init. SSL objects created from the context hold references of their own and can go on.
// The owner's flags for legacy protocols and peer verification are kept for the next Init.
void CTX_Instance::Clear()
{
    if (m_pObjects->context)
        SSL_CTX_free(m_pObjects->context);
    if (m_pObjects->certificate)
        X509_free(m_pObjects->certificate);
    if (m_pObjects->key)
        EVP_PKEY_free(m_pObjects->key);
    *m_pObjects = Objects();
}

bool CTX_Instance::IsInitialized() const
{
    return m_pObjects->context != nullptr;
}

bool CTX_Instance::IsFIPSAvailable()
{
    return OpenSSLLibraryInit::IsFIPSAvailable();
}

void CTX_Instance::setInsecureNoPeerVerification(bool In_bInsecure)
{
    // Only stored here; the context itself is not changed.
    m_bNoPeerVerification = In_bInsecure;
    if (In_bInsecure)
        SSLLog::warning("CTX peer verification switched off: client streams accept any server");
}

// Works before and after Init: the flag counts for the next Init, and an existing context is
// changed at once. The value 0 stands for the lowest version the library supports. SSL objects
// already created keep the limits they copied from the context.
void CTX_Instance::allowLegacyProtocols(bool In_bAllow)
{
    m_bLegacyProtocols = In_bAllow;
    if (m_pObjects->context)
        SSL_CTX_set_min_proto_version(m_pObjects->context, In_bAllow ? 0 : TLS1_2_VERSION);
    if (In_bAllow)
        SSLLog::warning("CTX protocols before TLS 1.2 allowed");
}

// The caller borrows the pointer: the next Init or Clear gives up this object's reference. It is
// null while there is no context.
ssl_ctx_st* CTX_Instance::getSSLContext() const
{
    return m_pObjects->context;
}

} // namespace Zor
