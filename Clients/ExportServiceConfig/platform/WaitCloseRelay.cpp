/*
 * Lets the user close a window that a modal dialog blocks while a wait is shown. The filter
 * watches the X11 events before Qt handles them, picks out the window manager's close requests and
 * finds the window meant. If Qt is going to drop the request, the filter queues a close of its own
 * and lets the event pass unchanged.
 */
#include "WaitCloseRelay.h"

#include "connect/WebServiceCall.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>

namespace Zor::Vyr
{

namespace
{

std::uint32_t internAtom(xcb_connection_t* connection, const char* name)
{
    // The 0 asks the server to create the atom if it does not exist yet. The reply is allocated by
    // xcb and must be freed here; an atom of 0 means failure.
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, std::uint16_t(qstrlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply)
        return 0;
    const std::uint32_t atom = reply->atom;
    std::free(reply);
    return atom;
}

// True when Qt drops the window's close: the topmost modal window is one of the window's own
// (it blocks the window and those above it), or blocks every other window.
bool blockedByModal(const QWidget* window)
{
    const QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == window)
        return false;
    for (const QWidget* above = modal->parentWidget(); above; above = above->parentWidget())
        if (above == window)
            return true;
    // A dialog that is modal only to its own parents leaves other windows alone.
    if (modal->windowModality() != Qt::ApplicationModal)
        return false;
    // Windows opened from the modal one stay usable, so Qt does not drop their close.
    for (const QWidget* owner = window->parentWidget(); owner; owner = owner->parentWidget())
        if (owner == modal)
            return false;
    return true;
}

} // namespace

WaitCloseRelay::WaitCloseRelay()
{
    // On another platform, such as Wayland, there is no X11 interface, and the filter is not
    // installed.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    m_protocolsAtom = internAtom(connection, "WM_PROTOCOLS");
    m_deleteWindowAtom = internAtom(connection, "WM_DELETE_WINDOW");
    if (!m_protocolsAtom || !m_deleteWindowAtom)
        return;
    qApp->installNativeEventFilter(this);
    m_installed = true;
}

WaitCloseRelay::~WaitCloseRelay()
{
    if (m_installed && qApp)
        qApp->removeNativeEventFilter(this);
}

bool WaitCloseRelay::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event sent by another client, as close requests are: 161 & 0x7f gives
    // 33, a client message.
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    const auto* request = static_cast<const xcb_client_message_event_t*>(message);
    // The format is checked first, as data32 is valid only for 32-bit items. Other WM_PROTOCOLS
    // messages pass through.
    if (request->format != 32 || request->type != m_protocolsAtom ||
        request->data.data32[0] != m_deleteWindowAtom)
        return false;
    if (!isWaitShown())
        return false;
    for (QWidget* window : QApplication::topLevelWidgets())
    {
        // internalWinId only reads the id, whereas winId would create a native window for a widget
        // without one.
        if (!window->isVisible() || window->internalWinId() != WId(request->window) ||
            !blockedByModal(window))
            continue;
        // After Qt has dropped the request: the close comes as the window's own.
        QMetaObject::invokeMethod(
            window,
            [window = QPointer<QWidget>(window)]
            {
                if (window)
                    window->close();
            },
            Qt::QueuedConnection);
        break;
    }
    // Qt goes on as it does (and drops the request).
    return false;
}

} // namespace Zor::Vyr
