#pragma once

#include <Zor/Section.h>

#include <QString>

namespace Zor::Vyr
{

// The parsed "setup.xml", kept from the first reading of the setup data until the
// application's close. Used under Application::s_settingsLock.
class SetupFile
{
public:
    // Parses the file as a whole document; false when it cannot be opened or parsed.
    static bool read(const QString& path);
    // The parsed document; empty when none was read.
    static const Zor::Section& section();
    // Forgets the parsed document.
    static void clear();
};

} // namespace Zor::Vyr
