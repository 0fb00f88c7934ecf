// The schedule dialog, opened modally and driven as a user would.

#include "EditorTexts.h"
#include "ModalDriver.h"

#include "dialogs/ScheduleDialog.h"

#include <Zor/Vyr/LanguageTable.h>
#include <Zor/Vyr/ModelEnums.h>

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimeEdit>

#include <gtest/gtest.h>

#include <memory>

using namespace Zor::Vyr;
using ZorTest::ModalDriver;

namespace
{

// Checks which fields the dialog shows for a recurrence, what its getters return after OK, and how
// stored values are taken in. SetUp installs the texts before it builds the dialog, because the
// title and a button text are compared word for word. Tests of the visible state call show(),
// while those that need a result set a ModalDriver callback first and then call exec(). Widgets
// are read directly from the dialog, and rows() turns six of them into two flags.
class ScheduleDialogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ZorTest::useShippedTexts();
        dialog = std::make_unique<ScheduleDialog>(
            nullptr, labelText("dialogHeadlineFRWConfigurationSchedule"), QString());
    }
    // Start row and minutes row as shown or hidden.
    std::pair<bool, bool> rows() const
    {
        // isHidden() tells whether a widget itself was hidden, whatever the state of its parents,
        // so it reads the dialog's own choice.
        const bool start = !dialog->startLabel->isHidden() && !dialog->startDate->isHidden() &&
                           !dialog->startTime->isHidden();
        const bool startHidden =
            dialog->startLabel->isHidden() && dialog->startDate->isHidden() && dialog->startTime->isHidden();
        const bool minutes = !dialog->everyLabel->isHidden() && !dialog->minutes->isHidden() &&
                             !dialog->minutesLabel->isHidden();
        const bool minutesHidden =
            dialog->everyLabel->isHidden() && dialog->minutes->isHidden() && dialog->minutesLabel->isHidden();
        // Shown and hidden are worked out separately so that a mixed row is caught: with only the
        // label visible both flags are false and this check fails. The row then counts as not
        // shown in the returned pair.
        EXPECT_TRUE(start || startHidden) << "the start row shows only in part";
        EXPECT_TRUE(minutes || minutesHidden) << "the minutes row shows only in part";
        return {start, minutes};
    }
    std::unique_ptr<ScheduleDialog> dialog;
};

TEST_F(ScheduleDialogTest, NewDialogRunsImmediatelyWithNothingElseShown)
{
    dialog->show();
    EXPECT_EQ(dialog->windowTitle(), "Schedule");
    EXPECT_TRUE(dialog->occurButtons.at(0)->isChecked());
    EXPECT_EQ(dialog->occurButtons.at(0)->text(), "Immediately");
    EXPECT_EQ(rows(), std::make_pair(false, false));
    // Index -1 means that no minutes are selected, although five entries are on offer.
    EXPECT_EQ(dialog->minutes->currentIndex(), -1);
    EXPECT_EQ(dialog->minutes->count(), 5);
    EXPECT_EQ(dialog->startDate->date(), QDate::currentDate());
    EXPECT_EQ(dialog->startDate->displayFormat(), "MM/dd/yyyy");
    EXPECT_EQ(dialog->startTime->displayFormat(), "hh:mm:ss AP");
}

TEST_F(ScheduleDialogTest, EachRecurrenceShowsItsRows)
{
    dialog->show();
    // Position: the ModelOccurMode value; then whether the start row and the minutes row show.
    const struct
    {
        int occur;
        bool start;
        bool minutes;
    } cases[] = {{ModelOccurMode::Once, true, false},    {ModelOccurMode::Every, true, true},
                 {ModelOccurMode::Daily, true, false},   {ModelOccurMode::Weekly, true, false},
                 {ModelOccurMode::Monthly, true, false}, {ModelOccurMode::Immediately, false, false}};
    for (const auto& c : cases)
    {
        // The mode value serves as the index into occurButtons, so the button order must follow
        // the enum. Immediately comes last because a new dialog already has it checked; here it
        // must hide rows that Monthly left showing.
        ZorTest::clickIndicator(dialog->occurButtons.at(c.occur));
        EXPECT_EQ(rows(), std::make_pair(c.start, c.minutes)) << c.occur;
        EXPECT_EQ(dialog->occur(), c.occur);
    }
}

TEST_F(ScheduleDialogTest, EveryWithoutAMinuteIsFiveMinutes)
{
    // The callback has to be set before exec(), which blocks until the dialog closes; the click on
    // OK inside it is what lets exec() return.
    ModalDriver::whenShown<ScheduleDialog>(
        [](ScheduleDialog* shown)
        {
            ZorTest::clickIndicator(shown->occurButtons.at(ModelOccurMode::Every));
            QTest::mouseClick(ModalDriver::child<QPushButton>(shown, "OkButton"), Qt::LeftButton);
        });
    ASSERT_EQ(dialog->exec(), QDialog::Accepted);
    EXPECT_EQ(dialog->occur(), ModelOccurMode::Every);
    EXPECT_EQ(dialog->ever(), ModelEverMode::Minutes_5);
}

TEST_F(ScheduleDialogTest, StoredValuesFillTheDialogAndComeBackUnchanged)
{
    const QDateTime past(QDate(2001, 2, 3), QTime(4, 5, 6));
    // The time is long past and has odd seconds, so raising it to the present or cutting it to
    // whole minutes would show in the comparison of start() below.
    dialog->setSchedule(ModelOccurMode::Every, ModelEverMode::Minutes_30, past);
    EXPECT_EQ(dialog->minutes->currentText(), "30");
    ModalDriver::whenShown<ScheduleDialog>(
        [](ScheduleDialog* shown)
        { QTest::mouseClick(ModalDriver::child<QPushButton>(shown, "OkButton"), Qt::LeftButton); });
    ASSERT_EQ(dialog->exec(), QDialog::Accepted);
    EXPECT_EQ(dialog->occur(), ModelOccurMode::Every);
    EXPECT_EQ(dialog->ever(), ModelEverMode::Minutes_30);
    EXPECT_EQ(dialog->start(), past) << "a start in the past is taken as it is";
}

TEST_F(ScheduleDialogTest, UndefinedRecurrenceOpensAsImmediately)
{
    // 99 stands for a stored value outside both enums: the recurrence falls back to Immediately
    // and the minutes stay unselected, instead of 99 being used as an index.
    dialog->setSchedule(99, 99, QDateTime::currentDateTime());
    EXPECT_EQ(dialog->occur(), ModelOccurMode::Immediately);
    EXPECT_EQ(dialog->minutes->currentIndex(), -1);
    dialog->show();
    EXPECT_EQ(rows(), std::make_pair(false, false));
}

TEST_F(ScheduleDialogTest, CancelEndsRejected)
{
    ModalDriver::whenShown<ScheduleDialog>(
        [](ScheduleDialog* shown)
        {
            // A change is made first, so that Cancel is tried on a dialog that no longer stands as
            // it opened.
            ZorTest::clickIndicator(shown->occurButtons.at(ModelOccurMode::Daily));
            QTest::mouseClick(ModalDriver::child<QPushButton>(shown, "CancelButton"), Qt::LeftButton);
        });
    EXPECT_EQ(dialog->exec(), QDialog::Rejected);
}

} // namespace
