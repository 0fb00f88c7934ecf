#pragma once

#include <QAbstractNativeEventFilter>

#include <cstdint>

namespace Zor::Vyr
{

// The window manager's close of a window while a connection wait blocks it. Qt drops the close
// of a window that a modal window blocks, so a close pressed while a share login, an Azure
// request or a service request waits would be lost. On X11 the request (WM_DELETE_WINDOW) is seen
// here before Qt drops it and goes to the window as a close of its own, which ends the wait and
// its work. Without waits, a blocked window stays as Qt leaves it; other platforms than X11 are
// not watched.
class WaitCloseRelay : public QAbstractNativeEventFilter
{
public:
    // Installs itself on the application when it runs on X11.
    WaitCloseRelay();
    ~WaitCloseRelay() override;
    WaitCloseRelay(const WaitCloseRelay&) = delete;
    WaitCloseRelay& operator=(const WaitCloseRelay&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    bool m_installed = false;
    std::uint32_t m_protocolsAtom = 0;
    std::uint32_t m_deleteWindowAtom = 0;
};

} // namespace Zor::Vyr
