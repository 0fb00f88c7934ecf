#pragma once

#include "connect/ZorWebService.h"

#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QString>

#include <functional>
#include <memory>

namespace Zor::Vyr
{

// One call of the web service as the fields give it, made on the GUI thread.
struct WebServiceRequest
{
    enum class Operation
    {
        Test,
        UserConfiguration
    };
    Operation operation = Operation::Test;
    QString username;
    QString password;
    QString server;
    int port = 0;
    WebServiceOptions options;
    QString proxyHost;
    int proxyPort = 0;
    QString proxyUser;
    QString proxyPassword;
    // With a token the request carries it instead of user name and password.
    QString bearerToken;
};

struct WebServiceResult
{
    bool succeeded = false;
    // False when the TLS client could not be set up: no call was made.
    bool contextReady = false;
    WebServiceFailure failure;
    // The user's licence id (UserConfiguration only).
    QString licenseId;

    // What the failure box shows after "The connection failed:".
    QString errorText() const { return ZorWebService::failureText(failure); }
};

// Runs one web-service call on a thread of its own, so that the window keeps working while a
// server takes its time: `finished` comes on the owner's thread, as the result of a blocking call
// would. The thread keeps its own copies of everything it uses; a call abandoned (cancelled or its
// owner deleted) ends at once when it has a connection, else at its connect timeout, and reports
// nothing.
class WebServiceCall : public QObject
{
    Q_OBJECT

public:
    explicit WebServiceCall(const WebServiceRequest& request, QObject* parent = nullptr);
    // Cancels a call still running.
    ~WebServiceCall() override;

    void start();
    // Ends the wait: the connection is shut down and `finished` never comes.
    void cancel();
    bool isRunning() const { return m_running; }

signals:
    void finished(const Zor::Vyr::WebServiceResult& result);

private:
    struct State;
    void deliver(const WebServiceResult& result);

    WebServiceRequest m_request;
    std::shared_ptr<State> m_state;
    bool m_running = false;
};

// The window's sign that a connection test is waiting for its server, with Cancel: modal to its
// parent window only, so that the windows keep painting.
class ConnectionWait : public QProgressDialog
{
    Q_OBJECT

public:
    // `what`: the server the test waits for ("<host>:<port>").
    ConnectionWait(QWidget* parent, const QString& what);
};

// Shows a wait over `owner` in `wait`, ending the one it held; Cancel, Escape and the close button
// run `cancelled`, then end the wait. `wait` must be a member of `owner`.
void openConnectionWait(QPointer<ConnectionWait>& wait, QWidget* owner, const QString& what,
                        std::function<void()> cancelled);
// Ends the wait, if any: it no longer reaches `owner` and is deleted later; `wait` becomes null.
void endConnectionWait(QPointer<ConnectionWait>& wait, QObject* owner);

// True while a wait is shown anywhere in the program.
bool isWaitShown();
// Cancels every wait shown over `window` or over a dialog it owns, as Cancel does (each ends its
// work); null: every wait of the program.
void cancelEveryWait(QWidget* window);
// Rejects every modal dialog open over `window` (null: over any window), the topmost first, so
// that each one's exec returns.
void rejectModalDialogs(QWidget* window);

} // namespace Zor::Vyr
