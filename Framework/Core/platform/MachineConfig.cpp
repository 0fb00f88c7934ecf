#include "MachineConfig.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace Zor::Vyr
{

QString MachineConfig::filePath()
{
    const QString folder = qEnvironmentVariable("ZOR_CONFIG_DIR", QStringLiteral("/etc/zor"));
    return QDir(folder).filePath(QStringLiteral("zor.conf"));
}

QString MachineConfig::readProblem()
{
    const QByteArray path = QFile::encodeName(filePath());
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0)
    {
        ::close(fd);
        return QString();
    }
    // A missing file is no problem of reading: it has no machine id yet.
    return errno == ENOENT ? QString() : QString::fromLocal8Bit(std::strerror(errno));
}

QString MachineConfig::value(const QString& key)
{
    // Only read: a missing file stays missing.
    const QSettings file(filePath(), QSettings::IniFormat);
    const QVariant value = file.value(key);
    if (!value.isValid())
        return QString();
    const QString text = value.toString();
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace Zor::Vyr
