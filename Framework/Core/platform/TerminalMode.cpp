#include "TerminalMode.h"

#include "CrashSignals.h"

#include <unistd.h>

namespace Zor::Vyr
{

TerminalMode::TerminalMode(int In_Fd) : m_Fd(In_Fd)
{
    // A background job must not touch the terminal: that would stop it with SIGTTOU.
    if (!::isatty(m_Fd) || ::tcgetpgrp(m_Fd) != ::getpgrp())
        return;
    if (::tcgetattr(m_Fd, &m_Saved) != 0)
        return;
    struct termios raw = m_Saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    m_bActive = ::tcsetattr(m_Fd, TCSANOW, &raw) == 0;
    // A crash must not leave the terminal without echo.
    if (m_bActive)
        CrashSignals::rememberTerminal(m_Fd, m_Saved);
}

TerminalMode::~TerminalMode()
{
    if (!m_bActive)
        return;
    CrashSignals::forgetTerminal(m_Fd);
    ::tcsetattr(m_Fd, TCSANOW, &m_Saved);
}

} // namespace Zor::Vyr
