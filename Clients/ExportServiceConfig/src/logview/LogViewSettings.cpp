/*
 * Looks up each number of the log view in the program's settings on every call, so a changed value
 * counts from the next use on.
 */
#include "logview/LogViewSettings.h"

#include "config/GuiSettings.h"

namespace Zor::Vyr
{

namespace
{

// Text that is not a number clears ok, so "abc", 0 and -5 all give defaultValue.
int positiveLogfileSetting(const char* key, int defaultValue)
{
    bool ok = false;
    const int value =
        guiSettings().value(QStringLiteral("Logfile/") + QLatin1String(key), defaultValue).toInt(&ok);
    return ok && value > 0 ? value : defaultValue;
}

} // namespace

int LogViewSettings::displayCount()
{
    return positiveLogfileSetting("DisplayCount", 1000);
}

int LogViewSettings::indexEvery()
{
    return positiveLogfileSetting("IndexEvery", 1000);
}

int LogViewSettings::readBufferSize()
{
    return positiveLogfileSetting("ReadBufferSize", 4096);
}

int LogViewSettings::parseDisplayCount()
{
    return positiveLogfileSetting("ParseDisplayCount", 1000);
}

} // namespace Zor::Vyr
