/*
 * Turns the answers of a ServiceClient into the state, error code and text that the window reads.
 * open takes a snapshot of the state; start and stop go through control, which renews the error
 * but leaves that snapshot alone, so a new state needs another open.
 */
#include "ServiceHandle.h"

namespace Zor::Vyr
{

bool ServiceHandle::open(const QString& In_ServiceName)
{
    // Clears the last state and error, so a failed open leaves nothing of an earlier one behind.
    close();
    m_serviceName = In_ServiceName;
    const ServiceClient::Status status = client().status();
    switch (status.query)
    {
    case ServiceClient::Status::Query::Ok:
        m_opened = true;
        // The numbers of the client's enum are passed on as they are, so state() depends on their
        // values.
        m_state = static_cast<int>(status.state);
        return true;
    case ServiceClient::Status::Query::NotInstalled:
        m_errorCode = s_nServiceDoesNotExist;
        break;
    case ServiceClient::Status::Query::Unreachable:
    case ServiceClient::Status::Query::Failed:
        m_errorCode = s_nFailed;
        break;
    }
    m_errorText = status.error;
    return false;
}

int ServiceHandle::state() const
{
    return m_opened ? m_state : -1;
}

bool ServiceHandle::start()
{
    return control(ServiceClient::Action::Start);
}

bool ServiceHandle::stop()
{
    return control(ServiceClient::Action::Stop);
}

bool ServiceHandle::control(ServiceClient::Action In_Action)
{
    m_errorText.clear();
    m_errorCode = 0;
    const ServiceClient::ControlResult result = client().control(In_Action);
    if (result.ok)
        return true;
    // Lack of rights gets its own code, 5, since that request could succeed when run elevated.
    m_errorCode = result.accessDenied ? s_nAccessDenied : s_nFailed;
    m_errorText = result.error;
    return false;
}

// Made anew for each request, so a cancel flag set later counts from the next request on.
ServiceClient ServiceHandle::client() const
{
    ServiceClient client(m_serviceName);
    client.setCancelFlag(m_cancel);
    return client;
}

void ServiceHandle::close()
{
    m_opened = false;
    m_state = -1;
    m_errorText.clear();
    m_errorCode = 0;
}

QString ServiceHandle::unitName() const
{
    return ServiceClient(m_serviceName).unitName();
}

QString ServiceHandle::controlProgram()
{
    return ServiceClient::systemctlProgram();
}

QStringList ServiceHandle::controlArguments(ServiceClient::Action In_Action) const
{
    return ServiceClient(m_serviceName).controlArguments(In_Action);
}

} // namespace Zor::Vyr
