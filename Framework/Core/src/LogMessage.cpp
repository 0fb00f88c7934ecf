#include <Zor/Vyr/LogMessage.h>

#include <Zor/LogModule.h>
#include <Zor/Object.h>
#include <Zor/Uuid.h>
#include <Zor/Vyr/StringConversion.h>
#if __has_include(<Zor/LogObject.h>)
#include <Zor/LogObject.h>
#define ZOR_HAVE_LOG_OBJECT 1
#endif

#include <QHash>
#include <QList>
#include <QMap>
#include <QThread>

#include <cstdarg>

namespace Zor::Vyr
{

const QString LogMessage::dateTimeFormat = QStringLiteral("yyyy/MM/dd HH:mm:ss,zzz");

LogMessage::LogMessage(Zor::LogObject* logger, const Zor::String& logHeader, Zor::LogSeverity severity,
                       Zor::LogEntryType level)
    : m_severity(severity), m_level(level), m_logger(logger),
      m_enabled(Zor::LogModule::WouldLog(level, severity)), m_logHeader(logHeader)
{
}

LogMessage::LogMessage(Zor::LogObject* logger, const Zor::String& logHeader, Zor::LogSeverity severity,
                       Zor::LogEntryType level, const char* format, ...)
    : LogMessage(logger, logHeader, severity, level)
{
    if (!m_enabled || !format)
        return;
    va_list args;
    va_start(args, format);
    m_text = QString::vasprintf(format, args);
    va_end(args);
}

LogMessage::~LogMessage()
{
    if (!m_enabled)
        return;
    // The text always goes through "%s": percent signs in it are written as they are.
    const QByteArray text = m_text.toLocal8Bit();
#ifdef ZOR_HAVE_LOG_OBJECT
    if (m_logger && !m_logHeader.isEmpty())
        m_logger->Log(m_logHeader, m_level, __FILE__, __LINE__, m_severity, "%s", text.constData());
    else if (m_logger)
        m_logger->Log(m_level, __FILE__, __LINE__, m_severity, "%s", text.constData());
    else
#endif
        Zor::LogModule::_LOG(m_level, __FILE__, __LINE__, m_severity, "%s", text.constData());
}

LogMessage& LogMessage::append(const QString& text)
{
    if (m_enabled)
        m_text += text;
    return *this;
}

LogMessage& LogMessage::operator<<(const char* text)
{
    if (m_enabled && text)
        m_text += QString::fromUtf8(text);
    return *this;
}

LogMessage& LogMessage::operator<<(const QString& text)
{
    return append(text);
}

LogMessage& LogMessage::operator<<(const QByteArray& text)
{
    if (m_enabled)
        m_text += QString::fromUtf8(text);
    return *this;
}

LogMessage& LogMessage::operator<<(const Zor::String& text)
{
    if (m_enabled)
        m_text += fromZorString(text);
    return *this;
}

LogMessage& LogMessage::operator<<(const QLatin1String& text)
{
    if (m_enabled)
        m_text += text;
    return *this;
}

LogMessage& LogMessage::operator<<(const QStringView& text)
{
    if (m_enabled)
        m_text += text;
    return *this;
}

LogMessage& LogMessage::operator<<(const QChar& character)
{
    if (m_enabled)
        m_text += character;
    return *this;
}

LogMessage& LogMessage::operator<<(char character)
{
    if (m_enabled)
        m_text += QChar::fromLatin1(character);
    return *this;
}

LogMessage& LogMessage::operator<<(bool value)
{
    if (m_enabled)
        m_text += QLatin1Char(value ? '1' : '0');
    return *this;
}

LogMessage& LogMessage::operator<<(short value)
{
    if (m_enabled)
        m_text += QString::number(value);
    return *this;
}

LogMessage& LogMessage::operator<<(unsigned short value)
{
    if (m_enabled)
        m_text += QString::number(value);
    return *this;
}

LogMessage& LogMessage::operator<<(int value)
{
    if (m_enabled)
        m_text += QString::number(value);
    return *this;
}

LogMessage& LogMessage::operator<<(unsigned int value)
{
    if (m_enabled)
        m_text += QString::number(value);
    return *this;
}

LogMessage& LogMessage::operator<<(long value)
{
    if (m_enabled)
        m_text += QString::number(value);
    return *this;
}

LogMessage& LogMessage::operator<<(unsigned long value)
{
    if (m_enabled)
        m_text += QString::number(value);
    return *this;
}

LogMessage& LogMessage::operator<<(long long value)
{
    if (m_enabled)
        m_text += QString::number(value);
    return *this;
}

LogMessage& LogMessage::operator<<(unsigned long long value)
{
    if (m_enabled)
        m_text += QString::number(value);
    return *this;
}

LogMessage& LogMessage::operator<<(float value)
{
    if (m_enabled)
        m_text += QString::number(value, 'g', 6);
    return *this;
}

LogMessage& LogMessage::operator<<(double value)
{
    if (m_enabled)
        m_text += QString::number(value, 'g', 6);
    return *this;
}

LogMessage& LogMessage::operator<<(const Zor::Uuid& id)
{
    if (m_enabled)
        m_text += fromZorString(id.toString());
    return *this;
}

LogMessage& LogMessage::operator<<(const Zor::Object& object)
{
    if (m_enabled)
        m_text += fromZorString(object.toDebugString());
    return *this;
}

LogMessage& LogMessage::operator<<(const QDateTime& time)
{
    if (m_enabled)
        m_text += time.toString(dateTimeFormat);
    return *this;
}

LogMessage& LogMessage::operator<<(const QVariant& value)
{
    if (m_enabled)
        render(m_text, value);
    return *this;
}

void LogMessage::render(QString& out, const QVariant& value)
{
    switch (value.typeId())
    {
    case QMetaType::QVariantMap:
    {
        const QVariantMap map = value.toMap();
        out += QLatin1Char('(');
        for (auto it = map.cbegin(); it != map.cend(); ++it)
        {
            out += QLatin1Char('(') + it.key() + QLatin1String(", ");
            render(out, it.value());
            out += QLatin1Char(')');
        }
        out += QLatin1Char(')');
        break;
    }
    case QMetaType::QVariantHash:
    {
        const QVariantHash hash = value.toHash();
        out += QLatin1Char('(');
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
        {
            out += QLatin1Char('(') + it.key() + QLatin1String(", ");
            render(out, it.value());
            out += QLatin1Char(')');
        }
        out += QLatin1Char(')');
        break;
    }
    case QMetaType::QVariantList:
    {
        const QVariantList list = value.toList();
        out += QLatin1Char('(');
        for (qsizetype i = 0; i < list.size(); ++i)
        {
            if (i > 0)
                out += QLatin1String(", ");
            render(out, list[i]);
        }
        out += QLatin1Char(')');
        break;
    }
    default:
        out += value.toString();
        break;
    }
}

Zor::LogObject* LogMessage::threadLogger()
{
#ifdef ZOR_HAVE_LOG_OBJECT
    QThread* thread = QThread::currentThread();
    const QString name = thread ? thread->objectName() : QString();
    if (name.isEmpty())
        return nullptr;
    return Zor::LogObject::getLogObject(toZorString(name));
#else
    return nullptr;
#endif
}

} // namespace Zor::Vyr
