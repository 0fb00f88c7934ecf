/*
 * Holds one IP address with its host text and port, and turns host names into addresses and back.
 * The setters either copy a finished socket address into an entry of their own through selectCopy,
 * or store a host and let verify ask the resolver. m_pSelected is the entry in use; m_pResolved is
 * set only if that entry lies in a resolver list, and this decides how setAddress() frees it.
 * getIPString and getResolvedName call verify first, so a const getter may start a lookup and
 * block. Marker files read once per process control logging and reverse lookups.
 */
#include <Zor/SocketAddress.h>

#include <Zor/LogModule.h>
#include <Zor/Socket.h>

#include "LastError.h"

#include "library/LoadOrder.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <mutex>
#include <new>

namespace Zor
{

TypeClass SocketAddress::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_TYPE_SOCKETADDRESS){
    "SocketAddress", &ConnectionHelper::s_TypeClass, nullptr, 0};
// Default for addresses built without an explicit choice. It is copied at construction, so a later
// change affects new objects only.
SocketAddress::AllowedTypes SocketAddress::s_AllowedTypes = SocketAddress::AllowIPv4;
const String SocketAddress::s_IPv4LocalAddress ZOR_LOAD_ORDER(ZOR_LOAD_SOCKET_CONSTANTS){"127.0.0.1"};
const String SocketAddress::s_IPv6LocalAddress ZOR_LOAD_ORDER(ZOR_LOAD_SOCKET_CONSTANTS){"::1"};

namespace
{
// An entry made by the address itself, holding its own copy of a socket address.
struct OwnEntry
{
    // This must stay the first member: m_pSelected points to it, and setAddress() casts that
    // pointer back to OwnEntry to delete the whole block.
    addrinfo info;
    sockaddr_storage storage;
};

// The resolver's switches, decided from the marker files at the first lookup of the process.
struct ResolverSettings
{
    bool debug = false;
    bool reverseDisabled = false;
    // The largest value switches the warning off, because no elapsed time can be greater.
    uint64_t warnTime = UINT64_MAX;
};

bool isReadableFile(const char* In_pName)
{
    std::ifstream file(In_pName);
    // Being able to open the file is enough; its content is not looked at, so an empty marker file
    // counts.
    return file.good();
}

const ResolverSettings& resolverSettings()
{
    static ResolverSettings settings;
    static std::once_flag decided;
    // Threads arriving during the first lookup wait until the settings are complete. Files added
    // or removed later have no effect until the process restarts.
    std::call_once(decided,
                   []
                   {
                       settings.debug = isReadableFile("resolve.debug");
                       settings.reverseDisabled = isReadableFile("resolve.disable");
                       // The warning time is read only while reverse lookups are enabled; with
                       // "resolve.disable" present, forward lookups do not warn either.
                       if (!settings.reverseDisabled)
                       {
                           std::ifstream file("resolve.warntime");
                           uint64_t value = 0;
                           // A missing file or one that does not start with a number leaves the
                           // warning off. The separate variable matters because a failed
                           // extraction can write 0 to its target, which would make nearly every
                           // lookup warn.
                           if (file >> value)
                               settings.warnTime = value;
                       }
                   });
    return settings;
}

uint64_t nowMs()
{
    // The steady clock does not jump when the system time is set, so the difference of two
    // readings is a true duration.
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// The slow-lookup warning and the debug line of a forward or reverse lookup.
void reportLookup(const ResolverSettings& In_Settings, const char* In_pName, bool In_bFound,
                  uint64_t In_nElapsed)
{
    // The limit itself is still accepted: with 500 in the file, 500 ms stays quiet and 501 ms
    // warns. The debug line below is independent, so a slow lookup can log twice.
    if (In_nElapsed > In_Settings.warnTime)
    {
        if (In_bFound)
            LogModule::_LOG(LOG_TYPE_WARNING, __FILE__, __LINE__, LOG_ALWAYS,
                            "determinating address %s took more than %llu ms (%llu ms)", In_pName,
                            static_cast<unsigned long long>(In_Settings.warnTime),
                            static_cast<unsigned long long>(In_nElapsed));
        else
            LogModule::_LOG(LOG_TYPE_WARNING, __FILE__, __LINE__, LOG_ALWAYS,
                            "determinating address %s failed and took more than %llu ms (%llu ms)", In_pName,
                            static_cast<unsigned long long>(In_Settings.warnTime),
                            static_cast<unsigned long long>(In_nElapsed));
    }
    if (In_Settings.debug)
    {
        if (In_bFound)
            LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_ALWAYS,
                            "determinating address %s took %llu ms", In_pName,
                            static_cast<unsigned long long>(In_nElapsed));
        else
            LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_ALWAYS,
                            "determinating address %s failed and took %llu ms", In_pName,
                            static_cast<unsigned long long>(In_nElapsed));
    }
}

