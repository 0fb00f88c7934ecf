#pragma once

#include <termios.h>

namespace Zor::Vyr
{

// Puts a terminal into key-at-a-time input without echo (signals such as Ctrl+C stay on, and
// Enter arrives as a carriage return) and gives it its settings back on destruction.
class TerminalMode
{
public:
    // Switches the descriptor when it is a terminal of the foreground process group.
    explicit TerminalMode(int In_Fd);
    // Restores the settings that were in force before.
    ~TerminalMode();

    TerminalMode(const TerminalMode&) = delete;
    TerminalMode& operator=(const TerminalMode&) = delete;

    // True when the terminal was switched (and will be restored).
    bool active() const { return m_bActive; }

private:
    int m_Fd;
    bool m_bActive = false;
    struct termios m_Saved = {};
};

} // namespace Zor::Vyr
