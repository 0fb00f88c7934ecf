#pragma once

#include <Zor/Vyr/LanguageTable.h>

#include <QString>

namespace Zor::Vyr
{

// The program's name, the title of its message boxes.
inline QString applicationTitle()
{
    return labelText(QStringLiteral("labelFRWConfigurationApplicationName"));
}

// A message text with its %1; a text without the placeholder (an older language file) stays whole.
inline QString withArgument(const QString& text, const QString& argument)
{
    return text.contains(QLatin1String("%1")) ? text.arg(argument) : text;
}

// A switch as the configuration files write it.
inline QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace Zor::Vyr
