/*
 * Keeps one parsed document for the process in a function-local static, which read fills, section
 * lends out and clear empties.
 */
#include "SetupFile.h"

#include <Zor/String.h>
#include <Zor/Vyr/StringConversion.h>

namespace Zor::Vyr
{

namespace
{
Zor::Section& parsed()
{
    static Zor::Section document;
    return document;
}
} // namespace

bool SetupFile::read(const QString& path)
{
    // Parsed into a local first: the kept document changes only once the outcome is known, and a
    // failure empties it.
    Zor::Section document;
    const Zor::String file = toZorString(path);
    if (!document.ReadFile(file.c_str(), false, Zor::Section::s_defaultReadCharset,
                           Zor::String::s_defaultCharset))
    {
        parsed().clearRef();
        return false;
    }
    parsed() = document;
    return true;
}

const Zor::Section& SetupFile::section()
{
    return parsed();
}

void SetupFile::clear()
{
    parsed().clearRef();
}

} // namespace Zor::Vyr
