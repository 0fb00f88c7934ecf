#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

struct soap;

namespace Zor
{
class LogObject;
class String;
} // namespace Zor

// What both programs do the same way on a SOAP context before they call the recording system:
// TLS with certificate checks, the extra HTTP header lines, sockets that never raise SIGPIPE.
namespace Zor::Vyr::Soap
{

// Names of the job configuration's global settings (group "Connection") that both programs read.
// A PEM file of further trusted certificate authorities (beside the system's).
extern const char* const SettingTlsCaFile;
// Opt-out of every server certificate check; false when absent.
extern const char* const SettingInsecureSkipTlsVerification;

// Endpoint path of the web service on its host.
extern const char* const EndpointPath;
// The header line every request carries.
extern const char* const ClientTypeHeader;

// How a client checks the server it talks to.
struct TlsOptions
{
    // Extra trusted certificate authorities (PEM file); empty: only the system's.
    std::string caFile;
    // Accept any server certificate and host name. Only for a test installation: every set-up
    // with it logs a warning.
    bool insecureSkipVerification = false;
};

// Sets up the TLS client side of the context: the server's chain is verified against the
// system's certificate authorities plus `options.caFile`, and its host name is checked, unless
// the opt-out is on (then a warning goes to `logger`). Returns gSOAP's status (0: ready).
int setupTlsClient(struct soap* soap, const TlsOptions& options, Zor::LogObject* logger,
                   const Zor::String& logHeader);

// Reads the system's authorities plus `caFile` into the store that setupTlsClient shares, so that
// the first set-up finds them read (the system's list takes tens of milliseconds to parse).
void preloadTlsAuthorities(const std::string& caFile);

// Makes the context's sends never raise SIGPIPE on a closed connection: MSG_NOSIGNAL on plain
// sends, SIGPIPE held back in the sending thread around TLS writes and shutdowns.
void preventSigPipe(struct soap* soap);

// True when the text is a bearer token as RFC 6750 allows it (b64token: letters, digits,
// "-._~+/" and trailing "="), so it cannot end a header line or start another.
bool isValidBearerToken(std::string_view token);

// The extra HTTP header lines of a request: "Client-Type: ZorFerrow" and, when a bearer token is
// given, "\r\nAuthorization: Bearer <token>". Empty when the token is not a valid bearer token
// (the request must then not be sent).
std::optional<std::string> extraHttpHeaders(std::optional<std::string_view> bearerToken);

// Makes the context unable to touch the process's standard streams: gSOAP sends a request whose
// endpoint has no host to its sendfd (standard output) and reads the answer from its recvfd
// (standard input). Such a request now fails as a closed connection. Every client context
// gets this before its first call.
void guardStandardStreams(struct soap* soap);

// A gSOAP client context with UTF-8 strings in and out and the standard streams guarded.
struct soap* newClientContext();

// True when the text can be the host of an endpoint: a host name or an address (IPv6 with or
// without brackets), without blanks, scheme, user, port or path.
bool isValidHost(std::string_view host);

// Lets another thread end a call in work on a context: the context's connection is shut down
// (the call fails at once with its connection) and no new connection is opened. A connection
// still being set up ends at the latest at the context's connect timeout.
class CallCancel
{
public:
    void cancel();
    bool cancelled() const;

private:
    friend struct CallCancelAccess;
    mutable std::mutex m_mutex;
    bool m_cancelled = false;
    struct soap* m_soap = nullptr;
};

// Attaches the cancel to the context (once; the context must not outlive the call's thread).
int attachCallCancel(struct soap* soap, const std::shared_ptr<CallCancel>& cancel);

// Why a call failed, in the terms a person needs: read from the status, gSOAP's fault texts, the
// receive record and the certificate check of the calling thread.
struct FailureCause
{
    enum class Kind
    {
        None,
        CertificateUntrusted, // detail: the check's error, the certificate and its issuer
        Tls,                  // detail: the TLS layer's text
        NotTls,               // the server answered, but not over TLS (plain HTTP on the port)
        Refused,
        HostNotFound,
        NoAnswer,   // seconds: the time-out that ran out
        Closed,     // closed without (a whole) answer
        HttpStatus, // httpStatus; fromProxy when the proxy answered it
        // An answer with a success status (httpStatus) that is not the message the call expects
        // (a web page, another service's message); contentType as the answer named it
        NotUnderstood,
        Fault, // detail: the fault's message
        Cancelled,
        Other // detail: gSOAP's text
    };
    Kind kind = Kind::None;
    std::string detail;
    int seconds = 0;
    int httpStatus = 0;
    bool fromProxy = false;
    // With NotUnderstood: the media type the answer named ("text/html"), empty when none.
    std::string contentType;
};

// The cause of the call that ended with `status` on this thread. Reset the thread's record of the
// certificate check (resetCertificateCheck) before the call.
FailureCause failureCause(struct soap* soap, int status);
// Forgets what the last certificate check of this thread found.
void resetCertificateCheck();
// What the last failed certificate check of this thread found ("" when none failed): the
// error, the certificate's subject and its issuer.
std::string lastCertificateFailure();

// Puts the gSOAP error of a request refused before sending into the context: a client fault
// with the given text, so that callers report it like any other fault.
int refuseRequest(struct soap* soap, const char* reason);

} // namespace Zor::Vyr::Soap
