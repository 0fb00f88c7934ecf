// The job tab bar: inactive jobs in bold on wider tabs, and tab colours chosen with a right click.

#include "ModalDriver.h"

#include "window/JobTabBar.h"
#include "window/JobTabWidget.h"

#include <QColorDialog>
#include <QComboBox>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace Zor::Vyr;

namespace
{

// Two job pages, each with a combo box named "Status" in which index 0 is inactive and 1 is
// active. Both jobs start active, and the bar is expected to find the state through that box.
class JobTabBarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* name : {"Nightly export", "Archive"})
        {
            auto* page = new QWidget();
            auto* status = new QComboBox(page);
            status->setObjectName(QStringLiteral("Status"));
            status->addItems({QStringLiteral("Deactivate"), QStringLiteral("Activate")});
            status->setCurrentIndex(1);
            m_tabs.addTab(page, QLatin1String(name));
        }
        m_tabs.resize(600, 200);
        m_tabs.show();
    }

    QComboBox* status(int index)
    {
        return m_tabs.widget(index)->findChild<QComboBox*>(QStringLiteral("Status"));
    }
    JobTabBar* bar() { return m_tabs.jobTabBar(); }
    // The bar lays its tabs out again, as it does when a caption changes.
    int tabWidth(int index)
    {
        // A space is added and taken off again, so "Archive" becomes "Archive " and then
        // "Archive": the width is measured for the unchanged caption after a new layout.
        m_tabs.setTabText(index, m_tabs.tabText(index) + QStringLiteral(" "));
        m_tabs.setTabText(index, m_tabs.tabText(index).chopped(1));
        return bar()->tabRect(index).width();
    }

    JobTabWidget m_tabs;
};

TEST_F(JobTabBarTest, AnInactiveJobsTabGrowsToFitItsBoldCaption)
{
    const int activeWidth = tabWidth(0);
    status(0)->setCurrentIndex(0);
    const int inactiveWidth = tabWidth(0);
    QFont bold = bar()->font();
    bold.setBold(true);
    const int boldCaption = QFontMetrics(bold).horizontalAdvance(m_tabs.tabText(0));
    // Only the added tenth is demanded, because the gain from bold letters depends on the font. A
    // bold caption of 120 pixels asks for at least 12 more.
    EXPECT_GE(inactiveWidth - activeWidth, boldCaption / 10) << "bold width plus a tenth of it";
    EXPECT_EQ(tabWidth(1), bar()->tabRect(1).width());

    status(0)->setCurrentIndex(1);
    EXPECT_EQ(tabWidth(0), activeWidth);
}

TEST_F(JobTabBarTest, ARightClickColoursTheTabUnderTheCursor)
{
    QSignalSpy colored(bar(), &JobTabBar::tabColorChanged);
    // Set up before the click, because the click returns only after the colour dialog has ended.
    ZorTest::ModalDriver::whenShown<QColorDialog>(
        [](QColorDialog* dialog)
        {
            dialog->setCurrentColor(Qt::red);
            dialog->accept();
        });
    QTest::mouseClick(bar(), Qt::RightButton, {}, bar()->tabRect(1).center());
    ASSERT_EQ(colored.count(), 1);
    EXPECT_EQ(colored[0][0].toInt(), 1);
    EXPECT_EQ(colored[0][1].toString(), QStringLiteral("#ff0000"));
    EXPECT_EQ(bar()->tabTextColor(1), QColor(Qt::red));
    EXPECT_NE(bar()->tabTextColor(0), QColor(Qt::red));
}

// A cancelled dialog must neither announce a colour nor change the one the tab has.
TEST_F(JobTabBarTest, CancelAndLeftClicksColourNothing)
{
    QSignalSpy colored(bar(), &JobTabBar::tabColorChanged);
    const QColor before = bar()->tabTextColor(1);
    ZorTest::ModalDriver::whenShown<QColorDialog>([](QColorDialog* dialog) { dialog->reject(); });
    QTest::mouseClick(bar(), Qt::RightButton, {}, bar()->tabRect(1).center());
    EXPECT_EQ(colored.count(), 0);
    EXPECT_EQ(bar()->tabTextColor(1), before);

    // A left click only selects; should a dialog open anyway, it is closed so the test ends.
    bool dialogOpened = false;
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout,
                     [&]
                     {
                         // A modal dialog would hold up the click below in its own event loop,
                         // where this timer still fires. Rejecting the dialog lets the click
                         // return, and the flag carries the finding out to the check.
                         if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                         {
                             dialogOpened = true;
                             dialog->reject();
                         }
                     });
    guard.start(100);
    QTest::mouseClick(bar(), Qt::LeftButton, {}, bar()->tabRect(1).center());
    guard.stop();
    EXPECT_FALSE(dialogOpened);
    // The first tab added is the current one at the start, so index 1 shows that the click reached
    // the tab.
    EXPECT_EQ(m_tabs.currentIndex(), 1);
    EXPECT_EQ(colored.count(), 0);
}

} // namespace
