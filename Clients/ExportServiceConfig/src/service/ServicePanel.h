#pragma once

#include "ElevatedServiceAction.h"

#include <Zor/Vyr/ServiceClient.h>

#include <QObject>
#include <QPointer>
#include <QString>

class QLabel;
class QWidget;

namespace Zor::Vyr
{

// The service page's behaviour: shows the export service's state in the status label, starts and
// stops it, and on a refusal for lack of rights offers to run that one request as an
// administrator. The main window's service slots call it.
class ServicePanel : public QObject
{
    Q_OBJECT

public:
    // The service name under which the framework registers the export service.
    static const char* const s_pServiceName;

    // Shows the state in In_pStatusLabel; boxes are parented to In_pWindow.
    ServicePanel(QLabel* In_pStatusLabel, QWidget* In_pWindow);

    // Reads the state and shows it; a failure leaves the label as it is.
    void onStatusService();
    // Shows what the label showed last again, in the current language (also when the state
    // cannot be read any more).
    void translate();
    // Starts the service unless it runs or is starting.
    void onStartService();
    // Stops the service when it runs or is starting.
    void onStopService();
    // Reports a failed request in the label and, on access denial, offers the elevated request.
    void restartElevated(int code, const QString& text);

    // The elevated runner (its `finished` tells when an elevated request has ended).
    ElevatedServiceAction& elevatedAction() { return m_elevated; }

private:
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
};

} // namespace Zor::Vyr
