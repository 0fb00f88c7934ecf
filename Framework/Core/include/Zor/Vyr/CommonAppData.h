#pragma once

#include <Zor/Vyr/CoreExport.h>

#include <QString>

namespace Zor::Vyr
{

// The system's folder in the machine's common application data: /var/lib/zor, or the folder
// named by ZOR_COMMON_APPDATA. Both programs find their shared data folder through it.
class ZOR_CORE_EXPORT CommonAppData
{
public:
    // The system's common application-data folder.
    static QString path();
    // The data folder of one product inside it ("ferrow" for the export service and its GUI).
    static QString programPath(const QString& product = QStringLiteral("ferrow"));
};

} // namespace Zor::Vyr
