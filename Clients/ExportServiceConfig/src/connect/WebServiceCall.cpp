#include "connect/WebServiceCall.h"

#include "connect/BackgroundWork.h"

#include <Zor/Vyr/LanguageTable.h>

#include <QApplication>

#include <csignal>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <utility>

namespace Zor::Vyr
{

struct WebServiceCall::State
{
    std::mutex mutex;
    // Cleared (under the mutex) when the owner goes: the thread then posts nothing.
    WebServiceCall* owner = nullptr;
    std::shared_ptr<Soap::CallCancel> cancel = std::make_shared<Soap::CallCancel>();
    bool done = false;
};

namespace
{

WebServiceResult runCall(const WebServiceRequest& request, const std::shared_ptr<Soap::CallCancel>& cancel)
{
    WebServiceResult result;
    ZorWebService webService(request.username, request.password, request.server, request.port,
                             request.options);
    webService.setCancel(cancel);
    webService.setProxy(request.proxyHost, request.proxyPort, request.proxyUser, request.proxyPassword);
    webService.setBearerToken(request.bearerToken);
    result.contextReady = webService.isContextReady();
    if (!result.contextReady)
        return result;
    if (request.operation == WebServiceRequest::Operation::Test)
        result.succeeded = webService.testWebService();
    else
        result.succeeded = webService.getUserConfiguration(result.licenseId);
    result.failure = webService.lastFailure();
    return result;
}

} // namespace

WebServiceCall::WebServiceCall(const WebServiceRequest& request, QObject* parent)
    : QObject(parent), m_request(request), m_state(std::make_shared<State>())
{
    m_state->owner = this;
}

WebServiceCall::~WebServiceCall()
{
    cancel();
}

void WebServiceCall::start()
{
    if (m_running)
        return;
    m_running = true;
    std::shared_ptr<State> state = m_state;
    std::thread thread(
        [state, request = m_request]
        {
            // A connection shut down by Cancel may still be written to (a TLS alert): that must fail
            // the write, not end the program. The thread is ours, so is its mask.
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            const WebServiceResult result = runCall(request, state->cancel);
            std::lock_guard<std::mutex> lock(state->mutex);
            state->done = true;
            if (!state->owner || state->cancel->cancelled())
                return;
            // The owner's destructor waits for this lock: the event reaches it, or is removed
            // with it.
            WebServiceCall* owner = state->owner;
            QMetaObject::invokeMethod(
                owner, [owner, result] { owner->deliver(result); }, Qt::QueuedConnection);
        });
    WorkThreads::add(
        std::move(thread), [cancel = state->cancel] { cancel->cancel(); },
        [state]
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            return state->done;
        });
}

void WebServiceCall::cancel()
{
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->owner = nullptr;
    }
    m_state->cancel->cancel();
    m_running = false;
}

void WebServiceCall::deliver(const WebServiceResult& result)
{
    if (!m_running)
        return;
    m_running = false;
    emit finished(result);
}

ConnectionWait::ConnectionWait(QWidget* parent, const QString& what) : QProgressDialog(parent)
{
    setObjectName(QStringLiteral("ConnectionWait"));
    // QProgressDialog has a labelText of its own.
    setWindowTitle(Zor::Vyr::labelText(QStringLiteral("labelFRWConfigurationApplicationName")));
    const QString text = Zor::Vyr::labelText(QStringLiteral("labelFRWConfigurationConnecting"));
    setLabelText(text.contains(QLatin1String("%1")) ? text.arg(what) : text);
    setCancelButtonText(Zor::Vyr::labelText(QStringLiteral("buttonFRWConfigurationCancel")));
    // A moving bar: how long the server takes is unknown.
    setRange(0, 0);
    setAutoClose(false);
    setAutoReset(false);
    setMinimumDuration(0);
    setWindowModality(Qt::WindowModal);
}

void openConnectionWait(QPointer<ConnectionWait>& wait, QWidget* owner, const QString& what,
                        std::function<void()> cancelled)
{
    endConnectionWait(wait, owner);
    wait = new ConnectionWait(owner, what);
    const auto cancel = [&wait, owner, cancelled = std::move(cancelled)]
    {
        cancelled();
        endConnectionWait(wait, owner);
    };
    QObject::connect(wait, &QProgressDialog::canceled, owner, cancel);
    QObject::connect(wait, &QDialog::rejected, owner, cancel);
    wait->show();
}

void endConnectionWait(QPointer<ConnectionWait>& wait, QObject* owner)
{
    if (wait)
    {
        wait->disconnect(owner);
        wait->hide();
        wait->deleteLater();
    }
    wait = nullptr;
}

} // namespace Zor::Vyr

namespace Zor::Vyr
{

namespace
{

// True when the widget is the window or lies in it or in a window it owns.
bool ownedBy(const QWidget* widget, const QWidget* window)
{
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (w == window)
            return true;
    return false;
}

} // namespace

bool isWaitShown()
{
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* wait = qobject_cast<ConnectionWait*>(widget))
            if (wait->isVisible())
                return true;
    return false;
}

void cancelEveryWait(QWidget* window)
{
    QList<QPointer<ConnectionWait>> waits;
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* wait = qobject_cast<ConnectionWait*>(widget))
            if (wait->isVisible() && (!window || ownedBy(wait, window)))
                waits.append(wait);
    // Rejected, a wait runs its Cancel (openConnectionWait).
    for (const QPointer<ConnectionWait>& wait : std::as_const(waits))
        if (wait)
            wait->reject();
}

void rejectModalDialogs(QWidget* window)
{
    QWidget* last = nullptr;
    while (QWidget* modal = QApplication::activeModalWidget())
    {
        // One that stays open after its rejection (or is no dialog) ends the loop.
        if (modal == last || (window && !ownedBy(modal, window)))
            break;
        last = modal;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    }
}

} // namespace Zor::Vyr
