#pragma once

#include <Zor/Vyr/CoreExport.h>
#include <Zor/Vyr/VersionType.h>

#include <QString>

namespace Zor::Vyr
{

// The registered name and version of a program or library, with a program's service texts.
struct ZOR_CORE_EXPORT VersionInfo
{
    // Display name.
    QString name;
    // Version number.
    VersionType version;
    // Name under which the program runs as a service (and its console title).
    QString serviceName;
    // Description of the service; also the title of the log file.
    QString serviceDescription;
    // Services the program's service depends on.
    QString serviceDependencies;

    // The version text: high padded with blanks to two places, low and build with zeros
    // (80.5.0 gives "80.05.00", 8.5.0 gives " 8.05.00").
    static QString toString(uint32_t high, uint32_t low, uint32_t build);
    // The version text of the version.
    static QString toString(const VersionType& version);
    // Reads "high.low.build"; missing parts and parts that are no number count as 0, parts
    // after the third are ignored.
    static VersionType fromString(const QString& text);
};

} // namespace Zor::Vyr
