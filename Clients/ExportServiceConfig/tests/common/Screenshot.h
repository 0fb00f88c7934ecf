#pragma once

#include <QString>

class QWidget;

namespace ZorTest
{

// Saves the widget as <name>.png into the folder named by ZOR_SCREENSHOT_DIR (scripts/screenshots.sh
// sets it to docs/gui); does nothing without it. False when set and the file cannot be written.
bool saveScreenshot(QWidget* widget, const QString& name);

// Writes the data folder's Config.xml and its password side file as an installation holds them,
// so that the pictures show real values: a recording system with a replay server, a login and a
// proxy, no jobs.
void writeInstalledConfiguration();

// Types the installation's login (see writeInstalledConfiguration) over what the login to the fake
// recording system put on the window's Connection page.
void typeInstalledLoginBack(QWidget& window);

} // namespace ZorTest
