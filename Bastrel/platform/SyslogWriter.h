#pragma once

#include <cstddef>
#include <string>

namespace Zor
{

// Sends messages to the local syslog socket (the stand-in of the Windows event log).
// A datagram is sent without waiting: when syslog is down or its queue is full the message
// is dropped, so the caller never blocks.
class SyslogWriter
{
public:
    // Syslog severities used by the event-log sink.
    enum Level
    {
        Error = 3,
        Warning = 4,
        Information = 6
    };

    // Opens a datagram socket for messages tagged with the source name; see isOpen.
    explicit SyslogWriter(const char* In_pSourceName);
    // Closes the socket.
    ~SyslogWriter();

    SyslogWriter(const SyslogWriter&) = delete;
    SyslogWriter& operator=(const SyslogWriter&) = delete;

    // True when the socket could be made (the stand-in of a registered event source).
    bool isOpen() const { return m_nFd >= 0; }

    // Sends one message of the given level; false when it was not delivered.
    bool write(Level In_nLevel, const char* In_pText, size_t In_nLength);

    // The socket path new writers send to ("/dev/log"); tests point it at their own socket.
    static void setSocketPath(const char* In_pPath);

    // Longest text sent in one message; longer texts are cut.
    static constexpr size_t s_nMaxText = 8192;

private:
    int m_nFd;
    std::string m_sTag;
    std::string m_sPath;
};

} // namespace Zor
