#pragma once

#include <Zor/IRefObject.h>
#include <Zor/LogObject.h>
#include <Zor/Vyr/Soap/SoapTransport.h>

#include <QObject>
#include <QString>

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

    // The text of the last failure: "<code>; <message>" or the SOAP runtime's error number.
    const QString& lastError() const { return m_lastError; }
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
    // Fills the login elements and the header lines; false (error set) when the request must not go.
    bool prepareRequest(std::string*& username, std::string*& password);
    Zor::LogObject* logObject();

    QString m_server;
    QString m_username;
    QString m_password;
    int m_port = 0;
    QString m_lastError;
    QString m_bearerToken;
    struct soap* m_soap = nullptr;
    bool m_contextReady = false;
    std::string m_headers;
    Zor::IRefObject<Zor::LogObject> m_logger;
};

} // namespace Zor::Vyr
