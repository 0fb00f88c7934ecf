// A search row: the operators each field type offers, the value page each one shows, and what the
// row reports when the operator, the language or the field's visibility changes.

#include "KeyTexts.h"

#include "jobs/ComboBoxSearchCriteria.h"
#include "jobs/StackedWidget.h"
#include "jobs/WidgetSearchCriteriaItem.h"
#include "widgets/ComboBox.h"

#include <Zor/Vyr/LanguageTable.h>

#include <QDateTime>
#include <QGridLayout>
#include <QLabel>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Zor::Vyr;

namespace
{

using Page = StackedWidget::Page;

// One line of the operator box: the label key, which is also the shown text once installKeyTexts
// has run, and the number stored as the item's data.
struct Entry
{
    const char* key;
    int mode;
};

// What one field type should offer. "pages" is one shorter than "entries", because index 0 is the
// inactive entry and has no page of its own.
struct TypeCase
{
    int type;
    std::vector<Entry> entries;
    // The page that each index from 1 on shows.
    std::vector<int> pages;
};

// The numbers are what a row reports as operatorIndex, and they are independent of the position in
// the box: "between" is 9 but stands at index 1 for type 1 and at index 7 for type 8.
const Entry inactive{"labelFRWConfigurationInactive", 0};
const Entry equal{"labelFRWConfigurationEqual", 1};
const Entry notEqual{"labelFRWConfigurationNotEqual", 2};
const Entry greaterOrEqual{"labelFRWConfigurationGreaterOrEqual", 3};
const Entry greaterThan{"labelFRWConfigurationGreaterThan", 4};
const Entry smallerOrEqual{"labelFRWConfigurationSmallerOrEqual", 5};
const Entry smallerThan{"labelFRWConfigurationSmallerThan", 6};
const Entry inList{"labelFRWConfigurationIsInList", 7};
const Entry notInList{"labelFRWConfigurationIsNotInList", 8};
const Entry between{"labelFRWConfigurationBetween", 9};
const Entry periodOfTime{"labelFRWConfigurationPeriodOfTime", 16};

// The two list operators come last in spite of their low numbers, so index 9 is "is in list" with
// number 7.
const std::vector<Entry> textEntries{inactive,
                                     equal,
                                     notEqual,
                                     {"labelFRWConfigurationBeginsWith", 10},
                                     {"labelFRWConfigurationBeginsNotWith", 11},
                                     {"labelFRWConfigurationEndsWith", 12},
                                     {"labelFRWConfigurationEndsNotWith", 13},
                                     {"labelFRWConfigurationContains", 14},
                                     {"labelFRWConfigurationContainsNot", 15},
                                     inList,
                                     notInList};
// Ten pages for the entries after the inactive one: eight comparisons with a single line, then the
// two list operators.
const std::vector<int> textPages{Page::Line, Page::Line, Page::Line, Page::Line, Page::Line,
                                 Page::Line, Page::Line, Page::Line, Page::List, Page::List};

// The order of the entries matters, as the tests select by index. Type 9 offers no operators at
// all, which covers a box without any entry.
const TypeCase s_typeCases[] = {
    {0, textEntries, textPages},
    {1,
     {inactive, between, periodOfTime, equal, notEqual},
     {Page::DateRange, Page::Choice, Page::Date, Page::Date}},
    {2, {inactive, equal, notEqual}, {Page::Choice, Page::Choice}},
    {3, {inactive, equal}, {Page::Choice}},
    {4, {inactive, equal}, {Page::Choice}},
    {5,
     {inactive, greaterOrEqual, greaterThan, equal, smallerOrEqual, smallerThan},
     {Page::Time, Page::Time, Page::Time, Page::Time, Page::Time}},
    {6, textEntries, textPages},
    {7, {inactive, equal, notEqual, inList, notInList}, {Page::Line, Page::Line, Page::List, Page::List}},
    {8,
     {inactive, greaterOrEqual, greaterThan, equal, notEqual, smallerOrEqual, smallerThan, between},
     {Page::Number, Page::Number, Page::Number, Page::Number, Page::Number, Page::Number, Page::NumberRange}},
    {9, {}, {}},
};

// GoogleTest finds this by the type of its argument and uses it to name the case in a failure,
// where it would otherwise print the raw bytes.
void PrintTo(const TypeCase& tc, std::ostream* os)
{
    *os << "type " << tc.type;
}

// A row placed in a host grid as the job widget places it, with every report it makes.
struct Row
{
    // The connection is made after the row is built, so "reports" holds nothing that was sent
    // during construction.
    explicit Row(int type, const QString& field = QStringLiteral("Field"))
    {
        row = new WidgetSearchCriteriaItem(
            type, field, QStringLiteral("labelFRWConfigurationCalledFirstName"), host.get());
        auto* grid = new QGridLayout(host.get());
        // Adding the widgets to the grid makes them children of the host, not of the row.
        grid->addWidget(row->label(), 0, 0);
        grid->addWidget(row->comboBox(), 0, 1);
        grid->addWidget(row->stackedWidget(), 0, 2);
        QObject::connect(row, &WidgetSearchCriteriaItem::valueChanged,
                         [this](const SearchCriteriaItem& item) { reports.push_back(item); });
        // Qt counts a new child widget as hidden until it or its parent is shown. Without this the
        // checks that the operator box is not hidden would fail.
        host->show();
    }

    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
    // Owned by the host as its parent, so it needs no delete here. A test may still delete it
    // earlier, since a QObject then leaves its parent's list of children.
    WidgetSearchCriteriaItem* row = nullptr;
    std::vector<SearchCriteriaItem> reports;
};

class SearchRowTypes : public testing::TestWithParam<TypeCase>
{
protected:
    // With keys as texts, the expected box entries do not depend on the wording of any
    // translation.
    void SetUp() override { ZorTest::installKeyTexts(); }
};

// Steps through every operator of one type and back to the inactive one. Each step has to show the
// right page and send exactly one report that agrees with the editor.
TEST_P(SearchRowTypes, OperatorsAndTheirPages)
{
    const TypeCase& tc = GetParam();
    Row r(tc.type);
    ComboBoxSearchCriteria* box = r.row->comboBox();
    StackedWidget* editor = r.row->stackedWidget();
    EXPECT_EQ(r.row->objectName(), QStringLiteral("Field"));

    ASSERT_EQ(box->count(), static_cast<int>(tc.entries.size()));
    for (int i = 0; i < box->count(); ++i)
    {
        EXPECT_EQ(box->itemText(i), QLatin1String(tc.entries[i].key)) << i;
        EXPECT_EQ(box->itemData(i).toInt(), tc.entries[i].mode) << i;
    }
    // An empty box has no current index, hence -1 for the type without operators.
    EXPECT_EQ(box->currentIndex(), tc.entries.empty() ? -1 : 0);
    EXPECT_TRUE(editor->isHidden()) << "a new row is inactive";
    EXPECT_EQ(editor->currentIndex(), Page::Line);

    for (int i = 1; i < box->count(); ++i)
    {
        // Emptied before every step, so that the count of one belongs to this change alone.
        r.reports.clear();
        box->setCurrentIndex(i);
        // The pages start at index 1 of the box. For type 1, index 2 is the period of time and
        // looks up pages[1], the choice page.
        EXPECT_EQ(editor->currentIndex(), tc.pages[i - 1]) << "index " << i;
        EXPECT_FALSE(editor->isHidden()) << "index " << i;
        ASSERT_EQ(r.reports.size(), 1u) << "index " << i;
        EXPECT_EQ(r.reports.back().field, QStringLiteral("Field"));
        EXPECT_EQ(r.reports.back().operatorIndex, tc.entries[i].mode);
        EXPECT_EQ(r.reports.back().operatorName, QLatin1String(tc.entries[i].key));
        EXPECT_EQ(r.reports.back().values, editor->values());
    }

    // Left out for the type without operators, which has no inactive entry to return to.
    if (box->count() > 1)
    {
        const int lastPage = editor->currentIndex();
        r.reports.clear();
        box->setCurrentIndex(0);
        EXPECT_TRUE(editor->isHidden());
        EXPECT_EQ(editor->currentIndex(), lastPage) << "Inactive leaves the page as it was";
        ASSERT_EQ(r.reports.size(), 1u);
        EXPECT_EQ(r.reports.back().operatorIndex, 0);
        EXPECT_EQ(r.reports.back().values, editor->values()) << "the values of the page last shown";
    }

    // Showing the field again never opens the editor of an inactive (or operator-less) row.
    r.row->onVisibilityChanged(QStringLiteral("Field"), true);
    EXPECT_TRUE(editor->isHidden());
    EXPECT_FALSE(box->isHidden());
}

// Names the cases after their type, such as Type8, so that a single type can be run through the
// test filter.
INSTANTIATE_TEST_SUITE_P(EachFieldType, SearchRowTypes, testing::ValuesIn(s_typeCases),
                         [](const testing::TestParamInfo<TypeCase>& info)
                         { return "Type" + std::to_string(info.param.type); });

// Uses three operators of a date field in turn: "between" gives two times in milliseconds, the
// period of time gives the number of a choice, and "equal" gives a single time.
TEST(SearchRowTest, DateFieldReportsMillisecondsOrTheDayRange)
{
    ZorTest::installKeyTexts();
    Row r(1);
    // Read before the editor fills in its times. The limit of 120,000 ms leaves room for the
    // seconds cut off by the display and for the time the test takes.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    r.row->comboBox()->setCurrentIndex(1);
    ASSERT_EQ(r.reports.back().values.size(), 2);
    const qint64 from = r.reports.back().values[0].toLongLong();
    const qint64 to = r.reports.back().values[1].toLongLong();
    // Both start near now (the range's display has no seconds, so allow a minute).
    EXPECT_NEAR(static_cast<double>(to - from), 86400000.0, 60000.0);
    EXPECT_NEAR(static_cast<double>(to), static_cast<double>(before), 120000.0);

    r.row->comboBox()->setCurrentIndex(2);
    EXPECT_EQ(r.reports.back().values, QStringList{QStringLiteral("3")}) << "Today";
    r.row->comboBox()->setCurrentIndex(3);
    ASSERT_EQ(r.reports.back().values.size(), 1);
    EXPECT_NEAR(r.reports.back().values[0].toDouble(), static_cast<double>(before), 120000.0);
}

TEST(SearchRowTest, LanguageSwitchKeepsOperatorAndChoice)
{
    ZorTest::installKeyTexts();
    Row r(1);
    auto* choice = r.row->stackedWidget()->findChild<ComboBox*>(QStringLiteral("combo"));
    ASSERT_NE(choice, nullptr);
    // The operator comes first, so that the choice page is the one in use when the choice changes
    // and its value is reported.
    r.row->comboBox()->setCurrentIndex(2);
    // Index 7 reports "5", so a row reports the value behind the entry and not its position in the
    // list.
    choice->setCurrentIndex(7);
    ASSERT_EQ(r.reports.back().values, QStringList{QStringLiteral("5")}) << "Yesterday";

    setCurrentLanguage(QStringLiteral("de_DE"));
    // Leaves only the reports that the two relayed calls cause.
    r.reports.clear();
    // As the job widget relays its language change: to the row and to its operator box.
    r.row->onLanguageChanged();
    r.row->comboBox()->onLanguageChanged();

    EXPECT_EQ(r.row->comboBox()->currentIndex(), 2);
    EXPECT_EQ(r.row->comboBox()->currentText(),
              ZorTest::germanText(QStringLiteral("labelFRWConfigurationPeriodOfTime")));
    EXPECT_EQ(choice->currentIndex(), 7);
    EXPECT_EQ(choice->currentText(),
              ZorTest::germanText(QStringLiteral("labelFRWConfigurationDayRangeYesterday")));
    EXPECT_EQ(r.row->label()->text(),
              ZorTest::germanText(QStringLiteral("labelFRWConfigurationCalledFirstName")));
    EXPECT_FALSE(r.row->stackedWidget()->isHidden());
    EXPECT_EQ(r.row->stackedWidget()->currentIndex(), Page::Choice);
    ASSERT_FALSE(r.reports.empty());
    // Refilling a combo box can pass through other indexes, for example 0 after the first entry is
    // added. A report sent at such a moment would change the criterion, so each report is checked
    // and not only the last.
    for (const SearchCriteriaItem& item : r.reports)
        EXPECT_EQ(item.operatorIndex, 16) << "no passing report of another operator";
    EXPECT_EQ(r.reports.back().operatorName,
              ZorTest::germanText(QStringLiteral("labelFRWConfigurationPeriodOfTime")));
    EXPECT_EQ(r.reports.back().values, QStringList{QStringLiteral("5")});
}

// A hidden field must not go on filtering, so hiding puts its operator back to inactive and
// reports that.
TEST(SearchRowTest, HidingTheFieldMakesItInactive)
{
    ZorTest::installKeyTexts();
    Row r(0, QStringLiteral("AgentName"));
    // Index 9 of a text field is "is in list", which shows the list page for the values set next.
    r.row->comboBox()->setCurrentIndex(9);
    r.row->stackedWidget()->setValues(QStringLiteral("a,b"));

    r.reports.clear();
    // The row receives the names of other fields as well and has to ignore them.
    r.row->onVisibilityChanged(QStringLiteral("OtherField"), false);
    EXPECT_TRUE(r.reports.empty());
    EXPECT_EQ(r.row->comboBox()->currentIndex(), 9);

    r.row->onVisibilityChanged(QStringLiteral("AgentName"), false);
    EXPECT_EQ(r.row->comboBox()->currentIndex(), 0);
    EXPECT_TRUE(r.row->label()->isHidden());
    EXPECT_TRUE(r.row->comboBox()->isHidden());
    EXPECT_TRUE(r.row->stackedWidget()->isHidden());
    ASSERT_FALSE(r.reports.empty());
    EXPECT_EQ(r.reports.back().operatorIndex, 0);

    // Showing the field brings back its label and operator box but not the earlier operator, so
    // the editor stays hidden.
    r.row->onVisibilityChanged(QStringLiteral("AgentName"), true);
    EXPECT_FALSE(r.row->label()->isHidden());
    EXPECT_FALSE(r.row->comboBox()->isHidden());
    EXPECT_TRUE(r.row->stackedWidget()->isHidden());
    EXPECT_EQ(r.row->comboBox()->currentIndex(), 0);
    EXPECT_EQ(r.reports.back().operatorIndex, 0);
}

TEST(SearchRowTest, DeletingTheRowDeletesTheWidgetsTheHostPlaced)
{
    Row r(0);
    // A QPointer turns null when its object is destroyed, so it can be checked safely after the
    // delete.
    QPointer<QWidget> label = r.row->label();
    QPointer<QWidget> editor = r.row->stackedWidget();
    // The host is the parent, so deleting the row would not remove the label through Qt's
    // ownership; the row has to do it itself.
    EXPECT_EQ(label->parentWidget(), r.host.get());
    delete r.row;
    EXPECT_TRUE(label.isNull());
    EXPECT_TRUE(editor.isNull());
}

} // namespace
