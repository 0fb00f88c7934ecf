#pragma once

#include <QMetaType>
#include <QString>

namespace Zor::Vyr
{

// The outcome of one package download, handed from the downloader's thread to the export worker.
struct DLResult
{
    // The target file existed when the download started.
    bool fileExisted = false;
    // The target file's full name.
    QString fileName;
    bool succeeded = false;
    // Empty on success.
    QString error;
};

// Registers the record under the name "DLResult" for queued calls; safe to call more than once.
void registerDLResultType();

} // namespace Zor::Vyr

Q_DECLARE_METATYPE(Zor::Vyr::DLResult)
