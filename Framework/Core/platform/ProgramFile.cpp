#include "ProgramFile.h"

#include <QFileInfo>

#include <cerrno>
#include <unistd.h>

namespace Zor::Vyr
{

QString ProgramFile::moduleName(const QString& filePath)
{
    QString name = QFileInfo(filePath).fileName();
    if (name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        name.chop(4);
    return name;
}

void ProgramFile::setConsoleTitle(const QString& title)
{
    if (!::isatty(STDOUT_FILENO))
        return;
    QByteArray text;
    for (char c : title.toUtf8())
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f)
            text += c;
    const QByteArray escape = "\x1b]0;" + text + '\x07';
    qsizetype done = 0;
    while (done < escape.size())
    {
        const ssize_t written = ::write(STDOUT_FILENO, escape.constData() + done, escape.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        done += written;
    }
}

} // namespace Zor::Vyr
