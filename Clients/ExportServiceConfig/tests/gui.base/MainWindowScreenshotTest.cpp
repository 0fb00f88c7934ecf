// Pictures of the main window's five pages for docs/gui (scripts/screenshots.sh).

#include "MainWindowFixture.h"
#include "Screenshot.h"

#include <QTabWidget>

#include <gtest/gtest.h>

namespace
{

TEST(MainWindowScreenshot, FivePages)
{
    auto window = ZorTest::openMainWindow();
    auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("MainTabs"));
    const char* names[] = {"main-jobs", "main-settings", "main-connection", "main-service", "main-logfile"};
    for (int i = 0; i < 5; ++i)
    {
        tabs->setCurrentIndex(i);
        QTest::qWait(50);
        EXPECT_EQ(window->grab().size(), QSize(1000, 750));
        EXPECT_TRUE(ZorTest::saveScreenshot(window.get(), QLatin1String(names[i])));
    }
}

} // namespace
