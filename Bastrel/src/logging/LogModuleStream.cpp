/*
 * Carries log entries over a byte stream. Output sends each entry as a record of length, type and
 * text, and Process reads such records at the other end and logs them again. A length of zero,
 * sent by the destructor, ends the sequence. Both sides switch logging off through the shared
 * s_bDisabledAll while they use the stream, and put back the value they found.
 */
#include <Zor/LogModuleStream.h>

#include "io/StreamModes.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace Zor
{

namespace
{
bool writeWhole(ByteStream& In_Stream, const void* In_pData, uint32_t In_nLength)
{
    return In_Stream.writeData(In_pData, In_nLength, StreamMode::Whole) == In_nLength;
}

bool readWhole(ByteStream& In_Stream, void* Out_pBuffer, uint32_t In_nLength)
{
    return In_Stream.readData(Out_pBuffer, In_nLength, StreamMode::Whole) == In_nLength;
}

// Lowest byte first, whatever the byte order of the machine: 300 is stored as 44, 1, 0, 0.
void putU32(unsigned char* Out_pBytes, uint32_t In_nValue)
{
    for (int i = 0; i < 4; ++i)
        Out_pBytes[i] = static_cast<unsigned char>(In_nValue >> (8 * i));
}

uint32_t getU32(const unsigned char* In_pBytes)
{
    // The top byte is made unsigned before the shift, because a value of 128 or more would not fit
    // a signed int when moved up by 24 bits.
    return In_pBytes[0] | In_pBytes[1] << 8 | In_pBytes[2] << 16 | static_cast<uint32_t>(In_pBytes[3]) << 24;
}
} // namespace

LogModuleStream::LogModuleStream(ByteStream* In_pStream, LogSeverity In_nThreshold) : m_pStream(In_pStream)
{
    m_nThreshold = In_nThreshold;
}

LogModuleStream* LogModuleStream::create(ByteStream* In_pStream, LogSeverity In_nThreshold)
{
    return In_pStream ? new LogModuleStream(In_pStream, In_nThreshold) : nullptr;
}

LogModuleStream::~LogModuleStream()
{
    unregisterSink();
    if (!m_pStream.isNull())
    {
        unsigned char end[4];
        putU32(end, 0);
        // The result is ignored, since the stream is closed next either way.
        writeWhole(*m_pStream, end, sizeof end);
        m_pStream->close();
        m_pStream.clear();
    }
}

void LogModuleStream::Output(LogEntryType In_nType, LogSeverity In_nSeverity, const char*, int)
{
    if (Ignore(In_nType, In_nSeverity, m_nThreshold))
        return;
    const uint32_t length = static_cast<uint32_t>(s_Offset + s_StrLen);
    unsigned char head[8];
    putU32(head, length);
    // The severity is not part of the record, which is why Process logs each entry as LOG_TRACE.
    putU32(head + 4, In_nType);
    // Nothing the stream logs while it writes may reach the sinks.
    const bool wasDisabled = s_bDisabledAll.exchange(true);
    const bool written = writeWhole(*m_pStream, head, 4) && writeWhole(*m_pStream, head + 4, 4) &&
                         writeWhole(*m_pStream, s_pBuffer, length);
    s_bDisabledAll.store(wasDisabled);
    // The object must come from new, as create makes it, and no member may be touched after this
    // line.
    if (!written)
        delete this; // leaves the sink list; the front end goes on with the next sink
}

void LogModuleStream::Process(ByteStream* In_pStream)
{
    if (!In_pStream)
        return;
    AutoPointer<ByteStream> stream(In_pStream);
    std::unique_ptr<char[]> line(new char[s_nMaxLine + 1]);
    _LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_TRACE, "--OPENED--");
    // Whether logging was switched off before; it is put back as it was, never just switched on.
    const bool wasDisabled = s_bDisabledAll.exchange(true);
    for (;;)
    {
        unsigned char number[4];
        if (!readWhole(*stream, number, 4))
            break;
        const uint32_t length = getU32(number);
        // Stops on the end mark, and also when the stream ends inside a record; such a partial
        // record is not logged.
        if (length == 0 || !readWhole(*stream, number, 4))
            break;
        const uint32_t type = getU32(number);
        // A record longer than the buffer is cut; the rest of it is read and dropped.
        const uint32_t kept = length < s_nMaxLine ? length : s_nMaxLine;
        if (!readWhole(*stream, line.get(), kept))
            break;
        bool complete = true;
        // The rest must be consumed, or the next length would be read from the middle of this
        // text. A rest of 10000 bytes goes in chunks of 4096, 4096 and 1808.
        for (uint32_t left = length - kept; left > 0 && complete;)
        {
            char drop[4096];
            const uint32_t chunk = left < sizeof drop ? left : static_cast<uint32_t>(sizeof drop);
            complete = readWhole(*stream, drop, chunk);
            left -= chunk;
        }
        if (!complete)
            break;
        // The buffer has one byte more than s_nMaxLine, so the terminator fits a cut record too.
        line[kept] = '\0';
        // The earlier state returns just for this call, otherwise the received entry would be
        // suppressed as well. The "%s" keeps percent signs in the text from being read as a
        // format.
        s_bDisabledAll.store(wasDisabled);
        _LOG(static_cast<LogEntryType>(type), __FILE__, __LINE__, LOG_TRACE, "%s", line.get());
        s_bDisabledAll.store(true);
    }
    line.reset();
    s_bDisabledAll.store(wasDisabled);
    _LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_TRACE, "--CLOSED--");
}

} // namespace Zor