bool familyAccepted(int In_nFamily, SocketAddress::AllowedTypes In_nAllowed)
{
    if (In_nFamily == AF_INET)
        return In_nAllowed == SocketAddress::AllowBoth || In_nAllowed == SocketAddress::AllowIPv4;
    // Any setting other than AllowIPv4 lets IPv6 through, so AllowBoth passes both tests.
    if (In_nFamily == AF_INET6)
        return In_nAllowed != SocketAddress::AllowIPv4;
    return false;
}

// A decimal port text: digits only, at most 65535.
bool parsePort(const char* In_pText, uint16_t& Out_nPort)
{
    // Without this test an empty text, as from "host:", would pass the loop and give port 0.
    if (!*In_pText)
        return false;
    uint32_t value = 0;
    for (const char* p = In_pText; *p; ++p)
    {
        if (*p < '0' || *p > '9')
            return false;
        value = value * 10 + static_cast<uint32_t>(*p - '0');
        // Testing after each digit also prevents overflow: value is at most 65535 before the next
        // step, so it never gets beyond 655359. "65536" fails at its last digit, when 6553 * 10 +
        // 6 exceeds the limit. Out_nPort is written only on success.
        if (value > 65535)
            return false;
    }
    Out_nPort = static_cast<uint16_t>(value);
    return true;
}
} // namespace

SocketAddress::SocketAddress() : m_nAllowedTypes(s_AllowedTypes) {}

SocketAddress::SocketAddress(const String& In_sHost, uint16_t In_nPort, AllowedTypes In_nAllowedTypes)
    : m_nAllowedTypes(In_nAllowedTypes)
{
    // The result is dropped here. If the lookup failed, no entry is selected, and the next getter
    // that calls verify tries again.
    setIPAddress(In_sHost, In_nPort, In_nAllowedTypes);
}

SocketAddress::SocketAddress(uint32_t In_nIPv4, uint16_t In_nPort) : m_nAllowedTypes(s_AllowedTypes)
{
    setIPAddress(In_nIPv4, In_nPort);
}

SocketAddress::SocketAddress(const Socket* In_pSocket) : m_nAllowedTypes(s_AllowedTypes)
{
    setAddress(In_pSocket);
}

SocketAddress::SocketAddress(const SocketAddress* In_pOther) : m_nAllowedTypes(s_AllowedTypes)
{
    if (In_pOther)
    {
        setAddress(In_pOther);
        // The name must be copied after setAddress, which clears it on the way through selectCopy.
        m_sResolvedName = In_pOther->m_sResolvedName;
    }
}

SocketAddress::SocketAddress(const SocketAddress& In_Other) : SocketAddress(&In_Other) {}

SocketAddress& SocketAddress::operator=(const SocketAddress& In_Other)
{
    if (this != &In_Other)
    {
        // The old entry has to go first: setAddress(&In_Other) returns early when the source has
        // no entry, and this object would otherwise keep its former address under the new host.
        setAddress();
        setAddress(&In_Other);
        m_sResolvedName = In_Other.m_sResolvedName;
    }
    return *this;
}

SocketAddress::~SocketAddress()
{
    setAddress();
}

bool SocketAddress::setAddress()
{
    // A resolver list is freed as a whole, and m_pSelected points inside it, so only one of the
    // two may be released. Without a list, a selected entry is an OwnEntry.
    if (m_pResolved)
        freeaddrinfo(m_pResolved);
    else if (m_pSelected)
        delete reinterpret_cast<OwnEntry*>(m_pSelected);
    // Clearing both pointers makes a second call harmless and lets verify look the host up again.
    // Host, port and allowed types stay as they are.
    m_pResolved = nullptr;
    m_pSelected = nullptr;
    m_sResolvedName = String();
    return true;
}

bool SocketAddress::selectCopy(const sockaddr* In_pAddress, size_t In_Len)
{
    // The size is tested before the old entry is freed, so a refusal changes nothing.
    if (In_Len > sizeof(sockaddr_storage))
        return false;
    setAddress();
    OwnEntry* entry = new OwnEntry{};
    std::memcpy(&entry->storage, In_pAddress, In_Len);
    entry->info.ai_family = In_pAddress->sa_family;
    entry->info.ai_addrlen = static_cast<socklen_t>(In_Len);
    // The pointer leads into the same heap block, so an entry cannot be duplicated byte by byte; a
    // copy has to be built through this method.
    entry->info.ai_addr = reinterpret_cast<sockaddr*>(&entry->storage);
    m_pSelected = &entry->info;
    return true;
}

