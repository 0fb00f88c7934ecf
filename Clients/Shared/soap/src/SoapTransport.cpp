#include <Zor/Vyr/Soap/SoapTransport.h>

#include <Zor/LogObject.h>
#include <Zor/Vyr/LogMessage.h>

#include <stdsoap2.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <vector>

namespace Zor::Vyr::Soap
{

const char* const SettingTlsCaFile = "Connection/TlsCaFile";
const char* const SettingInsecureSkipTlsVerification = "Connection/InsecureSkipTlsVerification";
const char* const EndpointPath = "/ZorWebService/ZorWebServiceService";
const char* const ClientTypeHeader = "Client-Type: ZorFerrow";

namespace
{

// The authorities a session verifies against: the system's and the CA file's. Reading them takes
// about a tenth of a second (the system's bundle is parsed whole), and every export worker makes a
// session of its own: they are read once per version of the CA file and shared (an X509_STORE
// may serve many contexts in many threads).
struct AuthorityStore
{
    std::string caFile;
    struct timespec modified = {};
    off_t size = 0;
    X509_STORE* store = nullptr;
};

std::mutex& authorityMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Kept for the process's life; the cache's references go at its end (sessions hold their own).
struct AuthorityStores
{
    std::vector<AuthorityStore> entries;
    ~AuthorityStores()
    {
        for (const AuthorityStore& entry : entries)
            X509_STORE_free(entry.store);
    }
};

std::vector<AuthorityStore>& authorityStores()
{
    static AuthorityStores stores;
    return stores.entries;
}

// A reference to the store of the system's authorities plus the file; null when the file cannot
// be read or holds no certificate (gSOAP then reports that itself).
X509_STORE* sharedAuthorities(const std::string& caFile)
{
    struct stat info = {};
    if (!caFile.empty() && ::stat(caFile.c_str(), &info) != 0)
        return nullptr;
    std::lock_guard<std::mutex> lock(authorityMutex());
    for (const AuthorityStore& entry : authorityStores())
    {
        if (entry.caFile == caFile && entry.size == info.st_size &&
            entry.modified.tv_sec == info.st_mtim.tv_sec && entry.modified.tv_nsec == info.st_mtim.tv_nsec)
        {
            X509_STORE_up_ref(entry.store);
            return entry.store;
        }
    }
    X509_STORE* store = X509_STORE_new();
    if (!store || X509_STORE_set_default_paths(store) != 1 ||
        (!caFile.empty() && X509_STORE_load_file(store, caFile.c_str()) != 1))
    {
        X509_STORE_free(store);
        ERR_clear_error();
        return nullptr;
    }
    authorityStores().push_back(AuthorityStore{caFile, info.st_mtim, info.st_size, store});
    X509_STORE_up_ref(store);
    return store;
}

} // namespace

void preloadTlsAuthorities(const std::string& caFile)
{
    if (X509_STORE* authorities = sharedAuthorities(caFile))
        X509_STORE_free(authorities);
}

int setupTlsClient(struct soap* soap, const TlsOptions& options, Zor::LogObject* logger,
                   const Zor::String& logHeader)
{
    unsigned short flags = SOAP_SSL_DEFAULT;
    if (options.insecureSkipVerification)
    {
        flags = SOAP_SSL_NO_AUTHENTICATION | SOAP_SSL_SKIP_HOST_CHECK;
        LogMessage(logger, logHeader, Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
            << "TLS server verification is switched off (" << SettingInsecureSkipTlsVerification
            << "): the recording system's certificate and host name are not checked";
    }
    else if (X509_STORE* authorities = sharedAuthorities(options.caFile))
    {
        // The same checks; the authorities come from the shared store instead of being read again.
        const int status = soap_ssl_client_context(soap, flags | SOAP_SSL_NO_DEFAULT_CA_PATH, nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
        const bool shared = status == SOAP_OK && soap->ctx;
        if (shared)
            SSL_CTX_set1_cert_store(soap->ctx, authorities);
        X509_STORE_free(authorities);
        if (shared)
            return SOAP_OK;
    }
    // The context keeps the pointer: the text must outlive it, so it is copied into the context.
    const char* caFile = options.caFile.empty() ? nullptr : soap_strdup(soap, options.caFile.c_str());
    return soap_ssl_client_context(soap, flags, nullptr, nullptr, caFile, nullptr, nullptr);
}

namespace
{

// TLS writes go through OpenSSL's socket BIO, which passes no MSG_NOSIGNAL: around every send
// and close (TLS shutdown writes too) SIGPIPE is blocked in the calling thread, and a SIGPIPE
// raised meanwhile is taken back before the mask is restored. The send then fails with EPIPE.
const char kNoSigPipeId[] = "ZOR-NOSIGPIPE/1.0";

struct NoSigPipeData
{
    int (*fsend)(struct soap*, const char*, size_t);
    int (*fclose)(struct soap*);
};

class SigPipeBlock
{
public:
    SigPipeBlock()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_saved);
        sigset_t pending;
        sigpending(&pending);
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
    }
    ~SigPipeBlock()
    {
        if (!m_wasPending)
        {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1)
            {
                timespec noWait{0, 0};
                sigtimedwait(&m_pipe, nullptr, &noWait);
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_saved, nullptr);
    }
    SigPipeBlock(const SigPipeBlock&) = delete;
    SigPipeBlock& operator=(const SigPipeBlock&) = delete;

private:
    sigset_t m_pipe;
    sigset_t m_saved;
    bool m_wasPending = false;
};

NoSigPipeData* noSigPipeData(struct soap* soap)
{
    return static_cast<NoSigPipeData*>(soap_lookup_plugin(soap, kNoSigPipeId));
}

int sendWithoutSigPipe(struct soap* soap, const char* data, size_t length)
{
    SigPipeBlock block;
    return noSigPipeData(soap)->fsend(soap, data, length);
}

int closeWithoutSigPipe(struct soap* soap)
{
    SigPipeBlock block;
    return noSigPipeData(soap)->fclose(soap);
}

void deleteNoSigPipe(struct soap* soap, struct soap_plugin* plugin)
{
    std::free(plugin->data);
}

int registerNoSigPipe(struct soap* soap, struct soap_plugin* plugin, void*)
{
    auto* data = static_cast<NoSigPipeData*>(std::malloc(sizeof(NoSigPipeData)));
    if (!data)
        return SOAP_EOM;
    data->fsend = soap->fsend;
    data->fclose = soap->fclose;
    plugin->id = kNoSigPipeId;
    plugin->data = data;
    plugin->fdelete = deleteNoSigPipe;
    soap->fsend = sendWithoutSigPipe;
    soap->fclose = closeWithoutSigPipe;
    return SOAP_OK;
}

} // namespace

void preventSigPipe(struct soap* soap)
{
    soap->socket_flags = MSG_NOSIGNAL;
    if (!noSigPipeData(soap))
        soap_register_plugin(soap, registerNoSigPipe);
}

bool isValidBearerToken(std::string_view token)
{
    // b64token = 1*( ALPHA / DIGIT / "-" / "." / "_" / "~" / "+" / "/" ) *"="
    size_t position = 0;
    auto isTokenCharacter = [](char c)
    {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '.' || c == '_' || c == '~' || c == '+' || c == '/';
    };
    while (position < token.size() && isTokenCharacter(token[position]))
        ++position;
    if (position == 0)
        return false;
    while (position < token.size() && token[position] == '=')
        ++position;
    return position == token.size();
}

std::optional<std::string> extraHttpHeaders(std::optional<std::string_view> bearerToken)
{
    std::string headers = ClientTypeHeader;
    if (bearerToken)
    {
        if (!isValidBearerToken(*bearerToken))
            return std::nullopt;
        headers += "\r\nAuthorization: Bearer ";
        headers += *bearerToken;
    }
    return headers;
}

int refuseRequest(struct soap* soap, const char* reason)
{
    // The fault code follows the SOAP version; nothing has been sent yet, so it is still unset.
    if (soap->version == 0)
        soap->version = 1;
    return soap_set_sender_error(soap, reason, nullptr, SOAP_CLI_FAULT);
}

} // namespace Zor::Vyr::Soap
