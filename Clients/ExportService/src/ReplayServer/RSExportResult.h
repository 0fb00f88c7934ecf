#pragma once

#include <QMetaType>
#include <QString>
#include <QUrl>

namespace Zor::Vyr
{

// The outcome of one export through the replay server, handed from the replay client to the
// export worker (a value type, copied into the receiver's thread).
struct RSExportResult
{
    // The download URL; empty on failure.
    QUrl uri;
    bool succeeded = false;
    // The conversation may be tried again later.
    bool retry = false;
    // The error text; null on success.
    QString error;
};

} // namespace Zor::Vyr

Q_DECLARE_METATYPE(Zor::Vyr::RSExportResult)
