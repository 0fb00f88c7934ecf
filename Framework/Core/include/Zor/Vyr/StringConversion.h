#pragma once

#include <Zor/String.h>
#include <Zor/Vyr/CoreExport.h>

#include <QString>

namespace Zor::Vyr
{

// The text as a base-library string in its default character set (UTF-8); a character that
// cannot be converted (a lone surrogate) becomes "?".
ZOR_CORE_EXPORT Zor::String toZorString(const QString& text);

// The base-library string's bytes read as UTF-8.
ZOR_CORE_EXPORT QString fromZorString(const Zor::String& text);

} // namespace Zor::Vyr
