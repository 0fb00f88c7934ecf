#pragma once

#include <QString>

namespace Zor::Vyr
{

// What the program knows about its own file and console.
class ProgramFile
{
public:
    // The module name of a program path: its file name with a trailing ".exe" (any case)
    // removed; inner dots stay ("Zor.Ferrow").
    static QString moduleName(const QString& filePath);
    // Sets the title of the terminal on standard output (an OSC escape); does nothing when
    // standard output is no terminal. Control characters in the title are dropped.
    static void setConsoleTitle(const QString& title);
};

} // namespace Zor::Vyr
