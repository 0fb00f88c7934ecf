// The widgets that translate themselves: combo box, item model, tab widget, check box and the
// expandable section; and the path label, which breaks its lines.

#include "LanguageFixture.h"

#include "config/DataFolder.h"
#include "widgets/CheckBox.h"
#include "widgets/ComboBox.h"
#include "widgets/ExpandableWidget.h"
#include "widgets/ItemModel.h"
#include "widgets/PathLabel.h"
#include "widgets/TabWidget.h"

#include <Zor/Vyr/LanguageTable.h>

#include <QFormLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTest>
#include <QToolButton>

#include "WaitLimit.h"

#include <gtest/gtest.h>

using namespace Zor::Vyr;

namespace
{

// Gives the tests the small language file and English as the current language. Both are global to
// the program and several tests switch to German, so they are set again before each test.
class GenericWidgetsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZorTest::LanguageFixture::installSmall();
        auto table =
            readLanguageFile(QDir(dataFolderPath()).absoluteFilePath(QStringLiteral("Languages.xml")));
        // A fatal failure in SetUp keeps the test body from running, so no test works with a
        // missing table.
        ASSERT_TRUE(table.has_value());
        setLanguageTable(*table);
        setCurrentLanguage(QStringLiteral("en_US"));
    }
};

// Changing the language must replace the texts only. The third entry has a key without any text
// and must show an empty one rather than the key.
TEST_F(GenericWidgetsTest, ComboBoxRelabelKeepsIndexAndData)
{
    ComboBox empty({});
    EXPECT_EQ(empty.count(), 0);
    EXPECT_EQ(empty.currentIndex(), -1);

    ComboBox box({{QStringLiteral("labelFRWConfigurationTimeZoneUTC"), 10},
                  {QStringLiteral("labelFRWConfigurationTimeZoneLocalTime"), 20},
                  {QStringLiteral("labelNobodyHasThis"), 30}});
    EXPECT_EQ(box.currentIndex(), -1) << "a freshly filled box shows no selection";
    EXPECT_EQ(box.itemText(0), QStringLiteral("UTC"));
    EXPECT_EQ(box.itemText(2), QString());
    // Selects a row other than the first, so that a relabel which refills the box and falls back
    // to -1 or 0 is noticed.
    box.setCurrentIndex(1);

    setCurrentLanguage(QStringLiteral("de_DE"));
    // The box stands alone here, with no window to pass the change on, so the test calls the slot
    // itself.
    box.onLanguageChanged();
    EXPECT_EQ(box.count(), 3);
    EXPECT_EQ(box.currentIndex(), 1);
    EXPECT_EQ(box.itemText(0), QStringLiteral("UTC (Weltzeit)"));
    // No German text: the English one.
    EXPECT_EQ(box.itemText(1), QStringLiteral("Local time"));
    EXPECT_EQ(box.itemData(0).toInt(), 10);
    EXPECT_EQ(box.itemData(1).toInt(), 20);
}

TEST_F(GenericWidgetsTest, ItemModelKeepsItsKeysAndTheSortedViewFollowsTheLanguage)
{
    ItemModel model({{QStringLiteral("en_US"), QStringLiteral("en_US")},
                     {QStringLiteral("de_DE"), QStringLiteral("de_DE")}});
    // The proxy sorts by the displayed text and, by Qt's default, sorts again when the source data
    // changes. That is why sort() is called once and the new order after the language change needs
    // no second call.
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    proxy.sort(0);
    ASSERT_EQ(model.rowCount(), 2);
    // The source model keeps the order it was given; only the proxy's rows move.
    EXPECT_EQ(model.item(0)->data(Qt::UserRole + 1).toString(), QStringLiteral("en_US"));
    // English names: "English" < "German".
    EXPECT_EQ(proxy.index(0, 0).data().toString(), QStringLiteral("English"));
    EXPECT_EQ(proxy.index(1, 0).data().toString(), QStringLiteral("German"));

    setCurrentLanguage(QStringLiteral("de_DE"));
    model.onLanguageChanged();
    EXPECT_EQ(model.rowCount(), 2);
    // German names: "Deutsch" < "Englisch".
    EXPECT_EQ(proxy.index(0, 0).data().toString(), QStringLiteral("Deutsch"));
    // The code moves along with its text: row 0 held en_US before the switch and now holds de_DE.
    // Code that needs the language must therefore read this role and not rely on the row.
    EXPECT_EQ(proxy.index(0, 0).data(Qt::UserRole + 1).toString(), QStringLiteral("de_DE"));
    EXPECT_EQ(proxy.index(1, 0).data().toString(), QStringLiteral("Englisch"));
}

// A page's object name carries the label key before the first slash and a search type after it.
// Without a slash the tab is enabled for both types tried; "A/x" is enabled for x alone. "A/x/y"
// is enabled for neither, so the remainder is not read as a list of types.
TEST_F(GenericWidgetsTest, TabsAreNamedByTheirPagesAndEnabledBySearchType)
{
    const struct
    {
        const char* pageName;
        bool enabledForX;
        bool enabledForY;
    } cases[] = {
        {"A", true, true},
        {"A/x", true, false},
        {"A/x/y", false, false},
        {"", true, true},
    };
    TabWidget tabs;
    for (const auto& c : cases)
    {
        auto* page = new QWidget();
        page->setObjectName(QLatin1String(c.pageName));
        tabs.addTab(page, QStringLiteral("fixed"));
    }
    QSignalSpy relayed(&tabs, &TabWidget::languageChanged);
    tabs.onLanguageChanged();
    EXPECT_EQ(relayed.count(), 1);
    EXPECT_EQ(tabs.tabText(0), QString()) << "a key nobody has gives an empty text";

    tabs.onSearchTypeChanged(QStringLiteral("x"));
    for (int i = 0; i < tabs.count(); ++i)
        EXPECT_EQ(tabs.isTabEnabled(i), cases[i].enabledForX) << cases[i].pageName;
    tabs.onSearchTypeChanged(QStringLiteral("y"));
    for (int i = 0; i < tabs.count(); ++i)
        EXPECT_EQ(tabs.isTabEnabled(i), cases[i].enabledForY) << cases[i].pageName;

    // The four cases above take the indexes 0 to 3, so this page is tab 4. Its text comes from the
    // part before the slash, and the caption "fixed" given to addTab is replaced.
    auto* named = new QWidget();
    named->setObjectName(QStringLiteral("labelFRWConfigurationTimeZoneUTC/x"));
    tabs.addTab(named, QStringLiteral("fixed"));
    tabs.onLanguageChanged();
    EXPECT_EQ(tabs.tabText(4), QStringLiteral("UTC"));
}

