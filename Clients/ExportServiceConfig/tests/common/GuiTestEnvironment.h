#pragma once

#include <QString>

namespace ZorTest
{

// What the test main gives each test: a fresh folder holding the common application-data folder
// (ZOR_COMMON_APPDATA), HOME and XDG_RUNTIME_DIR, and seams reset to record and answer. Taking
// pictures (ZOR_SCREENSHOT_DIR), the common application-data folder is the installed one, emptied.
class GuiTestEnvironment
{
public:
    // The current test's own folder.
    static QString testFolder();
    // The data folder the program will use in this test (not yet created).
    static QString dataFolder();
};

} // namespace ZorTest
