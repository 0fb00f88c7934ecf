#include <Zor/Vyr/ConfigurationXml.h>

#include <Zor/String.h>

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zor::Vyr::ConfigurationXml
{

namespace
{

// Far more than a configuration of thousands of jobs takes; a larger file is no configuration.
constexpr qint64 s_nMaxConfigurationBytes = 64 * 1024 * 1024;

void setReason(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
}

QString systemReason(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// The UTF-16 byte order of the text, and how many bytes its mark takes; nothing for other text.
// A mark of UTF-32 (FF FE 00 00) is left to the tree reader, which names it.
std::optional<std::pair<QStringDecoder::Encoding, qsizetype>> utf16Layout(const QByteArray& bytes)
{
    if (bytes.startsWith(QByteArray("\xFF\xFE\0\0", 4)))
        return std::nullopt;
    if (bytes.startsWith("\xFF\xFE"))
        return std::make_pair(QStringDecoder::Utf16LE, qsizetype(2));
    if (bytes.startsWith("\xFE\xFF"))
        return std::make_pair(QStringDecoder::Utf16BE, qsizetype(2));
    // Without a mark: the declaration's "<?" tells the order.
    if (bytes.startsWith(QByteArray("<\0?\0", 4)))
        return std::make_pair(QStringDecoder::Utf16LE, qsizetype(0));
    if (bytes.startsWith(QByteArray("\0<\0?", 4)))
        return std::make_pair(QStringDecoder::Utf16BE, qsizetype(0));
    return std::nullopt;
}

// True when every surrogate of the text stands in a pair.
bool surrogatesPaired(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i)
    {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (text.at(i).isSurrogate())
            return false;
    }
    return true;
}

// Reads the whole file; false with the reason.
bool readWholeConfiguration(const QString& path, QByteArray* bytes, QString* error)
{
    // Not waiting for a writer of a pipe, nor reading a device.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
    {
        setReason(error, systemReason(errno));
        return false;
    }
    struct stat info = {};
    QString reason;
    if (::fstat(fd, &info) != 0)
        reason = systemReason(errno);
    else if (S_ISDIR(info.st_mode))
        reason = systemReason(EISDIR);
    else if (!S_ISREG(info.st_mode))
        reason = QStringLiteral("it is no regular file");
    else if (info.st_size > s_nMaxConfigurationBytes)
        reason = QStringLiteral("it is larger than %1 MiB").arg(s_nMaxConfigurationBytes / (1024 * 1024));
    QByteArray read;
    char buffer[65536];
    while (reason.isEmpty())
    {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            reason = systemReason(errno);
        else if (got == 0)
            break;
        else if (read.size() + got > s_nMaxConfigurationBytes)
            reason = QStringLiteral("it is larger than %1 MiB").arg(s_nMaxConfigurationBytes / (1024 * 1024));
        else
            read.append(buffer, got);
    }
    ::close(fd);
    if (!reason.isEmpty())
    {
        setReason(error, reason);
        return false;
    }
    *bytes = read;
    return true;
}

} // namespace

std::optional<QByteArray> readerText(const QByteArray& bytes, QString* error)
{
    const auto layout = utf16Layout(bytes);
    if (!layout)
        return bytes;
    const QByteArrayView units = QByteArrayView(bytes).sliced(layout->second);
    if (units.size() % 2 != 0)
    {
        setReason(error, QStringLiteral("its UTF-16 text ends in half a character"));
        return std::nullopt;
    }
    QStringDecoder decoder(layout->first, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(units);
    if (decoder.hasError() || !surrogatesPaired(text))
    {
        setReason(error, QStringLiteral("its UTF-16 text is broken (a surrogate without its pair)"));
        return std::nullopt;
    }
    // The declaration names the charset the tree reader switches to: UTF-8 now.
    static const QRegularExpression declaredEncoding(
        QStringLiteral("^(<\\?xml\\s[^>]*?\\bencoding\\s*=\\s*)([\"'])[^\"']*\\2"));
    text.replace(declaredEncoding, QStringLiteral("\\1\\2UTF-8\\2"));
    // The mark makes it UTF-8 also without a declaration (the reader's default is Latin-1).
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

QString xmlFault(const QByteArray& text)
{
    // Read as the tree reader does: text without a mark or a declared charset is Latin-1.
    static const QRegularExpression declaresEncoding(QStringLiteral("^<\\?xml\\s[^>]*?\\bencoding\\s*="));
    const bool marked = text.startsWith("\xEF\xBB\xBF");
    const bool declared = declaresEncoding.match(QString::fromLatin1(text.left(256))).hasMatch();
    QXmlStreamReader reader;
    if (marked || declared)
        reader.addData(text);
    else
        reader.addData(QString::fromLatin1(text));
    while (!reader.atEnd())
        reader.readNext();
    if (!reader.hasError())
        return {};
    return QStringLiteral("line %1, column %2: %3")
        .arg(reader.lineNumber())
        .arg(reader.columnNumber())
        .arg(reader.errorString());
}

bool parse(const QByteArray& bytes, bool rootOnly, Zor::Section* tree, QString* error)
{
    const std::optional<QByteArray> text = readerText(bytes, error);
    if (!text)
        return false;
    // The tree reader takes a C string: text after a zero byte is no part of the file.
    const qsizetype zero = text->indexOf('\0');
    const QByteArray upToZero = zero < 0 ? *text : text->left(zero);
    if (upToZero.trimmed().isEmpty() || upToZero == "\xEF\xBB\xBF")
    {
        setReason(error, bytes.isEmpty() ? QStringLiteral("it is empty") : QStringLiteral("it holds no XML"));
        return false;
    }
    Zor::Section parsed;
    if (!parsed.ReadFromString(Zor::String(upToZero.constData(), static_cast<uint32_t>(upToZero.size())),
                               rootOnly, Zor::Section::s_defaultReadCharset, Zor::String::s_defaultCharset))
    {
        const QString fault = error ? xmlFault(upToZero) : QString();
        setReason(error, fault.isEmpty() ? QStringLiteral("it is no well-formed XML")
                                         : QStringLiteral("it is no well-formed XML (%1)").arg(fault));
        return false;
    }
    *tree = parsed;
    return true;
}

bool readFile(const QString& path, bool rootOnly, Zor::Section* tree, QString* error)
{
    QByteArray bytes;
    return readWholeConfiguration(path, &bytes, error) && parse(bytes, rootOnly, tree, error);
}

} // namespace Zor::Vyr::ConfigurationXml
