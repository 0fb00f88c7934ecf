/*
 * Drives one gSOAP client context through a web service's operations and turns failures into
 * readable causes. setUp must come first: it stores the server and port that prepareRequest
 * checks. An operation runs prepareRequest for login and header lines, then either callOperation,
 * which blocks, or callWithAnswerLater, which sends and leaves an AnswerWait for a socket notifier
 * or timer to finish through takeAnswer. Both ways pass through againIfClosed, which may repeat a
 * call on a new connection, and finishCall, which logs failures. The calls share the context, its
 * connection and its receive record, so a pending answer is read before another request starts.
 */
#include "soap/SoapSession.h"

#include <Zor/Vyr/Soap/SoapReceiveWatch.h>

#include <Zor/LogObject.h>
#include <Zor/Vyr/LogMessage.h>

#include <QDir>
#include <QSocketNotifier>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace Zor::Vyr
{

namespace
{

bool isOneOf(int status, std::initializer_list<int> statuses)
{
    return std::find(statuses.begin(), statuses.end(), status) != statuses.end();
}

std::string local8Bit(const QString& text)
{
    return text.toLocal8Bit().toStdString();
}

// Null gives an empty text; the check is needed because a string_view must not be built from a
// null pointer.
QString boundedUtf8(const char* text)
{
    return text ? boundedText(std::string_view(text)) : QString();
}

// gSOAP's time-outs: seconds when positive, microseconds when negative.
QString timeoutText(int value)
{
    // For example 30 gives "30 s" and -500000 gives "500000 us"; 0 counts as seconds.
    return value >= 0 ? QStringLiteral("%1 s").arg(value) : QStringLiteral("%1 us").arg(-value);
}

// How long an answer is waited for with the thread's loop free; then it is read as the blocking
// call reads it, with its time-outs.
constexpr int kAnswerPatienceMs = 1000;

} // namespace

// What takeAnswer needs to finish a call whose request is already out. Destroying it also destroys
// the notifier and the timer, and with them their connections, so no signal can reach a session
// that is gone.
struct SoapSession::AnswerWait
{
    // Not copied: the callers pass string literals, which outlive the wait.
    const char* operation = nullptr;
    // Whether the connection was already open before the send. By the time the answer is read the
    // socket is open either way, so this can't be found out later.
    bool reused = false;
    std::function<int()> receive;
    // Kept beside `receive` because a repeat on a new connection has to send the request again,
    // not just read.
    std::function<int()> call;
    CallDone done;
    std::unique_ptr<QSocketNotifier> readable;
    std::unique_ptr<QTimer> patience;
};

// The logger is held as a plain pointer and not deleted here, so it must outlive the session. The
// context made here stays the same one until the destructor frees it.
SoapSession::SoapSession(Zor::LogObject* logger, const Zor::String& logHeader)
    : m_logger(logger), m_logHeader(logHeader), m_soap(soap_new())
{
    // Keep-alive: the worker's calls share one connection (and one TLS handshake) while the
    // server keeps it open; gSOAP connects again when it finds the connection closed.
    soap_set_imode(m_soap, SOAP_C_UTFSTRING | SOAP_IO_KEEPALIVE);
    soap_set_omode(m_soap, SOAP_C_UTFSTRING | SOAP_IO_KEEPALIVE);
    // A request without a host would go to standard output (and its answer be read from
    // standard input): never, whatever the configuration holds.
    Soap::guardStandardStreams(m_soap);
}

SoapSession::~SoapSession()
{
    // A call in work ends without its answer: nothing is called.
    m_answerWait.reset();
    // The context holds plain pointers to the logs' streams, so they are taken away from it before
    // the logs are destroyed.
    if (m_receiveLog || m_sendLog)
    {
        Soap::setMessageLogs(m_soap, nullptr, nullptr);
        m_receiveLog.reset();
        m_sendLog.reset();
    }
    // The order is gSOAP's: first the C++ objects made in the context, then its other managed
    // memory, then the context itself. The login strings, proxy strings and request elements go
    // here.
    soap_destroy(m_soap);
    soap_end(m_soap);
    soap_free(m_soap); // ends the context (plug-ins, socket) and frees it
}

// Applies the settings to the context. Message logging starts even when the TLS set-up fails, but
// then the server and port stay unset, so prepareRequest refuses later requests because port 0 is
// out of range.
int SoapSession::setUp(const SoapSessionSettings& settings, SoapOAuthSource oauth)
{
    // Stored before startMessageLogging, which asks it for the token to mask.
    m_oauth = std::move(oauth);
    m_soap->transfer_timeout = settings.transferTimeout;
    m_soap->recv_timeout = settings.receiveTimeout;
    m_soap->send_timeout = settings.sendTimeout;
    m_soap->connect_timeout = settings.connectTimeout;
    // An answer that never ends, or ends only after more than the limit, fails the request
    // instead of filling the memory.
    m_soap->recv_maxlength = settings.maxAnswerBytes;
    // Must be set before startMessageLogging, which hands it to both logs.
    m_messageLogMaxBytes = settings.messageLogMaxBytes;
    Soap::preventSigPipe(m_soap);
    watchReceives(m_soap);

    int status = Soap::setupTlsClient(m_soap, settings.tls, m_logger, m_logHeader);

    if (settings.enableLogging)
        startMessageLogging(settings);

    if (status == SOAP_OK)
    {
        m_initialised = true;
        setProxy(settings);
        initWebServiceConnection(settings);
    }
    return status;
}

// Opens recv.log and send.log in the configured folder, or in the current directory when none is
// set, and attaches them to the context. A log whose file gives no stream is dropped, and the
// other one still works.
void SoapSession::startMessageLogging(const SoapSessionSettings& settings)
{
    QString folder = settings.logDirectory.isEmpty() ? QDir::currentPath() : settings.logDirectory;
    LogMessage(m_logger, m_logHeader, Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
        << "Soap logging is activated - logging to " << folder;
    // Without the registered logging there is nothing to attach the streams to, so both logs stay
    // unset and the destructor skips detaching them.
    if (Soap::registerMessageLogging(m_soap) != SOAP_OK)
        return;
    // Whatever may stand in a message in the clear: the redactor masks these wherever they show.
    std::vector<std::string> secrets{settings.password.toStdString(), settings.proxyPassword.toStdString()};
    if (m_oauth)
        secrets.push_back(m_oauth().accessToken.toStdString());
    QDir dir(folder);
    m_receiveLog = std::make_unique<Soap::SoapMessageLog>(dir.filePath("recv.log").toStdString(), secrets,
                                                          m_messageLogMaxBytes);
    if (!m_receiveLog->stream())
        m_receiveLog.reset();
    m_sendLog = std::make_unique<Soap::SoapMessageLog>(dir.filePath("send.log").toStdString(), secrets,
                                                       m_messageLogMaxBytes);
    if (!m_sendLog->stream())
        m_sendLog.reset();
    // A null stream stands for a direction that is not logged, so one failed file does not stop
    // the other.
    Soap::setMessageLogs(m_soap, m_receiveLog ? m_receiveLog->stream() : nullptr,
                         m_sendLog ? m_sendLog->stream() : nullptr);
}

void SoapSession::initWebServiceConnection(const SoapSessionSettings& settings)
{
    m_server = settings.server;
    m_port = settings.port;
    m_username = settings.username;
    m_password = settings.password;
    LogMessage(m_logger, m_logHeader, Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
        << QStringLiteral("Initialize web service connection with host: %1:%2").arg(m_server).arg(m_port);
}

// Configures the same HTTP proxy twice: as a QNetworkProxy for the package downloader and in the
// context for the SOAP calls. An empty host or a port of 0 or less means no proxy, and
// downloaderProxy() then stays empty.
void SoapSession::setProxy(const SoapSessionSettings& settings)
{
    if (settings.proxyServer.isEmpty() || settings.proxyPort <= 0)
        return;
    LogMessage(m_logger, m_logHeader, Zor::LOG_ALWAYS, Zor::LOG_TYPE_A)
        << QStringLiteral("Setting proxy host: %1:%2").arg(settings.proxyServer).arg(settings.proxyPort);
    m_downloaderProxy = QNetworkProxy(QNetworkProxy::HttpProxy, settings.proxyServer,
                                      static_cast<quint16>(settings.proxyPort), settings.proxyUsername,
                                      settings.proxyPassword);
    // The context keeps a plain pointer, while the UTF-8 bytes are a temporary that ends with this
    // statement, hence the copy in context memory. soap_end frees that copy, so calling soap_end
    // between requests would leave the proxy fields dangling.
    m_soap->proxy_host = soap_strdup(m_soap, settings.proxyServer.toUtf8().constData());
    m_soap->proxy_port = settings.proxyPort;
    // The context gets credentials only when both name and password are set; with one of them
    // missing it uses the proxy without a login.
    if (!settings.proxyUsername.isEmpty() && !settings.proxyPassword.isEmpty())
    {
        m_soap->proxy_userid = soap_strdup(m_soap, settings.proxyUsername.toUtf8().constData());
        m_soap->proxy_passwd = soap_strdup(m_soap, settings.proxyPassword.toUtf8().constData());
    }
}

// Scheme, host and port of `base` are replaced, while its path and query stay. A base with http,
// port 80 and a query comes out with https, m_port and the same query.
QString SoapSession::endpointUrl(const QUrl& base) const
{
    QUrl url(base);
    url.setScheme(QStringLiteral("https"));
    // DecodedMode takes the configured name literally, so a percent sign in it is not read as the
    // start of an escape.
    url.setHost(m_server, QUrl::DecodedMode);
    url.setPort(m_port);
    if (base.toString().isEmpty())
        url.setPath(QString::fromLatin1(Soap::EndpointPath));
    return url.toString();
}

// Asks the source anew at each call instead of keeping the state, so a changed token is picked up
// by the next request. Without a source the result is a default-made state.
SoapOAuthState SoapSession::oauthState() const
{
    return m_oauth ? m_oauth() : SoapOAuthState{};
}

std::optional<QByteArray> SoapSession::extraHttpHeaders() const
{
    SoapOAuthState oauth = oauthState();
    // Stays without a value when the token is refused, which is different from holding header
    // lines. The no-OAuth branch passes nullopt to say that there is no token to check.
    std::optional<std::string> headers;
    if (oauth.useOAuth)
        headers = Soap::extraHttpHeaders(std::string_view(local8Bit(oauth.accessToken)));
    else
        headers = Soap::extraHttpHeaders(std::nullopt);
    if (!headers)
        return std::nullopt;
    return QByteArray::fromStdString(*headers);
}

// Makes the string in the context, which owns it: callers must not delete it, and it stays valid
// after the call returns.
std::string* SoapSession::newString(const QString& text)
{
    std::string* value = soap_new_std__string(m_soap);
    *value = local8Bit(text);
    return value;
}

// On false the operation has not been sent, and the callers return or pass on m_soap->error, so
// both refusals go through refuseRequest first. They are logged here because the callers skip
// finishCall in that case.
bool SoapSession::prepareRequest(Login& login)
{
    // One connection: a call whose answer is still to be read ends first, and so does one that its
    // answer's handler sent.
    while (m_answerWait)
        takeAnswer();
    // Ports 1 to 65535 pass; 0, the value before a successful set-up, is refused.
    if (!Soap::isValidHost(local8Bit(m_server)) || m_port < 1 || m_port > 65535)
    {
        LogMessage(m_logger, m_logHeader, Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
            << QStringLiteral("Request not sent: the web service's address is not valid (Connection/Server "
                              "\"%1\", Connection/Port %2)")
                   .arg(m_server)
                   .arg(m_port);
        Soap::refuseRequest(m_soap, "No valid web service address (Connection/Server, Connection/Port)");
        return false;
    }
    // Both elements are made in either case, so with OAuth they are present but empty instead of
    // left out.
    login.username = soap_new_std__string(m_soap);
    login.password = soap_new_std__string(m_soap);
    SoapOAuthState oauth = oauthState();
    // With OAuth both go out empty: the bearer token in the header is the login.
    if (!oauth.useOAuth)
    {
        *login.username = local8Bit(m_username);
        *login.password = local8Bit(m_password);
    }
    std::optional<QByteArray> headers = extraHttpHeaders();
    if (!headers)
    {
        LogMessage(m_logger, m_logHeader, Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
            << "Request not sent: the OAuth access token is empty or holds characters that a bearer "
               "token may not hold";
        Soap::refuseRequest(m_soap, "Invalid OAuth access token");
        return false;
    }
    // The context stores just the pointer, so the lines are kept in a member that lives through
    // the call, including an answer read later and a repeat. Changing m_httpHeaders while a call
    // is in work would pull the text from under gSOAP.
    m_httpHeaders = headers->toStdString();
    m_soap->http_extra_header = m_httpHeaders.c_str();
    // againIfClosed, answerTooLarge and failureDetail judge a call by this record, so it must not
    // hold counts of the call before.
    resetReceiveRecord(m_soap);
    return true;
}

int SoapSession::callOperation(const char* operation, const std::function<int()>& call)
{
    // Read before the call, because the call itself opens a connection when there is none.
    const bool reused = soap_valid_socket(m_soap->socket);
    const int status = call();
    return finishCall(operation, againIfClosed(operation, reused, status, call));
}

// Repeats a call at most once, since the second status is returned as it is. With a reused
// connection, SOAP_EOF and 0 bytes received the request goes out again; with 12 bytes received the
// status is returned, as the server had begun to answer. A failure on a fresh connection is not
// repeated either.
int SoapSession::againIfClosed(const char* operation, bool reused, int status,
                               const std::function<int()>& call)
{
    // A kept-open connection that the server closed just as the request went out fails before
    // any of the answer arrives: send the request once more, on a new connection.
    if (!reused || !isOneOf(status, {SOAP_EOF, SOAP_TCP_ERROR, SOAP_SSL_ERROR}) ||
        receiveRecord(m_soap).received != 0)
        return status;
    LogMessage(m_logger, m_logHeader, Zor::LOG_DEBUG, Zor::LOG_TYPE_INFO)
        << operation << ": the kept-open connection was closed by the server - connecting again";
    // Closing the socket makes gSOAP connect anew instead of writing to the dead connection. The
    // record is reset so that a failure of the repeat is described by its own bytes.
    soap_force_closesock(m_soap);
    resetReceiveRecord(m_soap);
    return call();
}

// The notifier and the timer need a running event loop to fire. A loop level of 0 means that
// exec() is not running in this thread, and an answer left for later would not be fetched by
// itself.
bool SoapSession::answersLater()
{
    const QThread* thread = QThread::currentThread();
    return thread && thread->loopLevel() > 0;
}

// Sends now and stores what is needed to read later, or finishes the call at once when that is not
// possible. `done` is called once in each of the early exits; otherwise it moves into the wait and
// takeAnswer calls it.
void SoapSession::callWithAnswerLater(const char* operation, std::function<int()> send,
                                      std::function<int()> receive, std::function<int()> call, CallDone done)
{
    if (!answersLater())
    {
        done(callOperation(operation, call));
        return;
    }
    const bool reused = soap_valid_socket(m_soap->socket);
    const int sent = send();
    // A failed send has no answer to wait for. The repeat uses the whole blocking call, so it also
    // reads its answer before `done` runs.
    if (sent != SOAP_OK)
    {
        done(finishCall(operation, againIfClosed(operation, reused, sent, call)));
        return;
    }
    if (!soap_valid_socket(m_soap->socket))
    {
        // Nothing to watch: the answer is read at once.
        done(finishCall(operation, againIfClosed(operation, reused, receive(), call)));
        return;
    }
    auto wait = std::make_unique<AnswerWait>();
    wait->operation = operation;
    wait->reused = reused;
    wait->receive = std::move(receive);
    wait->call = std::move(call);
    wait->done = std::move(done);
    wait->readable =
        std::make_unique<QSocketNotifier>(static_cast<qintptr>(m_soap->socket), QSocketNotifier::Read);
    // The notifier is also the context object of its connection, so the lambda's `this` is not
    // used after the wait is destroyed. It fires on the first readable bytes, not on a whole
    // answer, so the read in takeAnswer may still block for the rest.
    QObject::connect(wait->readable.get(), &QSocketNotifier::activated, wait->readable.get(),
                     [this] { takeAnswer(); });
    // Bounds the wait when the notifier stays silent: after 1000 ms takeAnswer starts the blocking
    // read, and gSOAP's own time-outs apply from there.
    wait->patience = std::make_unique<QTimer>();
    wait->patience->setSingleShot(true);
    QObject::connect(wait->patience.get(), &QTimer::timeout, wait->patience.get(), [this] { takeAnswer(); });
    wait->patience->start(kAnswerPatienceMs);
    // Storing it last is early enough: both signals come from the event loop, which does not run
    // again before this method returns.
    m_answerWait = std::move(wait);
}

// Reached from the notifier, from the timer or from prepareRequest, whichever comes first.
void SoapSession::takeAnswer()
{
    // Taken out of the member before anything else, so a second signal finds nothing to do and
    // `done` may start a new call that stores its own wait.
    std::unique_ptr<AnswerWait> wait = std::move(m_answerWait);
    if (!wait)
        return;
    // Their signal may be the one that called: both go once it returned.
    wait->readable->setEnabled(false);
    wait->readable.release()->deleteLater();
    wait->patience->stop();
    wait->patience.release()->deleteLater();
    const int status = againIfClosed(wait->operation, wait->reused, wait->receive(), wait->call);
    // `done` runs last, after the status is final and the failure logged, because it may start
    // another request that overwrites the context's state.
    const CallDone done = std::move(wait->done);
    done(finishCall(wait->operation, status));
}

// Runs after a possible repeat, so a closed connection that was replaced with success logs no
// error. A success passes through untouched.
int SoapSession::finishCall(const char* operation, int status)
{
    if (status == SOAP_OK)
        return status;
    // A refusal noted while receiving takes precedence over the size limit, which is tested only
    // when there is none.
    std::string refusal = receiveRecord(m_soap).refusal;
    // gSOAP ends an answer over the limit as if the connection had closed: the limit, not a TCP
    // error, is what the error row must show.
    if (refusal.empty() && answerTooLarge())
        refusal = answerTooLargeText().toStdString();
    if (!refusal.empty())
    {
        // The rest of the answer was never read: its connection cannot carry another call. The
        // caller reports the refusal as a fault, whatever gSOAP made of the cut-off answer.
        soap_force_closesock(m_soap);
        status = refuseAnswer(m_soap, refusal);
    }
    // Made before the log line reads the fault through soapErrorText; failureDetail puts the
    // context's fault and error back for that.
    const QString detail = failureDetail(status);
    LogMessage(m_logger, m_logHeader, Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
        << operation << " failed: " << soapErrorText(status)
        << (detail.isEmpty() ? QString() : QStringLiteral(" - ") + detail);
    return status;
}

// Joins a cause drawn from the receive record with gSOAP's own text. With SOAP_EOF after 200 of
// 500 announced bytes it gives "the server closed the connection after 200 of 500 bytes of the
// answer (gSOAP error -1: ...)". Without a known cause just the gSOAP part is returned.
QString SoapSession::failureDetail(int status)
{
    if (status == SOAP_OK)
        return {};
    // A fault's own code and message are the whole story.
    if (isOneOf(status, {SOAP_CLI_FAULT, SOAP_SVR_FAULT, SOAP_MUSTUNDERSTAND, SOAP_FAULT, SOAP_NO_METHOD,
                         SOAP_VERSIONMISMATCH, SOAP_DATAENCODINGUNKNOWN}))
        return {};
    QString cause;
    const ReceiveRecord record = receiveRecord(m_soap);
    if (answerTooLarge())
        cause = answerTooLargeText();
    else if (status == SOAP_EOF || status == SOAP_TCP_ERROR || status == SOAP_SSL_ERROR)
    {
        // Tells apart what the three statuses leave open: how receiving ended, as the receive
        // record noted it.
        switch (record.end)
        {
        case ReceiveEnd::ReceiveTimeout:
            cause = QStringLiteral("receive timeout: nothing arrived for %1")
                        .arg(timeoutText(m_soap->recv_timeout));
            break;
        case ReceiveEnd::TransferTimeout:
            cause = QStringLiteral("transfer timeout: the exchange took longer than %1")
                        .arg(timeoutText(m_soap->transfer_timeout));
            break;
        case ReceiveEnd::SocketError:
            cause = QStringLiteral("connection error: %1")
                        .arg(QString::fromLocal8Bit(std::strerror(record.errnum)));
            break;
        case ReceiveEnd::Closed:
            // With its length announced, a whole answer whose document did not end is malformed;
            // a shorter one was cut off.
            if (record.received == 0)
                cause = QStringLiteral("the server closed the connection without answering");
            else if (m_soap->length > 0 && record.bodyReceived >= 0 &&
                     static_cast<uint64_t>(record.bodyReceived) >= m_soap->length)
                cause =
                    QStringLiteral("malformed answer: all %1 bytes arrived, but its XML document did not end")
                        .arg(m_soap->length);
            else if (m_soap->length > 0)
                cause = QStringLiteral("the server closed the connection after %1 of %2 bytes of the answer")
                            .arg(std::max<int64_t>(record.bodyReceived, 0))
                            .arg(m_soap->length);
            else
                cause = QStringLiteral("the answer ended before its XML document did");
            break;
        case ReceiveEnd::None:
            break;
        }
    }
    // gSOAP's own text of the status, made in a fault record of its own: the context's record
    // may still hold an earlier call's texts, which gSOAP would keep.
    const int error = m_soap->error;
    SOAP_ENV__Fault* const fault = m_soap->fault;
    m_soap->error = status;
    m_soap->fault = nullptr;
    soap_set_fault(m_soap);
    // Copied into a QString before the old fault is put back, since the text belongs to the
    // temporary fault record.
    const QString text = boundedUtf8(soap_fault_string(m_soap));
    m_soap->fault = fault;
    m_soap->error = error;
    const QString gsoap = QStringLiteral("gSOAP error %1: %2").arg(status).arg(text);
    return cause.isEmpty() ? gsoap : cause + QStringLiteral(" (") + gsoap + QLatin1Char(')');
}

// With a limit of 1000, 900 bytes read and a gSOAP count of 1001 the answer is too large. With 0
// bytes read the result is false whatever the count says, because the count may then still belong
// to the request.
bool SoapSession::answerTooLarge() const
{
    const ReceiveRecord record = receiveRecord(m_soap);
    // gSOAP's count is that of the answer once anything was received (it counts a chunked
    // answer's data, which may differ from the bytes read).
    const uint64_t limit = m_soap->recv_maxlength;
    return limit != 0 && record.received > 0 && (record.received > limit || m_soap->count > limit);
}

QString SoapSession::answerTooLargeText() const
{
    return QStringLiteral("answer too large: more than %1 bytes (WebService/MaxAnswerSize)")
        .arg(m_soap->recv_maxlength);
}

std::string SoapSession::soapAction(const char* operation)
{
    const char* uri = "";
    // The table ends with an entry whose id is null. For "testWebService" the action is the
    // namespace of "zor" followed by "ZorWebService/testWebServiceRequest".
    for (const Namespace* entry = namespaces; entry->id; ++entry)
        if (std::strcmp(entry->id, "zor") == 0)
            uri = entry->ns;
    return std::string(uri) + "ZorWebService/" + operation + "Request";
}

// Shows the pattern of the blocking operations: prepareRequest, endpoint, then the generated call
// wrapped for callOperation. The lambda may run twice, so it must be repeatable; capturing by
// reference is fine because it is not used after this returns.
int SoapSession::getUserConfiguration(zor__getUserConfigurationResponse& response)
{
    Login login{};
    if (!prepareRequest(login))
        return m_soap->error;
    std::string endpoint = local8Bit(endpointUrl());
    return callOperation("getUserConfiguration",
                         [&]
                         {
                             return soap_call_zor__getUserConfiguration(
                                 m_soap, endpoint.c_str(), soapAction("getUserConfiguration").c_str(),
                                 login.username, login.password, response);
                         });
}

zor__searchOptions* SoapSession::newSearchOptions()
{
    return soap_new_zor__searchOptions(m_soap);
}

int SoapSession::searchConversations(zor__searchOptions* options, zor__searchConversationsResponse& response)
{
    Login login{};
    if (!prepareRequest(login))
        return m_soap->error;
    std::string endpoint = local8Bit(endpointUrl());
    return callOperation("searchConversations",
                         [&]
                         {
                             return soap_call_zor__searchConversations(
                                 m_soap, endpoint.c_str(), soapAction("searchConversations").c_str(),
                                 login.username, login.password, options, response);
                         });
}

// The lambdas may run after this method returned, so the endpoint, the action and the login's
// pointers are captured by value. `response` is captured by reference and `options` as a pointer,
// so neither is kept alive here.
void SoapSession::searchConversations(zor__searchOptions* options, zor__searchConversationsResponse& response,
                                      CallDone done)
{
    Login login{};
    if (!prepareRequest(login))
    {
        done(m_soap->error);
        return;
    }
    const std::string endpoint = local8Bit(endpointUrl());
    const std::string action = soapAction("searchConversations");
    callWithAnswerLater(
        "searchConversations",
        [this, endpoint, action, login, options]
        {
            return soap_send_zor__searchConversations(m_soap, endpoint.c_str(), action.c_str(),
                                                      login.username, login.password, options);
        },
        [this, &response] { return soap_recv_zor__searchConversations(m_soap, response); },
        [this, endpoint, action, login, options, &response]
        {
            return soap_call_zor__searchConversations(m_soap, endpoint.c_str(), action.c_str(),
                                                      login.username, login.password, options, response);
        },
        std::move(done));
}

// The lambda makes the id's string, so a repeated call makes a second one; both belong to the
// context.
int SoapSession::setTTLforConversation(const QString& conversationId, int64_t deleteTimeMs,
                                       zor__setTTLforConversationResponse& response)
{
    Login login{};
    if (!prepareRequest(login))
        return m_soap->error;
    std::string endpoint = local8Bit(endpointUrl());
    return callOperation("setTTLforConversation",
                         [&]
                         {
                             return soap_call_zor__setTTLforConversation(
                                 m_soap, endpoint.c_str(), soapAction("setTTLforConversation").c_str(),
                                 login.username, login.password, newString(conversationId),
                                 static_cast<LONG64>(deleteTimeMs), response);
                         });
}

namespace
{
// An exportConversation request's elements, made in the context.
struct ExportArguments
{
    std::string* conversationId = nullptr;
    bool* forceRedownload = nullptr;
    zor__codecType* codec = nullptr;
    bool* forceMono = nullptr;
    zor__exportFormat* format = nullptr;
    bool* withAudio = nullptr;
    std::string* videoRecordingId = nullptr;
};

// Copies the request into context memory, after which `request` is no longer needed.
ExportArguments exportArguments(struct soap* soap, const ExportConversationRequest& request)
{
    // Keeps "not given" apart from false: no value gives a null pointer and no element, while
    // false gives an element that says false.
    auto optionalBool = [soap](const std::optional<bool>& value) -> bool*
    {
        if (!value)
            return nullptr;
        bool* result = soap_new_bool(soap);
        *result = *value;
        return result;
    };
    auto text = [soap](const QString& value)
    {
        std::string* result = soap_new_std__string(soap);
        *result = value.toLocal8Bit().toStdString();
        return result;
    };
    ExportArguments arguments;
    arguments.conversationId = text(request.conversationId);
    arguments.forceRedownload = optionalBool(request.forceRedownload);
    if (request.codec)
    {
        arguments.codec = soap_new_zor__codecType(soap);
        *arguments.codec = *request.codec;
    }
    arguments.forceMono = optionalBool(request.forceMono);
    if (request.exportFormat)
    {
        arguments.format = soap_new_zor__exportFormat(soap);
        *arguments.format = *request.exportFormat;
    }
    arguments.withAudio = optionalBool(request.withAudio);
    if (request.videoRecordingId)
        arguments.videoRecordingId = text(*request.videoRecordingId);
    return arguments;
}
} // namespace

int SoapSession::exportConversation(const ExportConversationRequest& request,
                                    zor__exportConversationResponse& response)
{
    Login login{};
    if (!prepareRequest(login))
        return m_soap->error;
    const ExportArguments a = exportArguments(m_soap, request);
    const std::string endpoint = local8Bit(endpointUrl());
    return callOperation("exportConversation",
                         [&]
                         {
                             return soap_call_zor__exportConversation(
                                 m_soap, endpoint.c_str(), soapAction("exportConversation").c_str(),
                                 login.username, login.password, a.conversationId, a.forceRedownload, a.codec,
                                 a.forceMono, a.format, a.withAudio, a.videoRecordingId, response);
                         });
}

// The request is turned into context objects before sending, so the caller's
// ExportConversationRequest may end as soon as this returns; the response may not.
void SoapSession::exportConversation(const ExportConversationRequest& request,
                                     zor__exportConversationResponse& response, CallDone done)
{
    Login login{};
    if (!prepareRequest(login))
    {
        done(m_soap->error);
        return;
    }
    const ExportArguments a = exportArguments(m_soap, request);
    const std::string endpoint = local8Bit(endpointUrl());
    const std::string action = soapAction("exportConversation");
    callWithAnswerLater(
        "exportConversation",
        [this, endpoint, action, login, a]
        {
            return soap_send_zor__exportConversation(
                m_soap, endpoint.c_str(), action.c_str(), login.username, login.password, a.conversationId,
                a.forceRedownload, a.codec, a.forceMono, a.format, a.withAudio, a.videoRecordingId);
        },
        [this, &response] { return soap_recv_zor__exportConversation(m_soap, response); },
        [this, endpoint, action, login, a, &response]
        {
            return soap_call_zor__exportConversation(
                m_soap, endpoint.c_str(), action.c_str(), login.username, login.password, a.conversationId,
                a.forceRedownload, a.codec, a.forceMono, a.format, a.withAudio, a.videoRecordingId, response);
        },
        std::move(done));
}

int SoapSession::exportTranscriptions(const QString& conversationId,
                                      zor__exportTranscriptionsResponse& response)
{
    Login login{};
    if (!prepareRequest(login))
        return m_soap->error;
    std::string endpoint = local8Bit(endpointUrl());
    return callOperation("exportTranscriptions",
                         [&]
                         {
                             return soap_call_zor__exportTranscriptions(
                                 m_soap, endpoint.c_str(), soapAction("exportTranscriptions").c_str(),
                                 login.username, login.password, newString(conversationId), response);
                         });
}

int SoapSession::testWebService(zor__testWebServiceResponse& response)
{
    Login login{};
    if (!prepareRequest(login))
        return m_soap->error;
    std::string endpoint = local8Bit(endpointUrl());
    return callOperation("testWebService",
                         [&]
                         {
                             return soap_call_zor__testWebService(m_soap, endpoint.c_str(),
                                                                  soapAction("testWebService").c_str(),
                                                                  login.username, login.password, response);
                         });
}

// Reads the fault from the context, so for a fault status it has to be called before another
// request replaces that fault.
QString SoapSession::soapErrorText(int status) const
{
    if (isOneOf(status, {SOAP_CLI_FAULT, SOAP_SVR_FAULT, SOAP_MUSTUNDERSTAND, SOAP_FAULT, SOAP_NO_METHOD,
                         SOAP_VERSIONMISMATCH, SOAP_DATAENCODINGUNKNOWN}))
    {
        QString code;
        QString message;
        // Both come from the peer and may be as long as the answer: cut before they are copied.
        if (const SOAP_ENV__Fault* fault = m_soap->fault)
        {
            if (fault->faultcode)
                code = boundedUtf8(fault->faultcode);
            else if (fault->SOAP_ENV__Code && fault->SOAP_ENV__Code->SOAP_ENV__Value)
                code = boundedUtf8(fault->SOAP_ENV__Code->SOAP_ENV__Value);
            if (fault->faultstring)
                message = boundedUtf8(fault->faultstring);
            else if (fault->SOAP_ENV__Reason && fault->SOAP_ENV__Reason->SOAP_ENV__Text)
                message = boundedUtf8(fault->SOAP_ENV__Reason->SOAP_ENV__Text);
        }
        return QStringLiteral("Fault code: '%1'; Fault message: '%2'").arg(code, message);
    }
    QString kind;
    if (isOneOf(status, {3, 4, 5, 6, 7, 9, 23, 24, 25, 26, 42, 43, 44, 45, 46, 48, 50, 51, 52, 53}))
        kind = QStringLiteral("XML Error");
    else if (status == SOAP_TCP_ERROR || status == SOAP_EOF)
        kind = QStringLiteral("TCP Error");
    else if (status == SOAP_SSL_ERROR)
        kind = QStringLiteral("SSL Error");
    else if (status == SOAP_ZLIB_ERROR)
        kind = QStringLiteral("ZLIB Error");
    else if (status == SOAP_HTTP_ERROR || status == SOAP_NO_DATA || (status >= 15 && status <= 19) ||
             (status >= 100 && status <= 599))
        kind = QStringLiteral("HTTP Error");
    else
        kind = QStringLiteral("Unknown Error");
    return QStringLiteral("Soap returned status '%1'; %2").arg(status).arg(kind);
}

QString SoapSession::webServiceErrorName(int resultCode)
{
    // The service's model names the codes up to NO_EXPORTER_OUTPUT; the OAuth codes have no name.
    if (resultCode < 0 || resultCode > 14)
        return {};
    return QString::fromStdString(Soap::resultCodeSymbol(resultCode));
}

// Takes what stands between the first and second colon of the first matching line, or up to the
// line's end without a second one. "Log Message from Handler: Access  denied : 5" gives ":Access
// denied", as simplified() trims the text and joins runs of spaces.
QString SoapSession::soapFaultDetail(const std::string* resultLog)
{
    if (!resultLog)
        return {};
    // Searched in place: the log may be as long as the answer.
    constexpr std::string_view marker = "Log Message from Handler";
    const std::string_view log(*resultLog);
    size_t start = 0;
    // `<=` lets an empty log or the empty rest after a final line break pass as one empty line;
    // `start` then moves past the size and the loop ends.
    while (start <= log.size())
    {
        size_t end = log.find('\n', start);
        if (end == std::string_view::npos)
            end = log.size();
        const std::string_view line = log.substr(start, end - start);
        start = end + 1;
        if (line.find(marker) == std::string_view::npos)
            continue;
        // Colons are counted from the start of the line, not from the marker. A marked line
        // without a colon is skipped and the search goes on.
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const size_t next = line.find(':', colon + 1);
        const std::string_view part = line.substr(
            colon + 1, next == std::string_view::npos ? std::string_view::npos : next - colon - 1);
        return QLatin1Char(':') + boundedText(part).simplified();
    }
    return {};
}

} // namespace Zor::Vyr
