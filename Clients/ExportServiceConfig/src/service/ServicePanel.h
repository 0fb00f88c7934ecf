#pragma once

#include "ElevatedServiceAction.h"

#include <Zor/Vyr/ServiceClient.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <atomic>
#include <memory>

class QLabel;
class QWidget;

namespace Zor::Vyr
{

class BackgroundWork;
class ConnectionWait;

// The service page's behaviour: shows the export service's state in the status label, starts and
// stops it, and on a refusal for lack of rights offers to run that one request as an
// administrator. The main window's service slots call it. Each request runs systemctl beside the
// window (systemd may take its time, up to systemctl's limit): the window keeps working, and a
// request that takes longer than a moment shows the wait with Cancel.
class ServicePanel : public QObject
{
    Q_OBJECT

public:
    // The service name under which the framework registers the export service.
    static const char* const s_pServiceName;

    // How long a request runs before the wait shows, in milliseconds.
    static constexpr int s_nWaitShownAfterMs = 300;

    // Shows the state in In_pStatusLabel; boxes are parented to In_pWindow.
    ServicePanel(QLabel* In_pStatusLabel, QWidget* In_pWindow);
    ~ServicePanel() override;

    // Reads the state and shows it; when it cannot be read the label says why. Nothing new starts
    // while another request runs (that one shows the state when it ends).
    void onStatusService();
    // Shows what the label showed last again, in the current language (also when the state
    // cannot be read any more).
    void translate();
    // Starts the service unless it runs or is starting (ends a state request still running).
    void onStartService();
    // Stops the service when it runs or is starting (ends a state request still running).
    void onStopService();
    // True while a request runs.
    bool busy() const;
    // Reports a failed request in the label and, on access denial, offers the elevated request.
    void restartElevated(int code, const QString& text);

    // The elevated runner (its `finished` tells when an elevated request has ended).
    ElevatedServiceAction& elevatedAction() { return m_elevated; }

signals:
    // A request has ended and the label shows its outcome (not after Cancel).
    void requestFinished();

private:
    // What one request found out, beside the window.
    struct Outcome
    {
        // The state read last (ServiceControl's numbers); -1 when none was read.
        int state = -1;
        // A start or stop could not be asked: reported by restartElevated.
        bool controlFailed = false;
        int errorCode = 0;
        // Why it failed, or why the state could not be read.
        QString errorText;
    };
    // Runs systemctl for the request (on the request's thread); a request abandoned before its
    // state was read sends no start or stop.
    static Outcome runRequest(ServiceClient::Action In_Action, bool In_bControl,
                              const std::shared_ptr<std::atomic_bool>& In_Abandoned);
    // Starts a request beside the window: a state query, or a start or stop.
    void startRequest(bool In_bControl);
    void onRequestFinished(const Outcome& In_Outcome);
    // Drops the request running: it reports nothing, sends no start or stop it has not sent, and
    // its systemctl run is ended.
    void abandonRequest();
    void showWait();
    void endWait();

    // Shows the state's text (stateKey) or else the text in the status label.
    void showStatusText(const QString& text, const char* stateKey = nullptr);
    void onElevatedFinished(const ElevatedServiceAction::Outcome& outcome);

    QPointer<QLabel> m_statusLabel;
    QPointer<QWidget> m_window;
    ElevatedServiceAction m_elevated;
    // The request that restartElevated would run elevated.
    ServiceClient::Action m_action = ServiceClient::Action::Start;
    // What the label shows, kept to show it again after a change of the language.
    QString m_shownText;
    const char* m_shownStateKey = nullptr;
    // The request running, whether it starts or stops, and its wait.
    QPointer<BackgroundWork> m_request;
    bool m_requestControls = false;
    std::shared_ptr<std::atomic_bool> m_requestAbandoned;
    QPointer<ConnectionWait> m_wait;
    QTimer m_waitDelay;
};

} // namespace Zor::Vyr
