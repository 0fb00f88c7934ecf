#pragma once

#include <QString>

class QWidget;

namespace ZorTest
{

// Saves the widget as <name>.png into the folder named by ZOR_SCREENSHOT_DIR (scripts/screenshots.sh
// sets it to docs/gui); does nothing without it. False when set and the file cannot be written.
bool saveScreenshot(QWidget* widget, const QString& name);

} // namespace ZorTest
