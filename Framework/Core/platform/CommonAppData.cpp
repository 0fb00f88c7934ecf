/*
 * Takes a base folder from ZOR_COMMON_APPDATA, or a fixed default when that is unset or empty, and
 * joins product names onto it.
 */
#include <Zor/Vyr/CommonAppData.h>

#include <QDir>

namespace Zor::Vyr
{

QString CommonAppData::path()
{
    const QString folder = qEnvironmentVariable("ZOR_COMMON_APPDATA");
    return QDir::cleanPath(folder.isEmpty() ? QStringLiteral("/var/lib/zor") : QDir(folder).absolutePath());
}

QString CommonAppData::programPath(const QString& product)
{
    return QDir(path()).filePath(product);
}

} // namespace Zor::Vyr
