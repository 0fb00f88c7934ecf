#pragma once

#include <Zor/AutoPointer.h>
#include <Zor/ByteStream.h>
#include <Zor/LogModule.h>

namespace Zor
{

// A sink that writes every line as a record into a byte stream, for another process to log
// again with Process. Record: length (u32), entry type (u32), the line (no line feed); all
// numbers little-endian; a length of 0 ends the stream.
class LogModuleStream : public LogModule
{
public:
    // Registers a stream sink over the stream with the given threshold; it deletes itself on
    // its first failed write.
    static LogModuleStream* create(ByteStream* In_pStream, LogSeverity In_nThreshold);

    // Writes the end mark, closes the stream and leaves the sink list.
    ~LogModuleStream() override;

    // Writes the line as one record.
    void Output(LogEntryType In_nType, LogSeverity In_nSeverity, const char* In_pSourceFile,
                int In_nLine) override;

    // Reads records from the stream until it ends and logs each one here, as an entry of the
    // record's type with severity TRACE, between "--OPENED--" and "--CLOSED--".
    static void Process(ByteStream* In_pStream);

    // Longest line text a record may carry; a longer one is cut to it.
    static constexpr uint32_t s_nMaxLine = s_nBufferSize - 1;

private:
    LogModuleStream(ByteStream* In_pStream, LogSeverity In_nThreshold);

    AutoPointer<ByteStream> m_pStream;
};

} // namespace Zor
