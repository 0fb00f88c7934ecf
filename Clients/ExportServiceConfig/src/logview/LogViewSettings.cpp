#include "logview/LogViewSettings.h"

#include "config/GuiSettings.h"

namespace Zor::Vyr
{

namespace
{

int positiveSetting(const char* key, int defaultValue)
{
    bool ok = false;
    const int value =
        guiSettings().value(QStringLiteral("Logfile/") + QLatin1String(key), defaultValue).toInt(&ok);
    return ok && value > 0 ? value : defaultValue;
}

} // namespace

int LogViewSettings::displayCount()
{
    return positiveSetting("DisplayCount", 1000);
}

int LogViewSettings::indexEvery()
{
    return positiveSetting("IndexEvery", 1000);
}

int LogViewSettings::readBufferSize()
{
    return positiveSetting("ReadBufferSize", 4096);
}

int LogViewSettings::parseDisplayCount()
{
    return positiveSetting("ParseDisplayCount", 1000);
}

} // namespace Zor::Vyr
