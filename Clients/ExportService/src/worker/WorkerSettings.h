#pragma once

#include "config/SearchItem.h"
#include "output/DurableFiles.h"

#include <QString>

namespace Zor::Vyr
{

class Application;
class JobConfiguration;

// The job's and the service's settings a worker copies when it is made.
struct WorkerSettings
{
    bool exportSms = false;
    bool exportChat = false;
    bool withTranscriptions = false;
    bool forceMono = false;
    bool csvActive = false;
    bool withAudio = true;
    // The export goes through the replay server (a global setting).
    bool useReplayServer = false;
    QString exportPath;
    QString csvFileName;
    QString csvFileActive;
    // "years;months;days;hours;minutes" of the time to live; empty: none is set.
    QString deleteRecordingsItem;
    QString exportFormat;
    QString compression;
    QString metadataFields;
    QString subDirectory;
    QString dateTimeFormat;
    QString fileNameParts;
    int exportItem = 0;
    int metadataFormat = 0;
    int csvDelimiter = 0;
    SearchItemMap searchItems;
    // From the service INI file: how long a page worker waits for the monitor, how long an export
    // worker may take for its batch, how long it polls for one package; how files are synced.
    int pageWaitMs = 600000;
    int exportRunMs = 14400000;
    int exportPollMs = 600000;
    DurableFiles::Mode fileSync = DurableFiles::Mode::Filesystem;

    // Reads the settings of the job from `configuration` (null: the defaults) and the service's
    // from the application object (null: the defaults).
    static WorkerSettings read(const QString& jobId, JobConfiguration* configuration,
                               Application* application);
};

} // namespace Zor::Vyr
