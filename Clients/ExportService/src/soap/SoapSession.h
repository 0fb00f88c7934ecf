#pragma once

#include "common/BoundedText.h"
#include "soap/SoapSessionSettings.h"

#include <Zor/String.h>
#include <Zor/Vyr/Soap/SoapMessageLog.h>
#include <Zor/Vyr/Soap/WebServiceBindings.h>

#include <QByteArray>
#include <QNetworkProxy>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Zor
{
class LogObject;
}

namespace Zor::Vyr
{

// The fields of an exportConversation request after the login; absent ones are not sent.
struct ExportConversationRequest
{
    QString conversationId;
    std::optional<bool> forceRedownload;
    std::optional<zor__codecType> codec;
    std::optional<bool> forceMono;
    std::optional<zor__exportFormat> exportFormat;
    std::optional<bool> withAudio;
    std::optional<QString> videoRecordingId;
};

// An export worker's connection to the recording system's web service: one gSOAP context (used
// by one thread at a time), its set-up (time-outs, TLS, message logging, proxy, connection
// values), the endpoint and header lines of each request, one call per web-service operation,
// and the texts of gSOAP statuses and result codes. Every object that an operation creates lives
// in the context until the session is destroyed.
class SoapSession
{
public:
    // Makes the context (UTF-8 strings in and out). Log lines go to `logger` with `logHeader`.
    SoapSession(Zor::LogObject* logger, const Zor::String& logHeader);
    // Closes the message logs and releases the context with everything made in it.
    ~SoapSession();
    SoapSession(const SoapSession&) = delete;
    SoapSession& operator=(const SoapSession&) = delete;

    // Sets the session up in this order: time-outs, TLS client, message logging; when the TLS
    // set-up succeeded also the proxy and the connection values. Returns the TLS set-up's gSOAP
    // status (0: ready). `oauth` is asked before every request.
    int setUp(const SoapSessionSettings& settings, SoapOAuthSource oauth = {});
    // True after a set-up whose TLS part succeeded.
    bool initialised() const { return m_initialised; }

    // The gSOAP context.
    struct soap* context() const { return m_soap; }
    // Web-service host and port of the connection values.
    const QString& server() const { return m_server; }
    int port() const { return m_port; }

    // The endpoint: `base` with scheme https, the server and port, and (for an empty base) the
    // service's path.
    QString endpointUrl(const QUrl& base = QUrl()) const;
    // The current OAuth state.
    SoapOAuthState oauthState() const;
    // True when requests carry the bearer token instead of the credentials.
    bool useOAuth() const { return oauthState().useOAuth; }
    // The extra HTTP header lines of the next request; empty when OAuth is on and the token is
    // no valid bearer token (such a request is refused, never sent).
    std::optional<QByteArray> extraHttpHeaders() const;
    // The proxy that the package downloader must use, when one is configured.
    const std::optional<QNetworkProxy>& downloaderProxy() const { return m_downloaderProxy; }

    // The operations: each sends its request and reads the response in one step and returns
    // gSOAP's status (0: the response is in `response`).
    int getUserConfiguration(zor__getUserConfigurationResponse& response);
    // A new, empty search request record in the context (to fill and pass to searchConversations).
    zor__searchOptions* newSearchOptions();
    int searchConversations(zor__searchOptions* options, zor__searchConversationsResponse& response);
    int setTTLforConversation(const QString& conversationId, int64_t deleteTimeMs,
                              zor__setTTLforConversationResponse& response);
    int exportConversation(const ExportConversationRequest& request,
                           zor__exportConversationResponse& response);
    int exportTranscriptions(const QString& conversationId, zor__exportTranscriptionsResponse& response);

