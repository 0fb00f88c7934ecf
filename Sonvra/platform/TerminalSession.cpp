/*
 * Gives fixed no-client answers, emptying the caller's string so no old text survives.
 */
#include "TerminalSession.h"

namespace Zor
{

int TerminalSession::clientAddress(std::string& text)
{
    text.clear();
    return -3;
}

bool TerminalSession::clientName(std::string& utf8)
{
    utf8.clear();
    return false;
}

} // namespace Zor
