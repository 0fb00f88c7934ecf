/*
 * Answers three questions about the machine and the process through POSIX calls: host name, first
 * usable IPv4 address and effective user name. The queries share no state and can be called in any
 * order. Each one hands its text back through a reference and its outcome through the return
 * value. The user name also passes through a strict UTF-8 to UTF-16 decoder, whose refusal is
 * reported like a missing name.
 */
#include "HostQuery.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <vector>

namespace Zor
{

namespace
{

// User names are short; a strict decoder is enough and avoids a dependency on the converter.
bool utf8ToUtf16(const std::string& in, std::u16string& out)
{
    // After a failure the output holds the characters decoded so far, so it is meaningful only
    // when the function returns true.
    out.clear();
    size_t i = 0;
    while (i < in.size())
    {
        // The lead byte gives the sequence length and the top bits of the code point. 0x80 to 0xC1
        // and 0xF5 upwards are refused: they are continuation bytes, two-byte overlong forms, or
        // leads beyond U+10FFFF.
        const auto lead = static_cast<unsigned char>(in[i]);
        uint32_t cp = 0;
        size_t extra = 0;
        if (lead < 0x80)
            cp = lead;
        else if (lead >= 0xC2 && lead <= 0xDF)
            cp = lead & 0x1Fu, extra = 1;
        else if (lead >= 0xE0 && lead <= 0xEF)
            cp = lead & 0x0Fu, extra = 2;
        else if (lead >= 0xF0 && lead <= 0xF4)
            cp = lead & 0x07u, extra = 3;
        else
            return false;
        // The loop condition keeps i below the size, so this subtraction cannot wrap.
        if (extra > in.size() - i - 1)
            return false;
        for (size_t k = 1; k <= extra; ++k)
        {
            const auto cont = static_cast<unsigned char>(in[i + k]);
            if ((cont & 0xC0u) != 0x80u)
                return false;
            // Each continuation byte adds six bits: C3 A9 gives (3 << 6) | 0x29 = 0xE9.
            cp = (cp << 6) | (cont & 0x3Fu);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not valid UTF-8.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        if (cp >= 0x10000)
        {
            // Splits into a surrogate pair: U+1F600 leaves 0xF600, whose upper ten bits give
            // 0xD83D and lower ten 0xDE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FFu)));
        }
        else
        {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += extra + 1;
    }
    return true;
}

} // namespace

bool HostQuery::computerName(std::string& name)
{
    // The array is zeroed and gethostname is told of one byte less, so the text stays terminated
    // even if a long name is cut.
    char text[HOST_NAME_MAX + 1] = {};
    if (gethostname(text, sizeof(text) - 1) != 0 || text[0] == '\0')
        return false;
    name = text;
    return true;
}

int HostQuery::localIPv4(std::string& text)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return -2;
    // Stands when the loop finds no matching interface.
    int result = -2;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next)
    {
        // getifaddrs lists entries without an address too, so the null test must come before the
        // family is read.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0)
            continue;
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        char formatted[INET_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET, &address->sin_addr, formatted, sizeof(formatted)) == nullptr)
        {
            result = -100;
            break;
        }
        text = formatted;
        result = 0;
        break;
    }
    // The loop leaves by break, not return, so that the list is freed on each path that obtained
    // it.
    freeifaddrs(list);
    return result;
}

int HostQuery::loginUser(std::u16string& name)
{
    // sysconf may give -1 for no fixed limit; 1024 bytes is then the starting size.
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> scratch(suggested > 0 ? static_cast<size_t>(suggested) : 1024);
    passwd entry{};
    passwd* found = nullptr;
    for (;;)
    {
        // getpwuid_r returns the error number itself. ERANGE means the buffer is too small, so it
        // doubles until it has reached 1 MiB; after that ERANGE goes to the caller.
        const int rc = getpwuid_r(geteuid(), &entry, scratch.data(), scratch.size(), &found);
        if (rc == ERANGE && scratch.size() < (1u << 20))
        {
            scratch.resize(scratch.size() * 2);
            continue;
        }
        if (rc != 0)
            return rc;
        break;
    }
    // A return code of 0 with a null result means the user id has no entry. pw_name points into
    // scratch, which therefore has to outlive the conversion below.
    if (found == nullptr || found->pw_name == nullptr || found->pw_name[0] == '\0')
        return -3;
    if (!utf8ToUtf16(found->pw_name, name))
        return -3;
    return 0;
}

} // namespace Zor