TEST_F(GenericWidgetsTest, AHiddenCheckBoxIsUnchecked)
{
    CheckBox box(QStringLiteral("labelFRWConfigurationTimeZoneUTC"));
    // The first argument of onVisibilityChanged is compared with this object name, not with the
    // label key.
    box.setObjectName(QStringLiteral("CallerName"));
    box.show();
    box.onLanguageChanged();
    EXPECT_EQ(box.text(), QStringLiteral("UTC"));
    box.click();
    ASSERT_TRUE(box.isChecked());
    // Created after the click, so the count starts at zero and holds only what hiding and showing
    // cause.
    QSignalSpy changes(&box, &QCheckBox::stateChanged);

    box.onVisibilityChanged(QStringLiteral("SomeOtherField"), false);
    EXPECT_TRUE(box.isVisible());
    EXPECT_TRUE(box.isChecked());
    EXPECT_EQ(changes.count(), 0);

    box.onVisibilityChanged(QStringLiteral("CallerName"), false);
    EXPECT_FALSE(box.isVisible());
    EXPECT_FALSE(box.isChecked());
    EXPECT_EQ(changes.count(), 1) << "the owner sees the box unchecked";

    // Showing the box again does not bring the check mark back: the state from before the hiding
    // is lost.
    box.onVisibilityChanged(QStringLiteral("CallerName"), true);
    EXPECT_TRUE(box.isVisible());
    EXPECT_FALSE(box.isChecked());
}

// The collapsed height of the section is the base of the sums here: open, the section must be
// exactly that plus the content's size hint, and closed exactly that again.
TEST_F(GenericWidgetsTest, AnExpandableSectionOpensToItsContentAndClosesAgain)
{
    ExpandableWidget section(QStringLiteral("labelFRWConfigurationTimeZoneUTC"));
    auto* content = new QFormLayout();
    for (int i = 0; i < 4; ++i)
        content->addRow(new QLabel(QStringLiteral("row %1").arg(i)));
    section.setContentLayout(content);
    section.onLanguageChanged();
    section.show();

    auto* area = section.findChild<QScrollArea*>(QStringLiteral("ContentArea"));
    auto* button = section.findChild<QToolButton*>(QStringLiteral("ToggleButton"));
    ASSERT_TRUE(area && button);
    EXPECT_EQ(button->text(), QStringLiteral("UTC"));
    EXPECT_EQ(area->maximumHeight(), 0);
    // Read before the first click, while the section's maximum height still is its collapsed
    // height.
    const int collapsed = section.maximumHeight();
    const int contentHeight = content->sizeHint().height();
    EXPECT_EQ(section.height(), collapsed);

    button->click();
    EXPECT_TRUE(section.isExpanded());
    EXPECT_EQ(button->arrowType(), Qt::DownArrow);
    // The final height is not expected right after the click, so the test waits for it; qWaitFor
    // returns as soon as the condition holds, and the limit counts only in a failure.
    EXPECT_TRUE(QTest::qWaitFor([&] { return section.height() == collapsed + contentHeight; },
                                ZorTest::s_nWaitLimitMs));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return area->maximumHeight() == contentHeight; }, ZorTest::s_nWaitLimitMs));

    button->click();
    EXPECT_FALSE(section.isExpanded());
    EXPECT_TRUE(QTest::qWaitFor([&] { return section.height() == collapsed; }, ZorTest::s_nWaitLimitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return area->maximumHeight() == 0; }, ZorTest::s_nWaitLimitMs));
}

// A share path has no place to break a line at: its label still needs no more width than a few
// characters and shows the whole path in as many lines as the width gives.
TEST(PathLabelTest, ALongPathBreaksAnywhereInsteadOfWideningItsPage)
{
    PathLabel label;
    label.setText(QStringLiteral(
        "Beispiel: \\\\fileserver01\\exports\\callcenter\\sales\\YEAR_2026\\MONTH_05\\DAY_31"));
    // At its preferred width the path fits on one line, so this is the height of a single text
    // line and the unit for the check below.
    const int oneLine = label.heightForWidth(label.sizeHint().width());
    EXPECT_EQ(oneLine, label.fontMetrics().height());
    EXPECT_LT(label.minimumSizeHint().width(), label.sizeHint().width() / 3);
    // A third of the width: at least three lines.
    const int narrow = label.sizeHint().width() / 3;
    // If the whole path needs 600 pixels, 200 hold at most a third of it. Breaks may leave some
    // width unused, so more than three lines are allowed.
    EXPECT_GE(label.heightForWidth(narrow), 3 * oneLine);
    // Qt's layouts ask for heightForWidth only if the size policy announces it; without the flag
    // the extra lines would get no room.
    EXPECT_TRUE(label.sizePolicy().hasHeightForWidth());
}

} // namespace
