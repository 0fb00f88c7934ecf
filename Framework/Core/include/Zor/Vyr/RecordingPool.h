#pragma once

#include <Zor/Uuid.h>
#include <Zor/Vyr/CoreExport.h>

#include <QDateTime>
#include <QString>
#include <QtGlobal>

namespace Zor::Vyr
{

// Names of folders and files in the installation's call pool (one "<tenant>.ZorTenant" folder
// per tenant), date sub-folders made from a short token, and the free space left there.
class ZOR_CORE_EXPORT RecordingPool
{
public:
    // Depth of sub-folders (no operation reads it).
    static const int SubDirLevels;
    // Bytes per sub-folder name (no operation reads it).
    static const int SubDirBytes;

    // Date folders for the token: Y, M, D and H give "YEAR_yyyy", "MONTH_MM", "DAY_dd" and
    // "HOUR_hh", each character adds "/" once the path is not empty; empty for an invalid time.
    static QString pathFromToken(const QString& token, const QDateTime& dateTime);
    // The tenant's folder in the call pool, or the sub-path inside it.
    static QString packagePath(const Zor::Uuid& tenant, const Zor::Uuid& package, const QString& subPath);
    // The package's file inside packagePath.
    static QString packageFilePath(const Zor::Uuid& tenant, const Zor::Uuid& package, const QString& subPath);
    // Free bytes for the calling user on the volume of the call-pool folder; 0 when unknown.
    static quint64 bytesFree();

private:
    RecordingPool() = delete;
};

} // namespace Zor::Vyr
