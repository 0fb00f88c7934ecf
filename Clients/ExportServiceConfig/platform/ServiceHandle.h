#pragma once

#include <Zor/Vyr/ServiceClient.h>

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <utility>

namespace Zor::Vyr
{

// One open service of the service manager (systemd): its state when opened, and start and
// stop requests that do not wait for the service. Error codes keep the service manager's
// meaning for the window: s_nAccessDenied when an administrator could do it.
class ServiceHandle
{
public:
    // The code of a refusal for lack of rights.
    static constexpr int s_nAccessDenied = 5;
    // The code of a service the service manager does not know.
    static constexpr int s_nServiceDoesNotExist = 1060;
    // The code of any other failure.
    static constexpr int s_nFailed = 1;

    // Opens the service registered under In_ServiceName and reads its state; false (with the
    // error) when the service manager cannot be asked or does not know the service.
    bool open(const QString& In_ServiceName);
    // True after a successful open.
    bool opened() const { return m_opened; }
    // The state read by open (1 stopped, 2 starting, 3 stopping, 4 running, 0 another), -1 when
    // not opened.
    int state() const;
    // Asks the service manager to start or stop the service; false with the error.
    bool start();
    bool stop();
    // Forgets the service and the error.
    void close();
    // A flag that another thread sets to end the request's systemctl run at once.
    void setCancelFlag(std::shared_ptr<const std::atomic_bool> In_Cancel) { m_cancel = std::move(In_Cancel); }

    // The last failure's message and code (empty and 0 after success).
    const QString& errorText() const { return m_errorText; }
    int errorCode() const { return m_errorCode; }
    // The unit of the service, and the program and arguments of a start or stop (for running
    // the request elevated).
    QString unitName() const;
    static QString controlProgram();
    QStringList controlArguments(ServiceClient::Action In_Action) const;

private:
    bool control(ServiceClient::Action In_Action);
    // A client of the service that ends when the cancel flag is set.
    ServiceClient client() const;

    bool m_opened = false;
    QString m_serviceName;
    int m_state = -1;
    QString m_errorText;
    int m_errorCode = 0;
    std::shared_ptr<const std::atomic_bool> m_cancel;
};

} // namespace Zor::Vyr
