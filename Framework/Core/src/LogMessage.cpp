/*
 * Collects the text of one log record and sends it to the Zor log. The put() overloads turn each
 * kind of value into text and append it to m_text, so the order of the calls is the order in the
 * record; write() then passes the finished text on. Variants go through render(), which calls
 * itself for nested containers. threadLogger() picks a log object by the name of the current
 * thread, and a null logger makes write() use the module-wide log.
 */
#include <Zor/Vyr/LogMessage.h>

#include <Zor/LogModule.h>
#include <Zor/LogObject.h>
#include <Zor/Object.h>
#include <Zor/Uuid.h>
#include <Zor/Vyr/StringConversion.h>

#include <QHash>
#include <QList>
#include <QMap>
#include <QThread>

#include <cstdarg>

namespace Zor::Vyr
{

// Milliseconds are padded to three digits, as in "2024/03/05 07:08:09,010".
const QString LogMessage::dateTimeFormat = QStringLiteral("yyyy/MM/dd HH:mm:ss,zzz");

LogMessage::LogMessage(Zor::LogObject* logger, const Zor::String& logHeader, Zor::LogSeverity severity,
                       Zor::LogEntryType level, const char* format, ...)
    : LogMessage(logger, logHeader, severity, level)
{
    // The delegated constructor has already run, so m_enabled can be tested here; a disabled
    // record skips the cost of formatting. A "%s" argument must be UTF-8, as QString::vasprintf
    // expects.
    if (!m_enabled || !format)
        return;
    va_list args;
    va_start(args, format);
    m_text = QString::vasprintf(format, args);
    va_end(args);
}

void LogMessage::write()
{
    // The text always goes through "%s": percent signs in it are written as they are.
    const QByteArray text = m_text.toLocal8Bit();
    // The header is written only together with a logger; without one the record goes to the module
    // log and the header is left out.
    if (m_logger && !m_logHeader.isEmpty())
        m_logger->Log(m_logHeader, m_level, __FILE__, __LINE__, m_severity, "%s", text.constData());
    else if (m_logger)
        m_logger->Log(m_level, __FILE__, __LINE__, m_severity, "%s", text.constData());
    else
        Zor::LogModule::_LOG(m_level, __FILE__, __LINE__, m_severity, "%s", text.constData());
}

void LogMessage::put(const char* text)
{
    if (text)
        m_text += QString::fromUtf8(text);
}

void LogMessage::put(const QString& text)
{
    m_text += text;
}

void LogMessage::put(const QByteArray& text)
{
    m_text += QString::fromUtf8(text);
}

void LogMessage::put(const Zor::String& text)
{
    m_text += fromZorString(text);
}

void LogMessage::put(const QLatin1String& text)
{
    m_text += text;
}

void LogMessage::put(const QStringView& text)
{
    m_text += text;
}

void LogMessage::put(const QChar& character)
{
    m_text += character;
}

void LogMessage::put(char character)
{
    // One char is taken as one Latin-1 character, while the char pointer overload reads UTF-8. A
    // multi-byte character must therefore be put as a whole string.
    m_text += QChar::fromLatin1(character);
}

void LogMessage::put(bool value)
{
    m_text += QLatin1Char(value ? '1' : '0');
}

void LogMessage::put(long long value)
{
    m_text += QString::number(value);
}

void LogMessage::put(unsigned long long value)
{
    m_text += QString::number(value);
}

void LogMessage::put(double value)
{
    // Six significant digits are kept: 1234567.0 becomes "1.23457e+06".
    m_text += QString::number(value, 'g', 6);
}

void LogMessage::put(const Zor::Uuid& id)
{
    m_text += fromZorString(id.toString());
}

void LogMessage::put(const Zor::Object& object)
{
    m_text += fromZorString(object.toDebugString());
}

void LogMessage::put(const QDateTime& time)
{
    m_text += time.toString(dateTimeFormat);
}

void LogMessage::put(const QVariant& value)
{
    render(m_text, value);
}

void LogMessage::render(QString& out, const QVariant& value)
{
    // A map with a = 1 and b = the list 2, 3 gives "((a, 1)(b, (2, 3)))": pairs follow each other
    // directly, list items are separated by commas. Map entries come in key order, hash entries in
    // no fixed order.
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
        // An invalid variant adds nothing. A date in a variant gets QVariant's own format here,
        // not dateTimeFormat.
        out += value.toString();
        break;
    }
}

Zor::LogObject* LogMessage::threadLogger()
{
    QThread* thread = QThread::currentThread();
    // A thread without an object name, such as one not started through Qt, yields null, which
    // write() accepts.
    const QString name = thread ? thread->objectName() : QString();
    if (name.isEmpty())
        return nullptr;
    return Zor::LogObject::getLogObject(toZorString(name));
}

} // namespace Zor::Vyr