bool SocketAddress::setIPAddress(const String& In_sHost, uint16_t In_nPort, AllowedTypes In_nAllowedTypes)
{
    m_nAllowedTypes = In_nAllowedTypes;
    setAddress();
    m_sHost = In_sHost;
    m_nPort = In_nPort;

    // A port in the host text overrides In_nPort. "host:80" has a single colon and splits into
    // "host" and 80. In "[::1]:8080" the last colon follows a bracket, giving "[::1]" and 8080. A
    // bare "::1" meets neither condition and stays whole, as does a text whose only colon comes
    // first.
    const uint32_t colon = m_sHost.rfind(':');
    if (!m_sHost.isEmpty() && colon != String::s_nMaxPosition && colon != 0)
    {
        const bool bracketed = m_sHost.c_str()[colon - 1] == ']';
        const bool single = m_sHost.find(':') == colon;
        if (bracketed || single)
        {
            const String portText = m_sHost.substr(colon + 1);
            uint16_t port = 0;
            // A bad port ends the call before any lookup. The old entry is already gone, and
            // m_sHost still holds the full text including the port.
            if (!parsePort(portText.c_str(), port))
            {
                LogModule::_LOG(LOG_TYPE_WARNING, __FILE__, __LINE__, LOG_INFO,
                                "setIPAddress(const String& In_sHost, ...): invalid port '%s'",
                                portText.c_str());
                return false;
            }
            m_nPort = port;
            m_sHost.erase(colon);
        }
    }
    // The lookup runs right away, so this call can block for as long as the resolver takes.
    return verify();
}

bool SocketAddress::setIPAddress(uint32_t In_nIPv4, uint16_t In_nPort)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(In_nPort);
    // In_nIPv4 is expected in network byte order, as getIPv4AddressFromString returns it, while
    // In_nPort is in host order and is converted above.
    address.sin_addr.s_addr = In_nIPv4;
    selectCopy(reinterpret_cast<const sockaddr*>(&address), sizeof address);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    m_sHost = text;
    m_nPort = In_nPort;
    return true;
}

bool SocketAddress::setAddress(const sockaddr* In_pAddress, size_t In_Len)
{
    // The family is read only from bytes the caller says are there.
    sa_family_t family = AF_UNSPEC;
    if (In_pAddress && In_Len >= offsetof(sockaddr, sa_family) + sizeof family)
        std::memcpy(&family, reinterpret_cast<const char*>(In_pAddress) + offsetof(sockaddr, sa_family),
                    sizeof family);
    // A null pointer or too short a buffer leaves the family at AF_UNSPEC and is refused here. The
    // length must also cover the structure of its family, so an AF_INET6 address passed with the
    // size of a sockaddr_in fails. A refusal keeps the current address.
    if ((family != AF_INET && family != AF_INET6) ||
        In_Len < (family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6)))
    {
        LogModule::_LOG(LOG_TYPE_WARNING, __FILE__, __LINE__, LOG_INFO,
                        "Not supported address family in setAddress(sockaddr* In_pAddress, size_t In_Len)!");
        return false;
    }
    return selectCopy(In_pAddress, In_Len);
}

bool SocketAddress::setAddress(const Socket* In_pSocket)
{
    // The old address is dropped before any test, so a failure leaves this object without an entry
    // rather than with a stale peer.
    setAddress();
    if (!In_pSocket)
    {
        LogModule::_LOG(LOG_TYPE_WARNING, __FILE__, __LINE__, LOG_INFO,
                        "setAddress(Socket * In_pSocket): In_pSocket is NULL");
        return false;
    }
    sockaddr_storage peer{};
    int length = sizeof peer;
    if (In_pSocket->getPeerName(reinterpret_cast<sockaddr*>(&peer), &length) != 0)
    {
        // The code is saved because logging may change it; the caller gets that of getPeerName.
        const uint32_t error = LastError::get();
        LogModule::_LOG(LOG_TYPE_WARNING, __FILE__, __LINE__, LOG_INFO,
                        "setAddress(Socket * In_pSocket): getpeername failed with code %d",
                        static_cast<int>(error));
        LastError::set(error);
        return false;
    }
    if (!setAddress(reinterpret_cast<const sockaddr*>(&peer), static_cast<size_t>(length)))
        return false;
    takeHostAndPort();
    return true;
}

