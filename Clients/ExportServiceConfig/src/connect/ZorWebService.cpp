/*
 * Makes the two web service calls, a login test and the fetch of a licence id, over one gSOAP
 * client context that the constructor sets up and the destructor frees. Proxy and cancel handle
 * are attached to that context before a call. Both calls start in prepareRequest, which checks the
 * target and sets the credentials or the token header, and then send to endpointUrl. A failed
 * login test is recorded in m_failure, from which failureText and causeText build the text for the
 * user; the licence fetch leaves that record as it found it. The context is shared state, so one
 * object serves one call at a time.
 */
#include "connect/ZorWebService.h"

#include "widgets/MessageTexts.h"

#include <Zor/String.h>
#include <Zor/Vyr/EmptyLogHeader.h>
#include <Zor/Vyr/LanguageTable.h>
#include <Zor/Vyr/LogMessage.h>
#include <Zor/Vyr/Soap/WebServiceBindings.h>

#include <Zor/Vyr/Soap/SoapReceiveWatch.h>

#include <QFileInfo>
#include <QScopeGuard>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <optional>

namespace Zor::Vyr
{

namespace
{

// An answer far beyond any real one fails the call instead of filling the memory.
constexpr size_t s_nMaxAnswerBytes = 16 * 1024 * 1024;

// The position is the result code, so the order must match the service's numbering: code 4 picks
// the invalid credentials text. A code beyond the end has no text, see resultCodeText.
const char* const s_resultCodeKeys[] = {
    "messageFRWConfigurationResultCodeOperationSuccessful",
    "messageFRWConfigurationResultCodeOperationUnsuccessful",
    "messageFRWConfigurationResultCodeBadInputData",
    "messageFRWConfigurationResultCodeLoginOk",
    "messageFRWConfigurationResultCodeLoginInvalidCredentials",
    "messageFRWConfigurationResultCodeLoginLicenseInvalid",
    "messageFRWConfigurationResultCodeLoginFailed",
    "messageFRWConfigurationResultCodeLoginAccountLocked",
    "messageFRWConfigurationResultCodePermissionNoSuperuser",
    "messageFRWConfigurationResultCodePermissionFunctionNotAllowed",
    "messageFRWConfigurationResultCodePermissionOk",
    "messageFRWConfigurationResultCodeMarshallError",
    "messageFRWConfigurationResultCodeMarshallOk",
    "messageFRWConfigurationResultCodeUnmarshallError",
    "messageFRWConfigurationResultCodeNoExporterOutput",
};

// Looks up the URI bound to the prefix "zor" in gSOAP's namespace table, which ends at an entry
// with a null id. For "testWebService" the result is that URI followed by
// "ZorWebService/testWebServiceRequest".
std::string soapAction(const char* operation)
{
    const char* uri = "";
    for (const Namespace* entry = namespaces; entry->id; ++entry)
        if (std::strcmp(entry->id, "zor") == 0)
            uri = entry->ns;
    // No separator is put between the URI and the service name, so the table's URI has to bring
    // its own.
    return std::string(uri) + "ZorWebService/" + operation + "Request";
}

} // namespace

// A TLS setup that fails does not throw: it is logged and kept in m_contextReady, which the caller
// has to look at before making a call, as runCall does.
ZorWebService::ZorWebService(const QString& username, const QString& password, const QString& server,
                             int port, const WebServiceOptions& options, QObject* parent)
    : QObject(parent), m_server(server), m_username(username), m_password(password), m_port(port),
      m_soap(Soap::newClientContext())
{
    // Tells a silent server from one that closed the connection.
    watchReceives(m_soap);
    // Every wait has a limit: a silent server ends the call, whichever thread makes it.
    m_soap->connect_timeout = std::max(1, options.connectTimeout);
    // In gSOAP 0 means no timeout and a negative value counts microseconds, so an option of 0 or
    // -5 becomes one second.
    m_soap->send_timeout = std::max(1, options.sendTimeout);
    m_soap->recv_timeout = std::max(1, options.receiveTimeout);
    m_soap->recv_maxlength = s_nMaxAnswerBytes;
    Soap::preventSigPipe(m_soap);
    // A copy, because the options are const and the authority file may have to be dropped below.
    Soap::TlsOptions tls = options.tls;
    if (!tls.caFile.empty() && !QFileInfo(QString::fromStdString(tls.caFile)).isReadable())
    {
        // As the OAuth client does: a file that cannot be used leaves the system's authorities.
        LogMessage(logObject(), emptyHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
            << "The certificate authority file " << QString::fromStdString(tls.caFile)
            << " cannot be read; only the system's certificate authorities are trusted";
        tls.caFile.clear();
    }
    m_contextReady = Soap::setupTlsClient(m_soap, tls, logObject(), emptyHeader()) == SOAP_OK;
    if (!m_contextReady)
        LogMessage(logObject(), emptyHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
            << "The TLS client could not be set up (SOAP status " << QString::number(m_soap->error) << ")";
}

ZorWebService::~ZorWebService()
{
    // The order matters: first the managed C++ objects, then the context's other memory (the
    // soap_strdup copies), and last the context that owns both.
    soap_destroy(m_soap);
    soap_end(m_soap);
    soap_free(m_soap);
}

Zor::LogObject* ZorWebService::logObject()
{
    if (m_logger.isNull())
        m_logger = Zor::IRefObject<Zor::LogObject>(Zor::LogObject::getLogObject(Zor::String("WebService")));
    return m_logger.ptr();
}

// Without a host or with a port of 0 or less nothing changes, so callers can pass empty proxy
// fields as they are. Has to run before the call that is to use the proxy.
void ZorWebService::setProxy(const QString& host, int port, const QString& user, const QString& password)
{
    if (host.isEmpty() || port <= 0)
        return;
    // Kept besides the context's copy because callFailed names the proxy as the peer when a host
    // is set here.
    m_proxyHost = host;
    m_proxyPort = port;
    // gSOAP stores only the pointer, and the QByteArray is gone at the end of the statement; the
    // copy lives as long as the context's memory.
    m_soap->proxy_host = soap_strdup(m_soap, host.toUtf8().constData());
    m_soap->proxy_port = port;
    // A user without a password, or the reverse, counts as no proxy login.
    if (!user.isEmpty() && !password.isEmpty())
    {
        m_soap->proxy_userid = soap_strdup(m_soap, user.toUtf8().constData());
        m_soap->proxy_passwd = soap_strdup(m_soap, password.toUtf8().constData());
    }
}

QString ZorWebService::endpointUrl() const
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    // Decoded mode takes the text literally, so a percent sign in it is not read as an escape.
    url.setHost(m_server, QUrl::DecodedMode);
    url.setPort(m_port);
    url.setPath(QString::fromLatin1(Soap::EndpointPath));
    return url.toString();
}

// Code 4 gives "4; " and its text; a code outside the table, such as 15 or the -1 of an answer
// without a code, gives just the number and "; ".
QString ZorWebService::resultCodeText(int code)
{
    QString text = QString::number(code) + QStringLiteral("; ");
    if (code >= 0 && code < static_cast<int>(std::size(s_resultCodeKeys)))
        text += labelText(QLatin1String(s_resultCodeKeys[code]));
    return text;
}

void ZorWebService::setCancel(const std::shared_ptr<Soap::CallCancel>& cancel)
{
    Soap::attachCallCancel(m_soap, cancel);
}

// Checks the raw field texts and returns the message for the first bad one, in the order server,
// port, proxy port, proxy server; empty means all can be used. prepareRequest checks server and
// port again, since a call can be made without coming through here.
QString ZorWebService::inputError(const QString& server, const QString& port, const QString& proxyServer,
                                  const QString& proxyPort)
{
    const auto invalid = [](const char* messageKey, const char* fieldKey)
    { return withArgument(labelText(QLatin1String(messageKey)), labelText(QLatin1String(fieldKey))); };
    const auto validPort = [](const QString& text)
    {
        // toInt clears the flag for an empty text or one like "80a"; "0" and "65536" are numbers
        // but fail the range.
        bool isNumber = false;
        const int value = text.toInt(&isNumber);
        return isNumber && value >= 1 && value <= 65535;
    };
    if (!Soap::isValidHost(server.toStdString()))
        return invalid("messageFRWConfigurationInvalidServer", "labelFRWConfigurationServer");
    if (!validPort(port))
        return invalid("messageFRWConfigurationInvalidPort", "labelFRWConfigurationPort");
    // As before: a proxy needs a host and a port; one of them alone means no proxy.
    if (!proxyServer.isEmpty() && !proxyPort.isEmpty())
    {
        if (!validPort(proxyPort))
            return invalid("messageFRWConfigurationInvalidPort", "labelFRWConfigurationProxyPort");
        if (!Soap::isValidHost(proxyServer.toStdString()))
            return invalid("messageFRWConfigurationInvalidServer", "labelFRWConfigurationProxyServer");
    }
    return {};
}

QString ZorWebService::failureText(const WebServiceFailure& failure)
{
    if (!failure.invalidFieldKey.isEmpty())
        return withArgument(labelText(failure.invalidPort
                                          ? QStringLiteral("messageFRWConfigurationInvalidPort")
                                          : QStringLiteral("messageFRWConfigurationInvalidServer")),
                            labelText(failure.invalidFieldKey));
    // Must come before the status check: callFailed sets the status to 0 whenever there is a
    // result code.
    if (failure.resultCode)
        return resultCodeText(*failure.resultCode);
    // No field, no code and no status: nothing has failed, so there is no text.
    if (failure.status == 0)
        return {};
    const Soap::FailureCause& cause = failure.cause;
    // A language text without a third placeholder could not name the endpoint; such a failure then
    // falls through to causeText, which words it by its HTTP status.
    const QString notUnderstood = labelText(QStringLiteral("messageFRWConfigurationCauseNotUnderstood"));
    if (cause.kind == Soap::FailureCause::Kind::NotUnderstood && notUnderstood.contains(QLatin1String("%3")))
    {
        // gSOAP's number ("200", "3") would only puzzle: the server answered, but not as the web
        // service does.
        const QString type = cause.contentType.empty() ? QStringLiteral("no Content-Type")
                                                       : QString::fromStdString(cause.contentType);
        // The three values go in with one arg call, so a "%1" inside the server's Content-Type is
        // not replaced in turn.
        return notUnderstood.arg(QString::number(cause.httpStatus), type, failure.endpoint);
    }
    // The web server's own answer, also through a proxy (which only passed it on); gSOAP's "30"
    // would only puzzle here too.
    if (cause.kind == Soap::FailureCause::Kind::NotTls)
        return causeText(cause, QUrl(failure.endpoint).authority(), false);
    const QString text = causeText(cause, failure.peer, failure.viaProxy);
    // A cause without words, such as a cancelled call, leaves the bare status number.
    return QString::number(failure.status) + (text.isEmpty() ? QString() : QStringLiteral("; ") + text);
}

QString causeText(const Soap::FailureCause& cause, const QString& peer, bool viaProxy)
{
    using Kind = Soap::FailureCause::Kind;
    // Behind a proxy the peer is the proxy, and the label says so, lest its address be taken for
    // the web server's.
    const QString who =
        viaProxy ? labelText(QStringLiteral("labelFRWConfigurationProxyServer")) + QLatin1Char(' ') + peer
                 : peer;
    const QString detail = QString::fromStdString(cause.detail);
    const auto text = [](const char* key) { return labelText(QLatin1String(key)); };
    switch (cause.kind)
    {
    case Kind::None:
    case Kind::Cancelled:
        return {};
    case Kind::CertificateUntrusted:
        return withArgument(text("messageFRWConfigurationCauseCertificate"), detail);
    case Kind::Tls:
        return withArgument(text("messageFRWConfigurationCauseTls"), detail);
    case Kind::NotTls:
        return withArgument(text("messageFRWConfigurationCauseNotTls"), who);
    case Kind::Refused:
        return withArgument(text("messageFRWConfigurationCauseRefused"), who);
    case Kind::HostNotFound:
        return withArgument(text("messageFRWConfigurationCauseHostNotFound"), who);
    case Kind::NoAnswer:
        return withArgument(text("messageFRWConfigurationCauseNoAnswer"), who).arg(cause.seconds);
    case Kind::Closed:
        return withArgument(text("messageFRWConfigurationCauseClosed"), who);
    case Kind::NotUnderstood:
    case Kind::HttpStatus:
        // A 401 or 407 from the proxy itself concerns the proxy login; a 401 from the web server
        // gets the plain status text below.
        if (cause.fromProxy && (cause.httpStatus == 407 || cause.httpStatus == 401))
            return withArgument(text("messageFRWConfigurationCauseProxyLogin"), who).arg(cause.httpStatus);
        return withArgument(text("messageFRWConfigurationCauseHttpStatus"),
                            QString::number(cause.httpStatus));
    case Kind::Fault:
        return withArgument(text("messageFRWConfigurationCauseLoginRefused"), detail);
    case Kind::Other:
        return detail;
    }
    // Reached only by a value outside the enumeration, as each case returns.
    return detail;
}

// On true both pointers refer to strings owned by the context, not to be deleted by the caller,
// and the headers are set. On false nothing may be sent, and m_failure holds the reason.
bool ZorWebService::prepareRequest(std::string*& username, std::string*& password)
{
    m_failure = WebServiceFailure();
    // An endpoint without a host would send the request to standard output: never sent.
    if (!Soap::isValidHost(m_server.toStdString()) || m_port < 1 || m_port > 65535)
    {
        // When both are bad the server is reported, not the port.
        const bool badServer = !Soap::isValidHost(m_server.toStdString());
        m_failure.invalidFieldKey = badServer ? QStringLiteral("labelFRWConfigurationServer")
                                              : QStringLiteral("labelFRWConfigurationPort");
        m_failure.invalidPort = !badServer;
        LogMessage(logObject(), emptyHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
            << "Nothing was sent: the " << (badServer ? "server" : "port") << " is not valid";
        return false;
    }
    Soap::resetCertificateCheck();
    resetReceiveRecord(m_soap);
    // With a token these strings stay empty; the call still gets valid pointers.
    username = soap_new_std__string(m_soap);
    password = soap_new_std__string(m_soap);
    std::optional<std::string> headers;
    if (m_bearerToken.isEmpty())
    {
        *username = m_username.toLocal8Bit().toStdString();
        *password = m_password.toLocal8Bit().toStdString();
        headers = Soap::extraHttpHeaders(std::nullopt);
    }
    else
    {
        const QByteArray token = m_bearerToken.toLocal8Bit();
        headers =
            Soap::extraHttpHeaders(std::string_view(token.constData(), static_cast<size_t>(token.size())));
    }
    if (!headers)
    {
        // A token that could end the header line is never sent.
        Soap::refuseRequest(m_soap, "the access token is not a valid bearer token");
        m_failure.status = m_soap->error;
        m_failure.cause.kind = Soap::FailureCause::Kind::Other;
        m_failure.cause.detail = "the access token is not a valid bearer token";
        LogMessage(logObject(), emptyHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
            << "The access token is not a valid bearer token; nothing was sent";
        return false;
    }
    // A member, because gSOAP keeps the pointer set below and reads it while sending; a local
    // string would be gone by then.
    m_headers = *headers;
    m_soap->http_extra_header = m_headers.c_str();
    return true;
}

bool ZorWebService::testWebService()
{
    std::string* username = nullptr;
    std::string* password = nullptr;
    if (!prepareRequest(username, password))
        return false;
    const std::string endpoint = endpointUrl().toLocal8Bit().toStdString();
    LogMessage(logObject(), emptyHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
        << "Testing the web service at " << endpointUrl()
        << (m_bearerToken.isEmpty() ? " with user name and password" : " with an access token");
    zor__testWebServiceResponse response;
    const int status = soap_call_zor__testWebService(
        m_soap, endpoint.c_str(), soapAction("testWebService").c_str(), username, password, response);
    const zor__testWebServiceResult* result = response.return_;
    const bool hasCode = result && result->resultCode;
    const int code = hasCode ? static_cast<int>(*result->resultCode) : -1;
    // An answer that arrives is not yet a success: either of these two codes must be in it.
    if (status == SOAP_OK && (code == static_cast<int>(zor__webServiceResultCode::LOGIN_USCOREOK) ||
                              code == static_cast<int>(zor__webServiceResultCode::PERMISSION_USCOREOK)))
    {
        LogMessage(logObject(), emptyHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
            << "The web service accepted the login";
        return true;
    }
    // A code, or an answer without one (then -1), is reported as the service's result; only a call
    // that brought neither gets a transport cause.
    callFailed(status, status == SOAP_OK || hasCode ? std::optional<int>(code) : std::nullopt);
    if (m_failure.cause.kind != Soap::FailureCause::Kind::Cancelled)
        LogMessage(logObject(), emptyHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
            << "The web service test failed: " << QString::number(status) << " "
            << QString::fromStdString(m_failure.cause.detail);
    return false;
}

void ZorWebService::callFailed(int status, std::optional<int> resultCode)
{
    // Either the result code or the status is kept, never both, which failureText relies on.
    m_failure.status = resultCode ? 0 : status;
    m_failure.resultCode = resultCode;
    if (!resultCode)
        m_failure.cause = Soap::failureCause(m_soap, status);
    m_failure.viaProxy = !m_proxyHost.isEmpty();
    m_failure.peer = m_failure.viaProxy ? QStringLiteral("%1:%2").arg(m_proxyHost).arg(m_proxyPort)
                                        : QStringLiteral("%1:%2").arg(m_server).arg(m_port);
    m_failure.endpoint = endpointUrl();
}

bool ZorWebService::getUserConfiguration(QString& licenseId)
{
    // Its failures are not the login test's: the last error stays as it was.
    const WebServiceFailure before = m_failure;
    // prepareRequest clears m_failure even when it succeeds, so the old value is put back on every
    // way out. The reason for a failure here is therefore found in the log alone.
    const auto keepFailure = qScopeGuard([this, &before] { m_failure = before; });
    std::string* username = nullptr;
    std::string* password = nullptr;
    if (!prepareRequest(username, password))
        return false;
    const std::string endpoint = endpointUrl().toLocal8Bit().toStdString();
    zor__getUserConfigurationResponse response;
    const int status = soap_call_zor__getUserConfiguration(
        m_soap, endpoint.c_str(), soapAction("getUserConfiguration").c_str(), username, password, response);
    const zor__userConfigurationResult* result = response.return_;
    // The pointers are tested before the code is read, as an answer may lack either part.
    if (status != SOAP_OK || !result || !result->resultCode ||
        *result->resultCode != zor__webServiceResultCode::OPERATION_USCORESUCCESSFUL)
    {
        LogMessage(logObject(), emptyHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
            << "The user configuration could not be fetched (SOAP status " << QString::number(status) << ")";
        return false;
    }
    const zor__configurationResult* configuration = result->userConfiguration;
    // An answer without a licence id leaves it as it was: there is nothing to put in its place.
    if (!configuration || !configuration->licenseId)
        return false;
    licenseId = QString::fromUtf8(configuration->licenseId->c_str());
    return true;
}

} // namespace Zor::Vyr
