#include "service/ServicePanel.h"

#include "ServiceHandle.h"
#include "widgets/MessageBox.h"

#include <Zor/Vyr/LanguageTable.h>
#include <Zor/Vyr/ServiceControl.h>

#include <QLabel>

namespace Zor::Vyr
{

const char* const ServicePanel::s_pServiceName = "Zor Ferrow";

namespace
{

// The label key of a state; null for the states that leave the label as it is.
const char* stateKey(int state)
{
    switch (state)
    {
    case ServiceControl::SERVICE_STOPPED:
        return "labelFRWConfigurationServiceStatusStopped";
    case ServiceControl::SERVICE_START_PENDING:
        return "labelFRWConfigurationServiceStatusStarting";
    case ServiceControl::SERVICE_STOP_PENDING:
        return "labelFRWConfigurationServiceStatusStopping";
    case ServiceControl::SERVICE_RUNNING:
        return "labelFRWConfigurationServiceStatusStarted";
    default:
        return nullptr;
    }
}

bool runningOrStarting(int state)
{
    return state == ServiceControl::SERVICE_RUNNING || state == ServiceControl::SERVICE_START_PENDING;
}

} // namespace

ServicePanel::ServicePanel(QLabel* In_pStatusLabel, QWidget* In_pWindow)
    : QObject(In_pWindow), m_statusLabel(In_pStatusLabel), m_window(In_pWindow)
{
    connect(&m_elevated, &ElevatedServiceAction::finished, this, &ServicePanel::onElevatedFinished);
}

void ServicePanel::showStatusText(const QString& text, const char* stateKey)
{
    m_shownText = text;
    m_shownStateKey = stateKey;
    if (!m_statusLabel)
        return;
    const QString shown = labelText(QStringLiteral("labelFRWConfigurationServiceStatus"))
                              .arg(stateKey ? labelText(QLatin1String(stateKey)) : text);
    m_statusLabel->setText(shown);
    // A long message wraps in the label; the whole of it is also at hand here.
    m_statusLabel->setToolTip(shown);
}

void ServicePanel::translate()
{
    if (m_shownStateKey || !m_shownText.isEmpty())
        showStatusText(m_shownText, m_shownStateKey);
}

void ServicePanel::onStatusService()
{
    ServiceHandle handle;
    if (handle.open(QString::fromLatin1(s_pServiceName)))
    {
        if (const char* key = stateKey(handle.state()))
            showStatusText(QString(), key);
    }
    handle.close();
}

void ServicePanel::onStartService()
{
    m_action = ServiceClient::Action::Start;
    ServiceHandle handle;
    if (!handle.open(QString::fromLatin1(s_pServiceName)))
    {
        restartElevated(handle.errorCode(), handle.errorText());
    }
    else if (runningOrStarting(handle.state()))
    {
        onStatusService();
    }
    else if (!handle.start())
    {
        restartElevated(handle.errorCode(), handle.errorText());
    }
    else
    {
        onStatusService();
    }
    handle.close();
}

void ServicePanel::onStopService()
{
    m_action = ServiceClient::Action::Stop;
    ServiceHandle handle;
    if (!handle.open(QString::fromLatin1(s_pServiceName)))
    {
        restartElevated(handle.errorCode(), handle.errorText());
    }
    else if (!runningOrStarting(handle.state()))
    {
        onStatusService();
    }
    else if (!handle.stop())
    {
        restartElevated(handle.errorCode(), handle.errorText());
    }
    else
    {
        onStatusService();
    }
    handle.close();
}

void ServicePanel::restartElevated(int code, const QString& text)
{
    showStatusText(text);
    if (code != ServiceHandle::s_nAccessDenied || m_elevated.running())
        return;
    const MessageBox::Button answer =
        MessageBox::question(m_window, labelText(QStringLiteral("labelFRWConfigurationApplicationName")),
                             labelText(QStringLiteral("messageFRWConfigurationAdministratorPermission"))
                                 .arg(QStringLiteral("\n\n")));
    if (answer != QMessageBox::Yes)
        return;
    // Only this one request runs as an administrator; the program keeps running as it is.
    m_elevated.run(ServiceHandle::controlProgram(),
                   ServiceClient(QString::fromLatin1(s_pServiceName)).controlArguments(m_action));
}

void ServicePanel::onElevatedFinished(const ElevatedServiceAction::Outcome& outcome)
{
    if (outcome.ok)
    {
        onStatusService();
        return;
    }
    if (outcome.notElevated)
    {
        MessageBox::warning(m_window, labelText(QStringLiteral("labelFRWConfigurationApplicationName")),
                            labelText(QStringLiteral("messageFRWConfigurationAdministratorPermissionFailed"))
                                .arg(QStringLiteral("\n\n"), outcome.message));
        return;
    }
    // systemctl itself failed as an administrator: its message goes to the label.
    showStatusText(outcome.message);
}

} // namespace Zor::Vyr
