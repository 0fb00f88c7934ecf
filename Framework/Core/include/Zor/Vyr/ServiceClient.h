#pragma once

#include <Zor/Vyr/CoreExport.h>

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

namespace Zor::Vyr
{

// Queries, starts and stops another program's installed service by its service name, from
// outside that program (the configuration program controls the export service with it).
// Every systemctl run is limited; start and stop do not wait for the service to get there.
class ZOR_CORE_EXPORT ServiceClient
{
public:
    // Time limit of one systemctl run, in milliseconds.
    static constexpr int s_nDefaultTimeout = 10000;

    // What a state query gave.
    struct Status
    {
        enum class Query
        {
            Ok,           // state holds the service's state
            NotInstalled, // the service manager does not know the unit
            Unreachable,  // the service manager cannot be reached
            Failed        // systemctl failed otherwise
        };
        Query query = Query::Failed;
        // ServiceControl::State (1 to 4), SERVICE_UNKNOWN for a state without a number.
        uint32_t state = 0;
        // Why the query failed; empty when it did not.
        QString error;
        // True when the state was read.
        bool ok() const { return query == Query::Ok; }
    };

    // What a start or stop request gave.
    struct ControlResult
    {
        bool ok = false;
        // The service manager refused for lack of rights (an administrator may do it).
        bool accessDenied = false;
        // systemctl's message when it failed.
        QString error;
    };

    // The two requests.
    enum class Action
    {
        Start,
        Stop
    };

    // A client of the service registered under In_ServiceName ("Zor Ferrow").
    explicit ServiceClient(const QString& In_ServiceName, int In_nTimeout = s_nDefaultTimeout);

    // The service name it was made with.
    const QString& serviceName() const { return m_serviceName; }
    // A flag that another thread sets to end the client's systemctl run at once (the request
    // then fails as cancelled).
    void setCancelFlag(std::shared_ptr<const std::atomic_bool> In_Cancel) { m_cancel = std::move(In_Cancel); }
    // The unit the framework installs for that name ("Zor-Ferrow.service").
    QString unitName() const;
    // The service's current state.
    Status status() const;
    // Asks the service manager to start or stop the service, without waiting for it.
    ControlResult control(Action In_Action) const;

    // The absolute path of the systemctl program, for a caller that runs a request elevated.
    static QString systemctlProgram();
    // The arguments after systemctl of a request ("start", "--no-block", unit).
    QStringList controlArguments(Action In_Action) const;
    // True when systemctl's standard error says the caller lacks the rights.
    static bool isAccessDenied(const QByteArray& In_ErrorOutput);

private:
    QString m_serviceName;
    int m_nTimeout;
    std::shared_ptr<const std::atomic_bool> m_cancel;
};

} // namespace Zor::Vyr
