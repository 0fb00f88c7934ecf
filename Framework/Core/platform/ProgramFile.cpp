/*
 * Derives a module name from the text of a path and writes a terminal title as one escape
 * sequence.
 */
#include "ProgramFile.h"

#include <Zor/Vyr/WriteAll.h>

#include <QFileInfo>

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
    // BEL or ESC inside the title would end the sequence early; UTF-8 bytes from 0x80 up pass.
    for (char c : title.toUtf8())
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f)
            text += c;
    const QByteArray escape = "\x1b]0;" + text + '\x07';
    (void)writeAll(STDOUT_FILENO, escape.constData(), static_cast<size_t>(escape.size()));
}

} // namespace Zor::Vyr
