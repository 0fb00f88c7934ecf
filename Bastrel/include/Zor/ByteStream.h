#pragma once

#include <Zor/AutoPointer.h>
#include <Zor/IRefObject.h>
#include <Zor/LogObject.h>
#include <Zor/LogTypes.h>
#include <Zor/RefObject.h>
#include <Zor/String.h>

#include <cstdarg>

namespace Zor
{

class ConnectionHelper;
class Section;
class TypeClass;

// The library's abstract byte stream: reads and writes bytes and can be stacked on another
// stream, to which every operation it does not implement itself is passed.
class ByteStream : public RefObject
{
public:
    // Feature bit: a read in mode 1 leaves the bytes in the stream.
    static constexpr int FeaturePeek = 1;
    // Feature bits: blocking can be switched.
    static constexpr int FeatureBlocking = 6;
    // Feature bit: dataAvailable is a meaningful probe.
    static constexpr int FeatureProbe = 8;
    // Feature bit: a socket or serial connection.
    static constexpr int FeatureConnection = 16;
    // The failure result of dataAvailable, readData and writeData.
    static constexpr unsigned long Failed = 0xFFFFFFFFUL;

    // The type object ("ByteStream", no stream id).
    static TypeClass s_TypeClass;

    // Nothing attached, no parent.
    ByteStream();
    // Attached to the lower stream.
    explicit ByteStream(ByteStream* In_pLower);
    // Same parent pointer, shares the attached stream and the logger.
    ByteStream(const ByteStream& In_other);
    // Releases the attached stream.
    ~ByteStream() override;

    // Type "ByteStream" (or the derived stream's type).
    const TypeClass& getType() const override;

    // True when every feature bit asked for is supported.
    virtual bool supports(int In_nFeature);
    // Attaches the lower stream (null detaches).
    virtual bool attach(ByteStream* In_pLower);
    // Inserts the stream directly below this one.
    virtual bool chain(ByteStream* In_pStream);
    // Takes this stream out of its stack, joining the streams above and below it.
    virtual bool unchain();
    // This stream when it is an instance of the type, else the attached stream's answer.
    virtual ByteStream* find(const TypeClass& In_type);
    // Switches blocking reads.
    virtual bool setBlocking(bool In_bBlocking);
    // Bytes that can be read now; Failed on error. Mode 1 probes without blocking.
    virtual unsigned long dataAvailable(int In_nMode);
    // Reads up to the length (mode 0), peeks (1) or reads the whole length (2); Failed on error.
    virtual unsigned long readData(void* Out_pBuffer, unsigned long In_nLength, int In_nMode);
    // Writes the bytes (mode 2: the whole length, 4: through any buffer); Failed on error.
    virtual unsigned long writeData(const void* In_pData, unsigned long In_nLength, int In_nMode);
    // A description of the endpoint.
    virtual String getInfo();
    // The connection helper, null when none.
    virtual ConnectionHelper* getHelper() const;
    // Prepares a connection with the helper.
    virtual bool prepare(ConnectionHelper* In_pHelper);
    // Connects.
    virtual bool connect();
    // Whether the stream can be used.
    virtual bool isValid() const;
    // Writes out what is buffered.
    virtual bool flush();
    // Closes the stream.
    virtual bool close();
    // Drops what is buffered.
    virtual bool clear();
    // The stream's logger: the shared "ByteStream" logger, fetched on first request.
    virtual LogObject* getLogObject() const;

    // Reads one byte (0 to 255), -1 when none came.
    int get(int In_nMode);
    // Writes one byte; true when it was written.
    bool put(unsigned char In_nByte, int In_nMode);
    // Reads exactly the length; true when it came.
    bool read(void* Out_pBuffer, unsigned long In_nLength, int In_nMode);
    // Writes exactly the length; true when it was written.
    bool write(const void* In_pData, unsigned long In_nLength, int In_nMode);
    // The stream below.
    ByteStream* getAttachedStream() const { return m_attached.ptr(); }
    // The stream above.
    ByteStream* getParentStream() const { return m_pParent; }
    // The stream's logger.
    operator LogObject*() { return getLogObject(); }
    // The stream's logger.
    operator LogObject*() const { return getLogObject(); }

    // Logs through the stream's logger.
    void Log(LogEntryType In_nType, const char* In_pSourceFile, int In_nLine, LogSeverity In_nSeverity,
             const char* In_pFormat, ...) const __attribute__((format(printf, 6, 7)));
    // Logs the Section as XML text (elements only) through the stream's logger.
    void Log(LogEntryType In_nType, const char* In_pSourceFile, int In_nLine, LogSeverity In_nSeverity,
             const Section& In_Section) const;
    // Logs through the stream's logger.
    void vLog(LogEntryType In_nType, const char* In_pSourceFile, int In_nLine, LogSeverity In_nSeverity,
              const char* In_pFormat, va_list In_Args) const __attribute__((format(printf, 6, 0)));
    // Logs the Section as XML text (elements only) through the stream's logger.
    void vLog(LogEntryType In_nType, const char* In_pSourceFile, int In_nLine, LogSeverity In_nSeverity,
              const Section& In_Section) const;

private:
    ByteStream& operator=(const ByteStream&) = delete;

    ByteStream* m_pParent;
    AutoPointer<ByteStream> m_attached;
    // Empty until first asked for; mutable because the const getter fills it.
    mutable IRefObject<LogObject> m_Logger;
};

} // namespace Zor
