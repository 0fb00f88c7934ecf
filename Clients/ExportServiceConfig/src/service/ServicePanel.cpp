#include "service/ServicePanel.h"

#include "ServiceHandle.h"
#include "connect/BackgroundWork.h"
#include "connect/WebServiceCall.h"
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
    m_waitDelay.setSingleShot(true);
    m_waitDelay.setInterval(s_nWaitShownAfterMs);
    connect(&m_waitDelay, &QTimer::timeout, this, &ServicePanel::showWait);
}

ServicePanel::~ServicePanel()
{
    abandonRequest();
    endWait();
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

bool ServicePanel::busy() const
{
    return m_request && m_request->isRunning();
}

ServicePanel::Outcome ServicePanel::runRequest(ServiceClient::Action In_Action, bool In_bControl,
                                               const std::shared_ptr<std::atomic_bool>& In_Abandoned)
{
    Outcome outcome;
    const QString name = QString::fromLatin1(s_pServiceName);
    ServiceHandle handle;
    // A request abandoned ends its systemctl run at once.
    handle.setCancelFlag(In_Abandoned);
    if (!handle.open(name))
    {
        outcome.controlFailed = In_bControl;
        outcome.errorCode = handle.errorCode();
        outcome.errorText = handle.errorText();
        return outcome;
    }
    if (In_bControl)
    {
        // A running or starting service is not started again; only such a one is stopped.
        const bool start = In_Action == ServiceClient::Action::Start;
        if (runningOrStarting(handle.state()) != start && !*In_Abandoned)
        {
            if (!(start ? handle.start() : handle.stop()))
            {
                outcome.controlFailed = true;
                outcome.errorCode = handle.errorCode();
                outcome.errorText = handle.errorText();
                return outcome;
            }
            // The state the request led to.
            if (!handle.open(name))
            {
                outcome.errorText = handle.errorText();
                return outcome;
            }
        }
    }
    outcome.state = handle.state();
    return outcome;
}

void ServicePanel::startRequest(bool In_bControl)
{
    if (busy())
    {
        // The request running shows the state when it ends; a start or stop goes before a state
        // query, never beside another start or stop.
        if (!In_bControl || m_requestControls)
            return;
        abandonRequest();
    }
    m_requestControls = In_bControl;
    m_requestAbandoned = std::make_shared<std::atomic_bool>(false);
    const ServiceClient::Action action = m_action;
    m_request = BackgroundWork::start<Outcome>(
        this,
        [action, In_bControl, abandoned = m_requestAbandoned]
        { return runRequest(action, In_bControl, abandoned); },
        [this](const Outcome& outcome) { onRequestFinished(outcome); },
        [abandoned = m_requestAbandoned] { *abandoned = true; });
    m_waitDelay.start();
}

void ServicePanel::onRequestFinished(const Outcome& In_Outcome)
{
    endWait();
    if (m_request)
        m_request->deleteLater();
    m_request = nullptr;
    if (In_Outcome.controlFailed)
        restartElevated(In_Outcome.errorCode, In_Outcome.errorText);
    else if (In_Outcome.state >= 0)
    {
        if (const char* key = stateKey(In_Outcome.state))
            showStatusText(QString(), key);
    }
    else
    {
        // systemd cannot be reached or does not know the service: the label says so rather than
        // showing a state that is no longer known.
        showStatusText(In_Outcome.errorText);
    }
    emit requestFinished();
}

void ServicePanel::showWait()
{
    if (!busy() || !m_window || !m_window->isVisible())
        return;
    openConnectionWait(
        m_wait, m_window,
        QStringLiteral("systemd (%1)").arg(ServiceClient(QString::fromLatin1(s_pServiceName)).unitName()),
        [this]
        {
            // The label keeps what it showed; the systemctl run ends with the request.
            abandonRequest();
        });
}

void ServicePanel::abandonRequest()
{
    if (m_requestAbandoned)
        *m_requestAbandoned = true;
    delete m_request;
}

void ServicePanel::endWait()
{
    m_waitDelay.stop();
    endConnectionWait(m_wait, m_window);
}

void ServicePanel::onStatusService()
{
    startRequest(false);
}

void ServicePanel::onStartService()
{
    if (busy() && m_requestControls)
        return;
    m_action = ServiceClient::Action::Start;
    startRequest(true);
}

void ServicePanel::onStopService()
{
    if (busy() && m_requestControls)
        return;
    m_action = ServiceClient::Action::Stop;
    startRequest(true);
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