    // The end of a call whose answer is read later: gSOAP's status, as the blocking call gives it.
    using CallDone = std::function<void(int status)>;
    // searchConversations and exportConversation without holding the thread while the server
    // works: in a thread that runs its event loop the request is sent at once and the answer is
    // read once it arrives (after a second at the latest, then as the blocking call reads it);
    // `done` runs from the loop. Elsewhere, or when the request cannot be sent, it is the
    // blocking call and `done` runs before this returns. The options and the response must live
    // until `done` ran; a session destroyed before calls nothing.
    void searchConversations(zor__searchOptions* options, zor__searchConversationsResponse& response,
                             CallDone done);
    void exportConversation(const ExportConversationRequest& request, zor__exportConversationResponse& response,
                            CallDone done);
    // Those two calls read their answer later when made from this thread (it runs its loop).
    static bool answersLater();
    int testWebService(zor__testWebServiceResponse& response);

    // Text of a gSOAP status by its error class (SOAP fault with code and message, XML, TCP, SSL,
    // ZLIB, HTTP, unknown). A fault's code and message are cut to a few KiB.
    QString soapErrorText(int status) const;
    // What failed in the last call that ended with `status`, beyond its class: the cause that
    // gSOAP's status leaves open (answer over the size limit, receive or transfer timeout,
    // connection error, connection closed early) and gSOAP's own code and text. Empty for 0.
    QString failureDetail(int status);
    // Name of a web-service result code ("LOGIN_INVALID_CREDENTIALS"); empty for codes the
    // service's model has no name for.
    static QString webServiceErrorName(int resultCode);
    // ":" and the handler message of a result's log text (first line holding "Log Message from
    // Handler" and a colon), cut to a few KiB; empty when there is none.
    static QString soapFaultDetail(const std::string* resultLog);
    // The SOAP action of an operation: the service namespace, "ZorWebService/", name, "Request".
    static std::string soapAction(const char* operation);

private:
    struct Login
    {
        std::string* username;
        std::string* password;
    };

    // Steps shared by every operation: the answer of a call still awaited is read first; login
    // elements, header lines; false when refused.
    bool prepareRequest(Login& login);
    // Runs an operation's call (once more when a kept-open connection turns out closed before
    // any answer), then finishCall.
    int callOperation(const char* operation, const std::function<int()>& call);
    // The status of a call, or of the call made once more on a new connection when the kept-open
    // one (`reused`) turned out closed before any of the answer arrived.
    int againIfClosed(const char* operation, bool reused, int status, const std::function<int()>& call);
    // Logs a failed call with its detail; returns the status. An answer refused while it arrived,
    // or past the size limit, becomes a client fault whose message names why.
    int finishCall(const char* operation, int status);
    // The last answer passed the size limit, and the text that says so.
    bool answerTooLarge() const;
    QString answerTooLargeText() const;
    // One call whose answer is read later (see searchConversations with `done`): `send` and
    // `receive` are its two halves, `call` the whole blocking call for every other case.
    void callWithAnswerLater(const char* operation, std::function<int()> send, std::function<int()> receive,
                             std::function<int()> call, CallDone done);
    // Reads the answer of the call in work and ends it.
    void takeAnswer();
    struct AnswerWait;
    std::unique_ptr<AnswerWait> m_answerWait;
    std::string* newString(const QString& text);
    void setProxy(const SoapSessionSettings& settings);
    void initWebServiceConnection(const SoapSessionSettings& settings);
    void startMessageLogging(const SoapSessionSettings& settings);

    Zor::LogObject* m_logger;
    Zor::String m_logHeader;
    struct soap* m_soap;
    bool m_initialised = false;
    QString m_server;
    int m_port = 0;
    QString m_username;
    QString m_password;
    uint64_t m_messageLogMaxBytes = 0;
    SoapOAuthSource m_oauth;
    std::optional<QNetworkProxy> m_downloaderProxy;
    // The header lines of the request in flight (the context points at them).
    std::string m_httpHeaders;
    std::unique_ptr<Soap::SoapMessageLog> m_receiveLog;
    std::unique_ptr<Soap::SoapMessageLog> m_sendLog;
};

} // namespace Zor::Vyr
