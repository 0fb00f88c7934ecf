/*
 * Queries, starts and stops one systemd unit through systemctl, returning results as values
 * instead of logging them. Both status() and control() use the unit name derived from the service
 * name, the same time limit and the same m_cancel object. control() merely requests the change;
 * status() shows whether it has happened.
 */
#include <Zor/Vyr/ServiceClient.h>

#include <Zor/Vyr/ServiceControl.h>

#include "Systemctl.h"
#include "SystemdUnit.h"

#include <QFileInfo>

namespace Zor::Vyr
{

// A limit of zero or below is raised to 1.
ServiceClient::ServiceClient(const QString& In_ServiceName, int In_nTimeout)
    : m_serviceName(In_ServiceName), m_nTimeout(qMax(1, In_nTimeout))
{
}

QString ServiceClient::unitName() const
{
    return SystemdUnit::unitName(m_serviceName);
}

ServiceClient::Status ServiceClient::status() const
{
    Status status;
    const QString unit = unitName();
    const Systemctl::UnitState state = Systemctl::show(unit, m_nTimeout, m_cancel.get());
    switch (state.query)
    {
    case Systemctl::UnitState::Query::Unreachable:
        status.query = Status::Query::Unreachable;
        status.error = state.error;
        return status;
    case Systemctl::UnitState::Query::Failed:
        status.query = Status::Query::Failed;
        status.error = state.error;
        return status;
    case Systemctl::UnitState::Query::Ok:
        break;
    }
    // systemctl answers successfully for an unknown unit and reports "not-found" as its load
    // state, so this is tested after the query itself has succeeded.
    if (state.loadState == QLatin1String("not-found"))
    {
        // systemctl's own words for a unit it does not know.
        status.query = Status::Query::NotInstalled;
        status.error = QStringLiteral("Unit %1 could not be found.").arg(unit);
        return status;
    }
    status.query = Status::Query::Ok;
    status.state = ServiceControl::stateOf(state.activeState);
    return status;
}

ServiceClient::ControlResult ServiceClient::control(Action In_Action) const
{
    ControlResult outcome;
    const Systemctl::Result result = Systemctl::run(controlArguments(In_Action), m_nTimeout, m_cancel.get());
    if (result.ok())
    {
        // Because of --no-block, ok means that the request was accepted, not that the unit has
        // reached its new state.
        outcome.ok = true;
        return outcome;
    }
    // The error output is judged only if systemctl started and was neither timed out nor
    // cancelled; otherwise the text says nothing reliable about access rights.
    outcome.accessDenied =
        result.started && !result.timedOut && !result.cancelled && isAccessDenied(result.errorOutput);
    outcome.error = result.errorText();
    return outcome;
}

QString ServiceClient::systemctlProgram()
{
    return QFileInfo(Systemctl::program()).absoluteFilePath();
}

QStringList ServiceClient::controlArguments(Action In_Action) const
{
    // The unit's ExecStart carries "-service"; --no-block leaves the start-up to the manager.
    return {In_Action == Action::Start ? QStringLiteral("start") : QStringLiteral("stop"),
            QStringLiteral("--no-block"), unitName()};
}

bool ServiceClient::isAccessDenied(const QByteArray& In_ErrorOutput)
{
    // The match depends on the English wording of systemctl's messages.
    return In_ErrorOutput.contains("Access denied") ||
           In_ErrorOutput.contains("Interactive authentication required");
}

} // namespace Zor::Vyr
