/*
 * Makes the shared data folder the process's working directory, creating it if needed, and
 * separately sends log lines to standard error.
 */
#include "config/DataFolder.h"

#include <Zor/Vyr/CommonAppData.h>
#include <Zor/Vyr/GroupAccess.h>

#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace Zor::Vyr
{

QString dataFolderPath(QString* error)
{
    const QString path = QDir(CommonAppData::programPath()).absolutePath();
    QDir dir(path);
    if (!dir.exists())
    {
        // "." stands for the folder itself; missing parents are created with it.
        if (!dir.mkpath(QStringLiteral(".")))
        {
            if (error)
                *error = QStringLiteral("The data folder %1 cannot be created.").arg(path);
            return path;
        }
        // The service, running under its own account of the folder's group, writes here too.
        int accessError = 0;
        grantFolderGroupFullAccess(path, &accessError);
    }
    if (!QDir::setCurrent(path))
    {
        if (error)
            *error = QStringLiteral("The data folder %1 cannot be entered.").arg(path);
        return path;
    }
    if (error)
        error->clear();
    // Asked from the system after the change, so it can differ from path where a symbolic link was
    // resolved.
    return QDir::currentPath();
}

void writeLogLine(const QString& line)
{
    const QByteArray text = QStringLiteral("Zor.FerrowConfiguration: %1\n").arg(line).toLocal8Bit();
    // Written by length, not as a format string, so a "%" in the line stays literal.
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
    std::fflush(stderr);
}

} // namespace Zor::Vyr
