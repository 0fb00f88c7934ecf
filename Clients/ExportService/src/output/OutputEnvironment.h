#pragma once

#include <Zor/LogTypes.h>
#include <Zor/String.h>
#include <Zor/Vyr/LogMessage.h>

#include <QString>

#include <functional>

namespace Zor
{
class LogObject;
}

namespace Zor::Vyr
{

// A setting by name ("ExportOptions/TimeZone"), or `defaultValue` when it is absent. The export
// worker hands in the job configuration's getters and the service INI file this way, so the
// output components depend on neither.
using OutputSettingLookup = std::function<QString(const QString& name, const QString& defaultValue)>;

// The translated text of a label key (the service's translation table).
using LabelTextLookup = std::function<QString(const QString& key)>;

// A boolean setting: anything but "", "0" and "false" (any case) is true.
bool outputSettingIsTrue(const QString& text);

// Where the output components log: the worker's logger and log header.
struct OutputLog
{
    Zor::LogObject* logger = nullptr;
    Zor::String header;

    LogMessage line(Zor::LogSeverity severity, Zor::LogEntryType type) const
    {
        return LogMessage(logger, header, severity, type);
    }
};

} // namespace Zor::Vyr
