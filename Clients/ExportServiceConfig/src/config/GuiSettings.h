#pragma once

#include <QSettings>
#include <QString>

namespace Zor::Vyr
{

// The program's own settings ("Zor.FerrowConfig.ini" in the data folder), shared by every window
// and dialog. Made at first use, so that the data folder is known by then; it lives until the
// application ends and is written back by itself (at the latest then). Use it only through value
// with a default and setValue.
// Any member of the data folder's group may put a link or a FIFO at that name, and QSettings
// would write through a link (and make the file with this user's own group): the settings work
// on a copy in a folder of this user's own, and each write puts them whole into the data folder,
// never through a link, with the folder's group and its rights. A file refused there is said once
// in the program's log and the settings stay in memory.
QSettings& guiSettings();

// Writes the settings into the data folder now. False with the line that says why in error (the
// file refused, or the write failed); the settings stay in memory.
bool writeGuiSettingsFile(QString* error = nullptr);

// The settings file's path in the data folder.
QString guiSettingsFilePath();

#ifdef ZOR_TESTING
// Writes the settings back and forgets them: the next guiSettings call opens the file of the data
// folder current then (each test has a folder of its own).
void resetGuiSettingsForTest();
#endif

} // namespace Zor::Vyr