bool SocketAddress::setLocalAddress(const Socket* In_pSocket)
{
    setAddress();
    sockaddr_storage own{};
    int length = sizeof own;
    if (!In_pSocket || In_pSocket->getSockName(reinterpret_cast<sockaddr*>(&own), &length) != 0)
    {
        // A null socket made no system call, so error 0 is reported instead of a leftover code.
        const uint32_t error = In_pSocket ? LastError::get() : 0;
        LogModule::_LOG(LOG_TYPE_WARNING, __FILE__, __LINE__, LOG_INFO,
                        "setLocalAddress(Socket * In_pSocket): getsockname failed with code %d",
                        static_cast<int>(error));
        LastError::set(error);
        return false;
    }
    // selectCopy does not look at the family, and takeHostAndPort treats whatever is not IPv4 as
    // IPv6, so other families must be stopped here.
    if (own.ss_family != AF_INET && own.ss_family != AF_INET6)
    {
        LogModule::_LOG(LOG_TYPE_WARNING, __FILE__, __LINE__, LOG_INFO,
                        "Not supported address family in setLocalAddress(const Socket * In_pSocket)!");
        return false;
    }
    if (!selectCopy(reinterpret_cast<const sockaddr*>(&own), static_cast<size_t>(length)))
        return false;
    takeHostAndPort();
    return true;
}

void SocketAddress::takeHostAndPort()
{
    // An address read from a socket is the whole address: host text and port follow it, so that
    // getPort and getName answer the socket's, not 0 and an earlier host.
    String text;
    // An entry must already be selected. verify then returns at once, so the text comes from the
    // address itself with no lookup.
    getIPString(text);
    m_sHost = text;
    if (m_pSelected->ai_family == AF_INET)
        m_nPort = ntohs(reinterpret_cast<const sockaddr_in*>(m_pSelected->ai_addr)->sin_port);
    else
        m_nPort = ntohs(reinterpret_cast<const sockaddr_in6*>(m_pSelected->ai_addr)->sin6_port);
}

bool SocketAddress::setAddress(const SocketAddress* In_pOther)
{
    if (!In_pOther)
        return false;
    // Copying from itself would make selectCopy free the entry it is about to read.
    if (In_pOther == this)
        return true;
    m_sHost = In_pOther->m_sHost;
    m_nPort = In_pOther->m_nPort;
    m_nAllowedTypes = In_pOther->m_nAllowedTypes;
    // A source not yet looked up passes on just host, port and allowed types; a copy without an
    // entry of its own does the lookup when first needed.
    if (!In_pOther->m_pSelected)
        return true;
    return selectCopy(In_pOther->m_pSelected->ai_addr, In_pOther->m_pSelected->ai_addrlen);
}

bool SocketAddress::verify() const
{
    // A selected entry is final until setAddress() clears it. Failures are not remembered, so each
    // later call asks the resolver again.
    if (m_pSelected)
        return true;
    const ResolverSettings& settings = resolverSettings();

    // A bracketed IPv6 literal keeps its brackets in the host text; the resolver wants it bare.
    String lookup = m_sHost;
    // "[::1]" has 5 characters, and substr(1, 3) gives "::1". The size test comes first so that
    // size() - 1 cannot wrap on an empty text.
    if (lookup.size() >= 2 && lookup.c_str()[0] == '[' && lookup.c_str()[lookup.size() - 1] == ']')
        lookup = lookup.substr(1, lookup.size() - 2);

    addrinfo hints{};
    // Both families are requested and filtered below by m_nAllowedTypes. No service is passed, so
    // the entries come back without a port.
    hints.ai_family = AF_UNSPEC;
    addrinfo* list = nullptr;
    const uint64_t start = nowMs();
    const int result = getaddrinfo(lookup.c_str(), nullptr, &hints, &list);
    const uint64_t elapsed = nowMs() - start;

    addrinfo* selected = nullptr;
    if (result == 0)
    {
        for (addrinfo* entry = list; entry; entry = entry->ai_next)
        {
            // The loop does not stop at a match, so the last accepted entry wins: from IPv4 A,
            // IPv6 B, IPv4 C, AllowIPv4 selects C.
            if (familyAccepted(entry->ai_family, m_nAllowedTypes))
                selected = entry;
        }
    }
    reportLookup(settings, m_sHost.c_str(), selected != nullptr, elapsed);
    if (!selected)
    {
        // The host resolved, but to no accepted family. list was preset to null, so a failed
        // lookup skips this.
        if (list)
            freeaddrinfo(list);
        return false;
    }
    // The head of the list is kept because freeaddrinfo needs it; the selected entry may lie
    // further down.
    m_pResolved = list;
    m_pSelected = selected;
    // The port goes directly into the resolver's entry, in network byte order, so getAddress can
    // be handed to bind or connect as it is.
    if (selected->ai_family == AF_INET)
        reinterpret_cast<sockaddr_in*>(selected->ai_addr)->sin_port = htons(m_nPort);
    else if (selected->ai_family == AF_INET6)
        reinterpret_cast<sockaddr_in6*>(selected->ai_addr)->sin6_port = htons(m_nPort);
    return true;
}

