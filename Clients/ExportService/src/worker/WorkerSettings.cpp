/*
 * Collects the settings a worker needs into one plain copy, so that later changes of the
 * configuration do not reach a worker that is already made. Job settings come through small lookup
 * helpers, a few global ones straight from the configuration, and time limits from the
 * application's INI settings. Without a configuration or an application the defaults stay in
 * place.
 */
#include "worker/WorkerSettings.h"

#include "config/JobConfiguration.h"

#include <Zor/Vyr/Application.h>
#include <Zor/Vyr/ModelEnums.h>

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>

#include <algorithm>

namespace Zor::Vyr
{

WorkerSettings WorkerSettings::read(const QString& jobId, JobConfiguration* configuration,
                                    Application* application)
{
    WorkerSettings s;
    // The three helpers build on one another: jobSetting chooses between configuration and
    // default, flag and text convert its result. The key names are passed as Latin-1 literals.
    auto jobSetting = [&](const char* name, const QVariant& defaultValue)
    {
        return configuration ? configuration->getJobSetting(jobId, QLatin1String(name), defaultValue)
                             : defaultValue;
    };
    auto flag = [&](const char* name, bool defaultValue)
    { return JobConfiguration::isTrue(jobSetting(name, defaultValue)); };
    s.exportSms = flag("ExportOptions/ExportSMS", false);
    s.exportChat = flag("ExportOptions/ExportChat", false);
    s.withTranscriptions = flag("ExportOptions/ExportTranscriptions", false);
    s.forceMono = flag("ExportOptions/ForceMono", false);
    s.csvActive = flag("ExportOptions/CsvActive", false);
    s.withAudio = flag("ExportOptions/WithAudio", true);
    s.useReplayServer = JobConfiguration::isTrue(
        configuration ? configuration->getSetting(QStringLiteral("Connection/UseReplayServer"), false)
                      : false);

    auto text = [&](const char* name, const QString& defaultValue = QString())
    { return jobSetting(name, defaultValue).toString(); };
    // The export path has to be read first, because the default of the CSV file name is
    // default.csv inside that path.
    s.exportPath = text("ExportOptions/ExportPath", QDir::currentPath());
    s.csvFileName = text("ExportOptions/CsvFileName",
                         QFileInfo(QDir(s.exportPath), QStringLiteral("default.csv")).absoluteFilePath());
    s.csvFileActive = text("ExportOptions/CsvFileActive");
    s.deleteRecordingsItem = text("ExportOptions/DeleteRecordingsItem");
    s.exportFormat = text("ExportOptions/ExportFormat");
    s.compression = text("ExportOptions/Compression");
    s.metadataFields = text("ExportOptions/Metadata");
    s.subDirectory = text("ExportOptions/SubDirectory");
    const QString defaultDateTimeFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss");
    s.dateTimeFormat =
        (configuration ? configuration->getSetting(QStringLiteral("ExportOptions/DateTimeFormat"),
                                                   defaultDateTimeFormat)
                       : QVariant(defaultDateTimeFormat))
            .toString();
    s.fileNameParts = text("ExportOptions/Filename");

    if (application)
    {
        // Seconds in the service INI file; at least one.
        auto seconds = [application](const char* key, int defaultValue)
        { return std::max(1, application->setting(QLatin1String(key), defaultValue).toInt()) * 1000; };
        // The member's own default is divided to seconds and multiplied back: 600000 ms is offered
        // as 600 and returns as 600000. A configured 0, a negative number or text that is no
        // number becomes 1 second.
        s.pageWaitMs = seconds("ExportWorker/PageWaitTimeout", s.pageWaitMs / 1000);
        s.exportRunMs = seconds("ExportWorker/ExportRunTimeout", s.exportRunMs / 1000);
        s.exportPollMs = seconds("ExportWorker/ExportPollTimeout", s.exportPollMs / 1000);
        s.fileSync = DurableFiles::modeFrom(
            application->setting(QStringLiteral("ExportWorker/FileSync"), QStringLiteral("Filesystem"))
                .toString());
    }

    if (configuration)
    {
        // Held until the end of the block, so the values below are read without a change in
        // between by code that takes the same mutex.
        QMutexLocker lock(&configuration->mutex());
        // The setting holds the name of an enumerator; when it is absent, the name of the
        // enumerator with the number 0 is looked up instead.
        s.exportItem = enumFromKey<ModelExportItem::ExportItems>(
            text("ExportOptions/ExportItem", enumKey<ModelExportItem::ExportItems>(0)));
        s.metadataFormat = configuration->getMetadataFormat(jobId);
        s.csvDelimiter = enumFromKey<ModelCsvDelimiter::CsvDelimiters>(
            text("ExportOptions/CsvDelimiter", enumKey<ModelCsvDelimiter::CsvDelimiters>(0)));
        s.searchItems = configuration->searchItems(jobId);
    }
    return s;
}

} // namespace Zor::Vyr
