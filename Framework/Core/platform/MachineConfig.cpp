#include "MachineConfig.h"

#include <QDir>
#include <QSettings>

namespace Zor::Vyr
{

QString MachineConfig::filePath()
{
    const QString folder = qEnvironmentVariable("ZOR_CONFIG_DIR", QStringLiteral("/etc/zor"));
    return QDir(folder).filePath(QStringLiteral("zor.conf"));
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