bool SocketAddress::getIPString(String& Out_sText) const
{
    if (!verify())
        return false;
    // The buffer is sized for the longest IPv6 text, which leaves room for IPv4 as well.
    char text[INET6_ADDRSTRLEN] = {};
    const void* address = nullptr;
    if (m_pSelected->ai_family == AF_INET)
        address = &reinterpret_cast<const sockaddr_in*>(m_pSelected->ai_addr)->sin_addr;
    else if (m_pSelected->ai_family == AF_INET6)
        address = &reinterpret_cast<const sockaddr_in6*>(m_pSelected->ai_addr)->sin6_addr;
    if (!address || !inet_ntop(m_pSelected->ai_family, address, text, sizeof text))
        return false;
    Out_sText = text;
    return true;
}

bool SocketAddress::getResolvedName(String& Out_sName) const
{
    if (!verify())
        return false;
    // The cached name belongs to the current entry; setAddress() clears both together.
    if (!m_sResolvedName.isEmpty())
    {
        Out_sName = m_sResolvedName;
        return true;
    }
    const ResolverSettings& settings = resolverSettings();
    if (settings.reverseDisabled)
    {
        if (settings.debug)
            LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_ALWAYS, "resolving disabled");
        return false;
    }
    char name[1025] = {};
    const uint64_t start = nowMs();
    // With flags of 0, getnameinfo falls back to the numeric address when no name is found, so
    // success does not prove that a host name exists.
    const int result =
        getnameinfo(m_pSelected->ai_addr, m_pSelected->ai_addrlen, name, sizeof name, nullptr, 0, 0);
    const uint64_t elapsed = nowMs() - start;
    // After a failure the buffer's content is not defined, so it is emptied before being logged.
    if (result != 0)
        name[0] = '\0';
    reportLookup(settings, name, result == 0, elapsed);
    if (result != 0)
    {
        // A failed lookup empties the caller's text, whereas the disabled case above leaves it
        // alone. The failure is not cached.
        Out_sName = String();
        return false;
    }
    m_sResolvedName = name;
    Out_sName = m_sResolvedName;
    return true;
}

const sockaddr* SocketAddress::getAddress() const
{
    // No lookup is started here: the result is null until an entry is selected. The pointer
    // belongs to this object and ends with its entry.
    return m_pSelected ? m_pSelected->ai_addr : nullptr;
}

size_t SocketAddress::getAddressLen() const
{
    return m_pSelected ? m_pSelected->ai_addrlen : 0;
}

bool SocketAddress::fromHelper(ConnectionHelper* In_pOther)
{
    if (!In_pOther)
        return false;
    if (In_pOther == this)
        return true;
    // The type is tested before the static_cast below, which would be undefined for another kind
    // of helper.
    if (!In_pOther->getType().isInstanceOf(s_TypeClass))
        return false;
    return setAddress(static_cast<SocketAddress*>(In_pOther));
}

String SocketAddress::getInfo()
{
    String text;
    // The result is ignored: if there is no address, the text stays as constructed.
    getIPString(text);
    return text;
}

String SocketAddress::getPrefferedLocalAddress()
{
    // IPv4 is preferred when both are allowed. The class-wide default decides, not the setting of
    // a single address.
    return s_AllowedTypes == AllowBoth || s_AllowedTypes == AllowIPv4 ? s_IPv4LocalAddress
                                                                      : s_IPv6LocalAddress;
}

uint32_t SocketAddress::getIPv4AddressFromString(const String& In_sText)
{
    in_addr address{};
    if (inet_pton(AF_INET, In_sText.c_str(), &address) != 1)
        return 0xFFFFFFFF;
    return address.s_addr;
}

} // namespace Zor
