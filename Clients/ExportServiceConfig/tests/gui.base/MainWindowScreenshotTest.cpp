// Pictures of the main window's first four pages for docs/gui (scripts/screenshots.sh).

#include "GuiTestEnvironment.h"
#include "MainWindowFixture.h"
#include "MessageBoxSeam.h"
#include "Screenshot.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace
{

// systemd as on an installed machine with the service running, whatever this machine has.
class RunningService
{
public:
    RunningService()
    {
        const QString folder = ZorTest::GuiTestEnvironment::testFolder() + QStringLiteral("/systemctl");
        QDir().mkpath(folder);
        QFile states(folder + QStringLiteral("/states"));
        EXPECT_TRUE(states.open(QIODevice::WriteOnly) && states.write("loaded active running\n") > 0);
        qputenv("FAKE_SYSTEMCTL_DIR", QFile::encodeName(folder));
        qputenv("ZOR_SYSTEMCTL", ZOR_SOURCE_DIR "/Framework/Core/tests/data/app/fake-systemctl.sh");
    }
    ~RunningService()
    {
        qunsetenv("FAKE_SYSTEMCTL_DIR");
        qunsetenv("ZOR_SYSTEMCTL");
    }
};

TEST(MainWindowScreenshot, FourPages)
{
    RunningService service;
    ZorTest::writeInstalledConfiguration();
    QString serverRead;
    auto window = ZorTest::openMainWindow(
        true, [&serverRead](Zor::Vyr::FerrowConfigGUI& read)
        { serverRead = read.findChild<QLineEdit*>(QStringLiteral("Server"))->text(); });
    EXPECT_EQ(serverRead, "rec.example.com");
    // The login put the fake recording system's login on the page: the user types the
    // installation's back and applies them, so that the pages show what the file holds.
    ZorTest::typeInstalledLoginBack(*window);
    auto* apply = window->findChild<QPushButton*>(QStringLiteral("ApplySettings"));
    ASSERT_TRUE(apply->isEnabled());
    apply->click();
    QApplication::processEvents();
    EXPECT_FALSE(apply->isEnabled());
    ASSERT_EQ(ZorTest::MessageBoxSeam::boxes().size(), 1);
    EXPECT_EQ(ZorTest::MessageBoxSeam::boxes().first().icon, QMessageBox::Information);
    // The secrets shown as bullets.
    for (const char* secret : {"Password", "ProxyPassword"})
        EXPECT_EQ(window->findChild<QLineEdit*>(QLatin1String(secret))->echoMode(), QLineEdit::Password)
            << secret;
    auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("MainTabs"));
    // The log page's picture, with a search, is LogSearch.Screenshot's.
    const char* names[] = {"main-jobs", "main-settings", "main-connection", "main-service"};
    for (int i = 0; i < 4; ++i)
    {
        tabs->setCurrentIndex(i);
        QTest::qWait(50);
        EXPECT_EQ(window->grab().size(), QSize(1000, 750));
        EXPECT_TRUE(ZorTest::saveScreenshot(window.get(), QLatin1String(names[i])));
    }
}

} // namespace
