#pragma once

#include <string>

namespace Zor
{

// Stands in for the Windows queries of the computer name, its address and the logged-on user.
class HostQuery
{
public:
    // The host name from gethostname; false when it cannot be had.
    static bool computerName(std::string& name);
    // The first IPv4 address of an interface that is up and not a loopback, as "a.b.c.d":
    // 0 with the text, -2 when the query fails or no such address exists, -100 when the
    // address cannot be formatted.
    static int localIPv4(std::string& text);
    // The name of the effective user in UTF-16: 0 with the name, -3 when the user id has no
    // name or the name is not UTF-8, or the positive errno of a failed look-up.
    static int loginUser(std::u16string& name);
};

} // namespace Zor
