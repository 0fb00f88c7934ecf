#pragma once

#include <string>

namespace Zor
{

// Stands in for the terminal-services session queries. Linux has no remote desktop session
// of that kind, so every process answers as a local console session does.
class TerminalSession
{
public:
    // The session client's IPv4 address as "a.b.c.d": 0 with the text, -2 when the query
    // fails, -3 when the client has no IPv4 address (always so on a console session).
    static int clientAddress(std::string& text);
    // The session client's name in UTF-8; false when there is none.
    static bool clientName(std::string& utf8);
};

} // namespace Zor
