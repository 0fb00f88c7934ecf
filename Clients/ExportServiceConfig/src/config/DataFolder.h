#pragma once

#include <QString>

namespace Zor::Vyr
{

// The folder the program shares with the export service (the framework's common application-data
// folder of "ferrow"), created when missing with the shared group's full access, and made the
// current directory. Returns its absolute path; relative file names resolve against it. When the
// folder cannot be created or entered the path is still returned (callers build absolute paths from
// it, so nothing lands in whatever folder happens to be current) and error, when given, says why.
QString dataFolderPath(QString* error = nullptr);

// The program keeps no log file of its own: its standard error is its log. Writes the line there,
// after the program's name.
void writeLogLine(const QString& line);

} // namespace Zor::Vyr
