/*
 * Answers questions about the machine and its user for C callers. Where a terminal session has a
 * client, the host name and address are that client's; otherwise they come from HostQuery. The
 * login name is taken from HostQuery alone. Callers pass the buffer's room in *length, and the
 * text's size comes back through it. A null length gives -2 and a buffer that is too small gives
 * -1.
 */
#include <Zor/HostInfo.h>

#include "HostQuery.h"
#include "SocketStartup.h"
#include "TerminalSession.h"

#include <cstring>
#include <string>

namespace
{

// Copies text and its zero when they fit the *length bytes at buffer; *length becomes the
// text's length without the zero either way.
int copyWithLength(const std::string& text, char* buffer, uint32_t* length)
{
    // A null buffer counts as no room, so a caller can ask for the length alone and gets -1.
    const uint32_t room = buffer != nullptr ? *length : 0;
    *length = static_cast<uint32_t>(text.size());
    // The zero needs room too: a five-letter name with *length 5 fails, with 6 it fits.
    if (room < text.size() + 1)
        return -1;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 0;
}

bool hasIPv4Client()
{
    // A successful query with an empty address still counts as no client.
    std::string address;
    return Zor::TerminalSession::clientAddress(address) == 0 && !address.empty();
}

} // namespace

extern "C"
{

    void initSonvra()
    {
        Zor::SocketStartup::start();
    }

    int getHostName(char* buffer, uint32_t* length)
    {
        if (length == nullptr)
            return -2;
        initSonvra();

        std::string name;
        if (hasIPv4Client() && Zor::TerminalSession::clientName(name))
        {
            const uint32_t room = buffer != nullptr ? *length : 0;
            if (room < name.size() + 1)
            {
                *length = static_cast<uint32_t>(name.size() + 1);
                return -1;
            }
            std::memcpy(buffer, name.c_str(), name.size() + 1);
            return 0;
        }

        if (!Zor::HostQuery::computerName(name))
            return -2;
        return copyWithLength(name, buffer, length);
    }

    int getLocalIP(char* buffer, uint32_t* length)
    {
        if (length == nullptr)
            return -2;

        std::string address;
        if (Zor::TerminalSession::clientAddress(address) == 0)
            return copyWithLength(address, buffer, length);

        const int result = Zor::HostQuery::localIPv4(address);
        if (result != 0)
            return result;
        return copyWithLength(address, buffer, length);
    }

    int getLoginUser(char16_t* buffer, uint32_t* length)
    {
        if (length == nullptr)
            return -2;

        std::u16string name;
        const int result = Zor::HostQuery::loginUser(name);
        if (result != 0)
            return result;

        const uint32_t room = buffer != nullptr ? *length : 0;
        // Counts are in char16_t units, not bytes. When the name does not fit, *length includes
        // the zero; on success it does not.
        if (room < name.size() + 1)
        {
            *length = static_cast<uint32_t>(name.size() + 1);
            return -1;
        }
        std::memcpy(buffer, name.c_str(), (name.size() + 1) * sizeof(char16_t));
        *length = static_cast<uint32_t>(name.size());
        return 0;
    }

    int isTerminalServicesEnabled()
    {
        return hasIPv4Client() ? 1 : 0;
    }

} // extern "C"
