#include <Zor/Vyr/Soap/SoapTransport.h>

#include <Zor/LogObject.h>
#include <Zor/Vyr/LogMessage.h>
#include <Zor/Vyr/Soap/SoapReceiveWatch.h>

#include <stdsoap2.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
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

namespace
{

// What the certificate check of the thread's last handshake refused (the callback runs in the
// thread that makes the call).
thread_local std::string t_certificateFailure;
std::atomic<int (*)(int, X509_STORE_CTX*)> s_gsoapVerify{nullptr};

std::string nameText(const X509_NAME* name)
{
    if (!name)
        return {};
    BIO* out = BIO_new(BIO_s_mem());
    if (!out)
        return {};
    X509_NAME_print_ex(out, name, 0, XN_FLAG_RFC2253);
    char* data = nullptr;
    const long length = BIO_get_mem_data(out, &data);
    std::string text(data, static_cast<size_t>(std::max(0L, length)));
    BIO_free(out);
    return text;
}

int recordingVerify(int ok, X509_STORE_CTX* store)
{
    auto* gsoap = s_gsoapVerify.load();
    if (gsoap)
        ok = gsoap(ok, store);
    if (!ok && t_certificateFailure.empty())
    {
        const int error = X509_STORE_CTX_get_error(store);
        std::string text = X509_verify_cert_error_string(error);
        if (const X509* certificate = X509_STORE_CTX_get_current_cert(store))
        {
            text += "; certificate: " + nameText(X509_get_subject_name(certificate));
            text += "; issued by: " + nameText(X509_get_issuer_name(certificate));
        }
        t_certificateFailure = text;
    }
    return ok;
}

} // namespace

void resetCertificateCheck()
{
    t_certificateFailure.clear();
}

std::string lastCertificateFailure()
{
    return t_certificateFailure;
}

