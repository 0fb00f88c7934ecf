/*
 * Sends log lines as single datagrams to a Unix socket. A writer copies the shared path, under its
 * lock, when it is constructed; write then builds the address and the header anew for each message
 * and uses no shared state.
 */
#include "SyslogWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

namespace Zor
{

namespace
{
std::mutex g_PathLock;
std::string g_sSocketPath = "/dev/log";

// Facility "user" (1) shifted into the priority field.
constexpr int s_nFacilityUser = 1 << 3;
} // namespace

void SyslogWriter::setSocketPath(const char* In_pPath)
{
    std::lock_guard<std::mutex> guard(g_PathLock);
    // Null brings back the default. Writers that exist already keep the path they copied.
    g_sSocketPath = In_pPath ? In_pPath : "/dev/log";
}

SyslogWriter::SyslogWriter(const char* In_pSourceName)
    : m_nFd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)),
      m_sTag(In_pSourceName && *In_pSourceName ? In_pSourceName : "Zor")
{
    std::lock_guard<std::mutex> guard(g_PathLock);
    m_sPath = g_sSocketPath;
}

SyslogWriter::~SyslogWriter()
{
    if (m_nFd >= 0)
        close(m_nFd);
}

bool SyslogWriter::write(Level In_nLevel, const char* In_pText, size_t In_nLength)
{
    if (m_nFd < 0)
        return false;
    sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The path needs room for its closing zero as well.
    if (m_sPath.size() >= sizeof address.sun_path)
        return false;
    memcpy(address.sun_path, m_sPath.c_str(), m_sPath.size() + 1);

    // "<PRI>Mmm dd hh:mm:ss tag[pid]: text", the form the local syslog daemon reads.
    char head[320];
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &local);
    // The facility 8 and the level share one number: Error gives 8 | 3 = 11, Information 8 | 6 =
    // 14. Cutting the tag at 200 bytes keeps the header within head, so headLength is also the
    // number of bytes stored.
    const int headLength = snprintf(head, sizeof head, "<%d>%s %.200s[%d]: ", s_nFacilityUser | In_nLevel,
                                    stamp, m_sTag.c_str(), static_cast<int>(getpid()));
    if (headLength <= 0)
        return false;
    const size_t textLength = In_nLength < s_nMaxText ? In_nLength : s_nMaxText;
    // Both parts leave as one datagram without copying the text; sendmsg only reads them, which
    // permits the const_cast.
    iovec parts[2] = {{head, static_cast<size_t>(headLength)}, {const_cast<char*>(In_pText), textLength}};
    msghdr message;
    memset(&message, 0, sizeof message);
    message.msg_name = &address;
    message.msg_namelen = sizeof address;
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    return sendmsg(m_nFd, &message, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0;
}

} // namespace Zor
