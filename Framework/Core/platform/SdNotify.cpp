/*
 * Sends state text to the service manager over a Unix datagram socket. One helper turns
 * NOTIFY_SOCKET into an address, and its zero length is the shared sign of an unusable value. The
 * variable is read anew on each call, so nothing is kept between calls.
 */
#include "SdNotify.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace Zor::Vyr
{
namespace
{

// Fills the address from NOTIFY_SOCKET; returns its length, 0 when unusable.
socklen_t notifyAddress(sockaddr_un& Out_Address)
{
    const char* name = std::getenv("NOTIFY_SOCKET");
    if (name == nullptr)
        return 0;
    const size_t length = std::strlen(name);
    // A length equal to the array size is refused as well, since a path needs room for its closing
    // zero.
    if (length < 2 || length >= sizeof Out_Address.sun_path || (name[0] != '/' && name[0] != '@'))
        return 0;
    std::memset(&Out_Address, 0, sizeof Out_Address);
    Out_Address.sun_family = AF_UNIX;
    std::memcpy(Out_Address.sun_path, name, length);
    if (name[0] == '@')
        Out_Address.sun_path[0] = '\0';
    // A path counts its closing zero; an abstract name must not, because every byte within the
    // length belongs to the name. "/run/n" gives the offset plus 7, "@n" the offset plus 2.
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length + (name[0] == '@' ? 0 : 1));
}

} // namespace

bool SdNotify::available()
{
    sockaddr_un address;
    return notifyAddress(address) != 0;
}

QString SdNotify::problem()
{
    sockaddr_un address;
    if (notifyAddress(address) != 0)
        return QString();
    const char* name = std::getenv("NOTIFY_SOCKET");
    if (name == nullptr)
        return QStringLiteral("NOTIFY_SOCKET is not set");
    return QStringLiteral("NOTIFY_SOCKET '%1' names no socket (a path or an @abstract name)")
        .arg(QString::fromLocal8Bit(name));
}

bool SdNotify::notify(const QByteArray& In_State)
{
    sockaddr_un address;
    const socklen_t length = notifyAddress(address);
    if (length == 0)
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ssize_t sent;
    do
        sent = ::sendto(fd, In_State.constData(), In_State.size(), MSG_NOSIGNAL,
                        reinterpret_cast<const sockaddr*>(&address), length);
    while (sent < 0 && errno == EINTR);
    ::close(fd);
    return sent == In_State.size();
}

} // namespace Zor::Vyr