int setupTlsClient(struct soap* soap, const TlsOptions& options, Zor::LogObject* logger,
                   const Zor::String& logHeader)
{
    // The check's findings are kept for the failure's text; gSOAP's own callback still decides.
    if (soap->fsslverify != recordingVerify)
    {
        if (!s_gsoapVerify.load())
            s_gsoapVerify = soap->fsslverify;
        soap->fsslverify = recordingVerify;
    }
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

void guardStandardStreams(struct soap* soap)
{
    soap->sendfd = SOAP_INVALID_SOCKET;
    soap->recvfd = SOAP_INVALID_SOCKET;
}

struct soap* newClientContext()
{
    struct soap* soap = soap_new();
    if (!soap)
        return nullptr;
    soap_set_imode(soap, SOAP_C_UTFSTRING);
    soap_set_omode(soap, SOAP_C_UTFSTRING);
    guardStandardStreams(soap);
    return soap;
}

bool isValidHost(std::string_view host)
{
    if (host.empty() || host.size() > 253 + 2)
        return false;
    if (host.front() == '[' || host.find(':') != std::string_view::npos)
    {
        // An IPv6 address: hex digits, colons and dots (an embedded IPv4 part), in brackets or not.
        std::string_view inner = host;
        if (host.front() == '[')
        {
            if (host.size() < 3 || host.back() != ']')
                return false;
            inner = host.substr(1, host.size() - 2);
        }
        // Every IPv6 address has two colons at least; "name:port" has one.
        if (std::count(inner.begin(), inner.end(), ':') < 2)
            return false;
        return std::all_of(inner.begin(), inner.end(),
                           [](char c)
                           { return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'; });
    }
    // A host name or an IPv4 address: labels of letters, digits, "-" and "_", joined by dots.
    size_t labelLength = 0;
    for (size_t i = 0; i < host.size(); ++i)
    {
        const char c = host[i];
        if (c == '.')
        {
            if (labelLength == 0)
                return false;
            labelLength = 0;
            continue;
        }
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
            return false;
        if (++labelLength > 63)
            return false;
    }
    return labelLength > 0 || host.back() == '.';
}

struct CallCancelAccess
{
    static std::mutex& mutex(CallCancel& cancel) { return cancel.m_mutex; }
    static bool& cancelled(CallCancel& cancel) { return cancel.m_cancelled; }
    static struct soap*& soap(CallCancel& cancel) { return cancel.m_soap; }
};

void CallCancel::cancel()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cancelled = true;
    // Every close of the context's socket goes through the guarded close below, which also marks
    // it invalid: a valid number here is the open connection of the call, never a reused one.
    if (m_soap)
    {
        const SOAP_SOCKET socket = m_soap->socket;
        if (soap_valid_socket(socket))
            ::shutdown(socket, SHUT_RDWR);
    }
}

bool CallCancel::cancelled() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cancelled;
}

namespace
{

const char kCallCancelId[] = "ZOR-CALLCANCEL/1.0";

struct CallCancelData
{
    std::shared_ptr<CallCancel> cancel;
    SOAP_SOCKET (*fopen)(struct soap*, const char*, const char*, int);
    int (*fclosesocket)(struct soap*, SOAP_SOCKET);
};

CallCancelData* callCancelData(struct soap* soap)
{
    return static_cast<CallCancelData*>(soap_lookup_plugin(soap, kCallCancelId));
}

SOAP_SOCKET openUnlessCancelled(struct soap* soap, const char* endpoint, const char* host, int port)
{
    CallCancelData* data = callCancelData(soap);
    if (!data)
        return SOAP_INVALID_SOCKET;
    if (data->cancel->cancelled())
    {
        soap_set_receiver_error(soap, "Cancelled", "the call was cancelled before it connected",
                                SOAP_TCP_ERROR);
        return SOAP_INVALID_SOCKET;
    }
    return data->fopen(soap, endpoint, host, port);
}

int closeGuarded(struct soap* soap, SOAP_SOCKET socket)
{
    CallCancelData* data = callCancelData(soap);
    if (!data)
        return ::close(socket);
    std::lock_guard<std::mutex> lock(CallCancelAccess::mutex(*data->cancel));
    const int result = data->fclosesocket(soap, socket);
    if (soap->socket == socket)
        soap->socket = SOAP_INVALID_SOCKET;
    return result;
}

void deleteCallCancel(struct soap*, struct soap_plugin* plugin)
{
    auto* data = static_cast<CallCancelData*>(plugin->data);
    {
        std::lock_guard<std::mutex> lock(CallCancelAccess::mutex(*data->cancel));
        CallCancelAccess::soap(*data->cancel) = nullptr;
    }
    delete data;
}

int registerCallCancel(struct soap* soap, struct soap_plugin* plugin, void* argument)
{
    const auto& cancel = *static_cast<const std::shared_ptr<CallCancel>*>(argument);
    auto* data = new CallCancelData{cancel, soap->fopen, soap->fclosesocket};
    plugin->id = kCallCancelId;
    plugin->data = data;
    plugin->fdelete = deleteCallCancel;
    soap->fopen = openUnlessCancelled;
    soap->fclosesocket = closeGuarded;
    std::lock_guard<std::mutex> lock(CallCancelAccess::mutex(*cancel));
    CallCancelAccess::soap(*cancel) = soap;
    return SOAP_OK;
}

int timeoutSeconds(int value)
{
    // gSOAP's time-outs: seconds when positive, microseconds when negative.
    return value >= 0 ? value : static_cast<int>(std::ceil(-value / 1e6));
}

std::string oneLine(const char* text)
{
    std::string line = text ? text : "";
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    // A peer's text may be as long as its answer.
    if (line.size() > 1024)
        line = line.substr(0, 1024) + " ...";
    return line;
}

bool isFaultStatus(int status)
{
    return status == SOAP_CLI_FAULT || status == SOAP_SVR_FAULT || status == SOAP_MUSTUNDERSTAND ||
           status == SOAP_FAULT || status == SOAP_NO_METHOD || status == SOAP_VERSIONMISMATCH ||
           status == SOAP_DATAENCODINGUNKNOWN;
}

} // namespace

int attachCallCancel(struct soap* soap, const std::shared_ptr<CallCancel>& cancel)
{
    if (!cancel || callCancelData(soap))
        return SOAP_OK;
    return soap_register_plugin_arg(soap, registerCallCancel,
                                    const_cast<std::shared_ptr<CallCancel>*>(&cancel));
}

FailureCause failureCause(struct soap* soap, int status)
{
    using Kind = FailureCause::Kind;
    FailureCause cause;
    if (status == SOAP_OK)
        return cause;
    if (CallCancelData* data = callCancelData(soap); data && data->cancel->cancelled())
    {
        cause.kind = Kind::Cancelled;
        return cause;
    }
    // An answer with a success status that is not the message the call expects (a web page,
    // another service's message): gSOAP reports the status itself or what its parser missed.
    if (soap->status >= 200 && soap->status < 300 &&
        ((status >= 200 && status < 300) || soap_xml_error_check(status)))
    {
        cause.kind = Kind::NotUnderstood;
        cause.httpStatus = soap->status;
        cause.contentType = receiveRecord(soap).contentType;
        return cause;
    }
    const char* const* faultString = soap_faultstring(soap);
    const char* const* faultDetail = soap_faultdetail(soap);
    const std::string text = oneLine(faultString ? *faultString : nullptr);
    const std::string detail = oneLine(faultDetail ? *faultDetail : nullptr);
    if (isFaultStatus(status))
    {
        cause.kind = Kind::Fault;
        cause.detail = text;
        return cause;
    }
    if (status >= 100 && status <= 599)
    {
        cause.kind = Kind::HttpStatus;
        cause.httpStatus = status;
        // Through a proxy the connection opens only once the proxy took the CONNECT.
        cause.fromProxy = soap->proxy_host && *soap->proxy_host && receiveRecord(soap).openFailed;
        return cause;
    }
    if (status == SOAP_SSL_ERROR && !t_certificateFailure.empty())
    {
        cause.kind = Kind::CertificateUntrusted;
        cause.detail = t_certificateFailure;
        return cause;
    }
    const int errnum = soap->errnum;
    if (status == SOAP_TCP_ERROR || status == SOAP_SSL_ERROR)
    {
        if (errnum == ECONNREFUSED)
            cause.kind = Kind::Refused;
        else if (detail.find("getaddrinfo") != std::string::npos ||
                 detail.find("get host by name") != std::string::npos)
            cause.kind = Kind::HostNotFound;
        else if (text == "Timeout" || errnum == ETIMEDOUT)
        {
            cause.kind = Kind::NoAnswer;
            cause.seconds =
                timeoutSeconds(soap->connect_timeout ? soap->connect_timeout : soap->recv_timeout);
        }
        else if (errnum == ECONNRESET || errnum == EPIPE)
            cause.kind = Kind::Closed;
        // OpenSSL's words for an answer that is no TLS record: the first bytes of "HTTP/1.1".
        else if (status == SOAP_SSL_ERROR &&
                 (text + detail).find("wrong version number") != std::string::npos)
            cause.kind = Kind::NotTls;
        else
        {
            cause.kind = status == SOAP_SSL_ERROR ? Kind::Tls : Kind::Other;
            cause.detail = detail.empty() ? text : text + " (" + detail + ")";
        }
        if (cause.kind == Kind::HostNotFound)
            cause.detail = text;
        return cause;
    }
    if (status == SOAP_EOF)
    {
        const ReceiveRecord record = receiveRecord(soap);
        switch (record.end)
        {
        case ReceiveEnd::ReceiveTimeout:
            cause.kind = Kind::NoAnswer;
            cause.seconds = timeoutSeconds(soap->recv_timeout);
            return cause;
        case ReceiveEnd::TransferTimeout:
            cause.kind = Kind::NoAnswer;
            cause.seconds = timeoutSeconds(soap->transfer_timeout);
            return cause;
        case ReceiveEnd::Closed:
            cause.kind = Kind::Closed;
            return cause;
        case ReceiveEnd::SocketError:
        case ReceiveEnd::None:
            break;
        }
        if (errnum == ECONNRESET || errnum == EPIPE || (errnum == 0 && record.end == ReceiveEnd::None))
        {
            cause.kind = Kind::Closed;
            return cause;
        }
        cause.kind = Kind::Other;
        cause.detail = std::strerror(errnum);
        return cause;
    }
    cause.kind = Kind::Other;
    cause.detail = text.empty() ? "gSOAP error " + std::to_string(status)
                                : text + (detail.empty() ? std::string() : " (" + detail + ")");
    return cause;
}

int refuseRequest(struct soap* soap, const char* reason)
{
    // The fault code follows the SOAP version; nothing has been sent yet, so it is still unset.
    if (soap->version == 0)
        soap->version = 1;
    return soap_set_sender_error(soap, reason, nullptr, SOAP_CLI_FAULT);
}

} // namespace Zor::Vyr::Soap
