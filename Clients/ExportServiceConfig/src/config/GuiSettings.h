#pragma once

#include <QSettings>

namespace Zor::Vyr
{

// The program's own settings ("Zor.FerrowConfig.ini" in the data folder), shared by every window
// and dialog. Made at first use, so that the data folder is known by then; it lives until exit and
// Qt writes it back by itself (at the latest then). Use it only through value with a default and
// setValue.
QSettings& guiSettings();

#ifdef ZOR_TESTING
// Writes the settings back and forgets them: the next guiSettings call opens the file of the data
// folder current then (each test has a folder of its own).
void resetGuiSettingsForTest();
#endif

} // namespace Zor::Vyr
