#pragma once

#include <Zor/IRefObject.h>
#include <Zor/LogObject.h>
#include <Zor/Vyr/Soap/SoapTransport.h>

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <string>

struct soap;

namespace Zor::Vyr
{

// How the configuration program reaches the web service: the server checks and the time-outs.
struct WebServiceOptions
{
    // Connection/TlsCaFile and Connection/InsecureSkipTlsVerification of the job configuration.
    Soap::TlsOptions tls;
    // Seconds; a value below 1 is taken as 1, so that no call waits for ever.
    int connectTimeout = 60;
    int sendTimeout = 10;
    int receiveTimeout = 10;
};

// Why the last call failed, kept as facts: the text is made where the language table is read (the
// GUI thread), whichever thread made the call.
struct WebServiceFailure
{
    // The label key of the field that holds no valid value; no call was made.
    QString invalidFieldKey;
    bool invalidPort = false;
    // gSOAP's status of the call, and the result code of an answer that had one (-1: none).
    int status = 0;
    std::optional<int> resultCode;
    Soap::FailureCause cause;
    // "<host>:<port>" of the peer the call connected to: the proxy's when one is used.
    QString peer;
    bool viaProxy = false;
    // The web service's address the call went to.
    QString endpoint;

    bool failed() const { return !invalidFieldKey.isEmpty() || status != 0 || resultCode.has_value(); }
};

// The cause of a failed connection in words; `peer` is "<host>:<port>" (the proxy's when
// `viaProxy`). Empty for no cause or a cancelled call.
QString causeText(const Soap::FailureCause& cause, const QString& peer, bool viaProxy);

// The configuration program's small, synchronous client of the recording system's web service:
// one SOAP context for one login test or one user-configuration request.
class ZorWebService : public QObject
{
    Q_OBJECT

public:
    ZorWebService(const QString& username, const QString& password, const QString& server, int port,
                  const WebServiceOptions& options = WebServiceOptions(), QObject* parent = nullptr);
    ~ZorWebService() override;

    // An HTTP proxy (only with a host and a port above 0); its login only with user and password.
    void setProxy(const QString& host, int port, const QString& user, const QString& password);
    // The login test: true for LOGIN_OK and PERMISSION_OK; otherwise lastError says why.
    bool testWebService();
    // The user's licence id; false (licenseId untouched) unless OPERATION_SUCCESSFUL.
    bool getUserConfiguration(QString& licenseId);

    // The text of the last failure: "<code>; <message>", the SOAP runtime's error number and its
    // cause in words, what is wrong with a field, that the answer was not the web service's (a web
    // page, a SOAP message of another service), or that the server answered without TLS. Empty
    // before a failure.
    QString lastError() const { return failureText(m_failure); }
    const WebServiceFailure& lastFailure() const { return m_failure; }
    static QString failureText(const WebServiceFailure& failure);
    // What is wrong with the address fields before any call: the text naming the field, empty
    // when server, port and proxy can be used. The proxy is used only with a host and a port.
    static QString inputError(const QString& server, const QString& port, const QString& proxyServer,
                              const QString& proxyPort);
    // Lets another thread end the call in work (before the first call).
    void setCancel(const std::shared_ptr<Soap::CallCancel>& cancel);
    // A bearer token sent in place of user name and password.
    void setBearerToken(const QString& token) { m_bearerToken = token; }
    const QString& bearerToken() const { return m_bearerToken; }
    // True when the TLS client side of the context could be set up.
    bool isContextReady() const { return m_contextReady; }
    // "https://<server>:<port>/ZorWebService/ZorWebServiceService".
    QString endpointUrl() const;
    // "<code>; <text of the code's message>"; a code without a message gives "<code>; ".
    static QString resultCodeText(int code);

private:
    // Checks the address, fills the login elements and the header lines; false (failure set) when
    // the request must not go.
    bool prepareRequest(std::string*& username, std::string*& password);
    // Records the failure of a call that ended with `status`.
    void callFailed(int status, std::optional<int> resultCode);
    Zor::LogObject* logObject();

    QString m_server;
    QString m_username;
    QString m_password;
    int m_port = 0;
    QString m_proxyHost;
    int m_proxyPort = 0;
    WebServiceFailure m_failure;
    QString m_bearerToken;
    struct soap* m_soap = nullptr;
    bool m_contextReady = false;
    std::string m_headers;
    Zor::IRefObject<Zor::LogObject> m_logger;
};

} // namespace Zor::Vyr
