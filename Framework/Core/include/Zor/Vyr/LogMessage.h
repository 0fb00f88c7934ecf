#pragma once

#include <Zor/LogModule.h>
#include <Zor/LogTypes.h>
#include <Zor/String.h>
#include <Zor/Vyr/CoreExport.h>

#include <QByteArray>
#include <QChar>
#include <QDateTime>
#include <QLatin1String>
#include <QString>
#include <QStringView>
#include <QVariant>

namespace Zor
{
class LogObject;
class Object;
class Uuid;
} // namespace Zor

namespace Zor::Vyr
{

// A stream-style log record: text and values are streamed in with <<, and the record writes
// one entry when it is destroyed (normally at the end of the statement that made it). It
// formats nothing when the logging service would not write an entry of its kind.
class ZOR_CORE_EXPORT LogMessage
{
public:
    // A record for the logger (null: the global entry) with an optional log header.
    LogMessage(Zor::LogObject* logger, const Zor::String& logHeader, Zor::LogSeverity severity,
               Zor::LogEntryType level)
        : m_severity(severity), m_level(level), m_logger(logger),
          m_enabled(Zor::LogModule::WouldLog(level, severity))
    {
        if (m_enabled)
            m_logHeader = logHeader;
    }
    // The same with the text made from a printf format and its arguments (only when enabled).
    LogMessage(Zor::LogObject* logger, const Zor::String& logHeader, Zor::LogSeverity severity,
               Zor::LogEntryType level, const char* format, ...) __attribute__((format(printf, 6, 7)));
    // Copies every member; the enabled state is not asked again.
    LogMessage(const LogMessage& other) = default;
    // Copies every member; the enabled state is not asked again.
    LogMessage& operator=(const LogMessage& other) = default;
    // Writes the entry when the record is enabled.
    ~LogMessage()
    {
        if (m_enabled)
            write();
    }

    // Severity of the entry.
    Zor::LogSeverity getSeverity() const { return m_severity; }
    // Entry type of the entry.
    Zor::LogEntryType getLevel() const { return m_level; }
    // The text streamed in so far.
    QString getText() const { return m_text; }

    // Appends the bytes read as UTF-8.
    LogMessage& operator<<(const char* text)
    {
        if (m_enabled)
            put(text);
        return *this;
    }
    // Appends the text.
    LogMessage& operator<<(const QString& text)
    {
        if (m_enabled)
            put(text);
        return *this;
    }
    // Appends the bytes read as UTF-8.
    LogMessage& operator<<(const QByteArray& text)
    {
        if (m_enabled)
            put(text);
        return *this;
    }
    // Appends the bytes read as UTF-8.
    LogMessage& operator<<(const Zor::String& text)
    {
        if (m_enabled)
            put(text);
        return *this;
    }
    // Appends the text read as Latin-1.
    LogMessage& operator<<(const QLatin1String& text)
    {
        if (m_enabled)
            put(text);
        return *this;
    }
    // Appends the text.
    LogMessage& operator<<(const QStringView& text)
    {
        if (m_enabled)
            put(text);
        return *this;
    }
    // Appends the character.
    LogMessage& operator<<(const QChar& character)
    {
        if (m_enabled)
            put(character);
        return *this;
    }
    // Appends the Latin-1 character of that code.
    LogMessage& operator<<(char character)
    {
        if (m_enabled)
            put(character);
        return *this;
    }
    // Appends 1 for true, 0 for false.
    LogMessage& operator<<(bool value)
    {
        if (m_enabled)
            put(value);
        return *this;
    }
    // Appends the number in decimal.
    LogMessage& operator<<(short value)
    {
        if (m_enabled)
            put(static_cast<long long>(value));
        return *this;
    }
    // Appends the number in decimal.
    LogMessage& operator<<(unsigned short value)
    {
        if (m_enabled)
            put(static_cast<unsigned long long>(value));
        return *this;
    }
    // Appends the number in decimal.
    LogMessage& operator<<(int value)
    {
        if (m_enabled)
            put(static_cast<long long>(value));
        return *this;
    }
    // Appends the number in decimal.
    LogMessage& operator<<(unsigned int value)
    {
        if (m_enabled)
            put(static_cast<unsigned long long>(value));
        return *this;
    }
    // Appends the number in decimal.
    LogMessage& operator<<(long value)
    {
        if (m_enabled)
            put(static_cast<long long>(value));
        return *this;
    }
    // Appends the number in decimal.
    LogMessage& operator<<(unsigned long value)
    {
        if (m_enabled)
            put(static_cast<unsigned long long>(value));
        return *this;
    }
    // Appends the number in decimal.
    LogMessage& operator<<(long long value)
    {
        if (m_enabled)
            put(value);
        return *this;
    }
    // Appends the number in decimal.
    LogMessage& operator<<(unsigned long long value)
    {
        if (m_enabled)
            put(value);
        return *this;
    }
    // Appends the number with six significant digits ('g').
    LogMessage& operator<<(float value)
    {
        if (m_enabled)
            put(static_cast<double>(value));
        return *this;
    }
    // Appends the number with six significant digits ('g').
    LogMessage& operator<<(double value)
    {
        if (m_enabled)
            put(value);
        return *this;
    }
    // Appends the identifier's text form (lower-case 8-4-4-4-12).
    LogMessage& operator<<(const Zor::Uuid& id)
    {
        if (m_enabled)
            put(id);
        return *this;
    }
    // Appends the object's debug text.
    LogMessage& operator<<(const Zor::Object& object)
    {
        if (m_enabled)
            put(object);
        return *this;
    }
    // Appends the time as "yyyy/MM/dd HH:mm:ss,zzz".
    LogMessage& operator<<(const QDateTime& time)
    {
        if (m_enabled)
            put(time);
        return *this;
    }
    // Appends the value; maps, hashes and lists are written as "((key, value)...)" and "(a, b)".
    LogMessage& operator<<(const QVariant& value)
    {
        if (m_enabled)
            put(value);
        return *this;
    }

    // The logger named after the current thread's object name; null for an unnamed thread.
    static Zor::LogObject* threadLogger();

    // Pattern of QDateTime values.
    static const QString dateTimeFormat;

private:
    // The appending and writing, done only for an enabled record: a disabled record costs the
    // enabled test alone.
    void put(const char* text);
    void put(const QString& text);
    void put(const QByteArray& text);
    void put(const Zor::String& text);
    void put(const QLatin1String& text);
    void put(const QStringView& text);
    void put(const QChar& character);
    void put(char character);
    void put(bool value);
    void put(long long value);
    void put(unsigned long long value);
    void put(double value);
    void put(const Zor::Uuid& id);
    void put(const Zor::Object& object);
    void put(const QDateTime& time);
    void put(const QVariant& value);
    void write();
    static void render(QString& out, const QVariant& value);

    Zor::LogSeverity m_severity;
    Zor::LogEntryType m_level;
    QString m_text;
    Zor::LogObject* m_logger;
    bool m_enabled;
    // Set only for an enabled record.
    Zor::String m_logHeader;
};

} // namespace Zor::Vyr
