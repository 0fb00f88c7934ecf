// The value editor of a search row: what each page reports for a stored value, the list editor,
// and the refusal of values that the comma-joined storage would split.

#include "GuiTestEnvironment.h"
#include "JobTestSupport.h"
#include "KeyTexts.h"
#include "MessageBoxSeam.h"
#include "ModalDriver.h"

#include "jobs/CsvImportDialog.h"
#include "jobs/StackedWidget.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace Zor::Vyr;
using ZorTest::textList;
using ZorTest::writeTestFile;

namespace
{

using Page = StackedWidget::Page;

// One row of the table: an editor built for this type and switched to this page is given the
// stored text, and values() must then equal the reported list.
struct ValueCase
{
    int type;
    int page;
    // The text as storage holds it, with several values joined by commas: "5,300" is one stored
    // text but two reported values on a range page.
    const char* stored;
    // An empty list and a list holding one empty text are different results: the list page gives
    // the first for "", the line page the second.
    QStringList reported;
};

// A value stored and reported again, page by page.
TEST(ValueEditorTest, StoredValuesComeBackAsStored)
{
    const ValueCase cases[] = {
        {1, Page::DateRange, "1700000000000,1700003600000", textList({"1700000000000", "1700003600000"})},
        {1, Page::Choice, "3", textList({"3"})},
        {1, Page::Choice, "11", textList({"11"})},
        {2, Page::Choice, "99", textList({"3"})}, // no such entry: the choice stays (Unknown)
        {3, Page::Choice, "4", textList({"4"})},
        {4, Page::Choice, "true", textList({"true"})},
        {4, Page::Choice, "false", textList({"false"})},
        {1, Page::Date, "1700000000000", textList({"1700000000000"})},
        {5, Page::Time, "3723", textList({"3723"})},
        {5, Page::Time, "90000", textList({"90000"})}, // hours above 23 are kept
        {5, Page::Time, "x", textList({"0"})},
        {8, Page::Number, "300", textList({"300"})}, // whole numbers are not cut at 99
        {8, Page::Number, "2147483647", textList({"2147483647"})},
        {8, Page::Number, "x", textList({"0"})},
        {8, Page::Number, "-4", textList({"0"})},
        {8, Page::NumberRange, "5,300", textList({"5", "300"})},
        {8, Page::NumberRange, "7", textList({"0", "0"})}, // not a range: the editors stay
        {0, Page::Line, "a,b", textList({"a,b"})},
        {0, Page::Line, "", textList({""})},
        {0, Page::List, "a,,b", textList({"a", "", "b"})},
        {0, Page::List, "", QStringList()}, // an empty list stays empty
    };
    // A new editor per case, so a stored value that is refused shows the page's starting state and
    // not what the case before left behind. That is how "99" on a type 2 choice comes back as "3".
    for (const ValueCase& vc : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "type " << vc.type << " page " << vc.page << " stored " << vc.stored);
        StackedWidget editor(vc.type);
        // The page decides the form of the report, so it is set before the values are read: type 1
        // gives one value on the choice page and two on the date range page.
        editor.setCurrentIndex(vc.page);
        editor.setValues(QString::fromUtf8(vc.stored));
        EXPECT_EQ(editor.values(), vc.reported);
    }
}

TEST(ValueEditorTest, ChoiceEntriesAndWhatTheyReport)
{
    // With these texts installed a label shows its own key, which is what the comparisons below
    // expect.
    ZorTest::installKeyTexts();
    StackedWidget archived(4);
    archived.setCurrentIndex(Page::Choice);
    auto* combo = archived.findChild<QComboBox*>(QStringLiteral("combo"));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->currentText(), QStringLiteral("labelFRWConfigurationSearchArchived"));
    // No value was set, so this is the starting choice of a type 4 editor.
    EXPECT_EQ(archived.values(), textList({"true"}));
    combo->setCurrentIndex(0);
    EXPECT_EQ(combo->currentText(), QStringLiteral("labelFRWConfigurationNotArchived"));
    EXPECT_EQ(archived.values(), textList({"false"}));

    // Row and value differ here: row 3 carries the number 4. Code that took the row for the value
    // would be off by one at this entry.
    StackedWidget type(3);
    auto* typeCombo = type.findChild<QComboBox*>(QStringLiteral("combo"));
    EXPECT_EQ(typeCombo->count(), 5);
    EXPECT_EQ(typeCombo->itemText(3), QStringLiteral("labelFRWConfigurationConversationTypeChat"));
    EXPECT_EQ(typeCombo->itemData(3).toInt(), 4);

    // The combo box exists for a type without choices too, but stays empty.
    StackedWidget text(0);
    EXPECT_EQ(text.findChild<QComboBox*>(QStringLiteral("combo"))->count(), 0);
}

TEST(ValueEditorTest, DurationIsTypedAsHoursMinutesSeconds)
{
    StackedWidget editor(5);
    editor.setCurrentIndex(Page::Time);
    editor.show();
    auto* time = editor.findChild<QSpinBox*>(QStringLiteral("time"));
    ASSERT_NE(time, nullptr);
    // The spin box's inner line edit takes the keys, so the test passes through the same text
    // parsing as a user's input.
    auto* line = time->findChild<QLineEdit*>();
    ASSERT_NE(line, nullptr);
    QSignalSpy reports(&editor, &StackedWidget::valueChanged);

    // Selecting everything makes the first key replace the text already there; otherwise the
    // digits would be mixed into it.
    line->selectAll();
    QTest::keyClicks(line, QStringLiteral("01:02:03"));
    QTest::keyClick(line, Qt::Key_Return);
    // Stops here on an empty spy, because last() needs at least one report. The typed text is
    // worth 1 * 3600 + 2 * 60 + 3 = 3723 seconds.
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_EQ(reports.last().at(0).toStringList(), textList({"3723"}));

    // 90000 seconds are 25 * 3600, so the hours must run past 23 instead of wrapping to 01:00:00.
    editor.setValues(QStringLiteral("90000"));
    EXPECT_EQ(line->text(), QStringLiteral("25:00:00"));
    // One step is one second, also above 24 hours: 90000 becomes 90001.
    time->stepUp();
    EXPECT_EQ(reports.last().at(0).toStringList(), textList({"90001"}));
}

// The list page's controls.
struct ListPage
{
    // Looks up the controls by object name, which does not change with the language. A control
    // that is not found leaves its pointer null.
    ListPage()
    {
        editor.setCurrentIndex(Page::List);
        editor.show();
        listWidget = editor.findChild<QListWidget*>(QStringLiteral("list"));
        // The entry field has no object name, so it is found by being the unnamed line edit of
        // this page. A second unnamed one would take its place, as the last match wins.
        for (QLineEdit* edit : editor.widget(Page::List)->findChildren<QLineEdit*>())
            if (edit->objectName().isEmpty())
                entry = edit;
        add = editor.findChild<QPushButton*>(QStringLiteral("buttonFRWConfigurationSearchAddToList"));
        remove = editor.findChild<QPushButton*>(QStringLiteral("buttonFRWConfigurationSearchRemoveFromList"));
        import = editor.findChild<QPushButton*>(QStringLiteral("buttonFRWConfigurationImportCsvFile"));
    }

    // The texts in row order, so a comparison with them checks the order as well.
    QStringList entries() const
    {
        QStringList texts;
        for (int row = 0; row < listWidget->count(); ++row)
            texts.append(listWidget->item(row)->text());
        return texts;
    }

    // Sets the text whole and clicks Add, so a text with a comma reaches the adding step in one
    // piece.
    void type(const QString& text)
    {
        entry->setText(text);
        add->click();
    }

    // The editor owns the widgets the pointers below refer to, so they are valid as long as this
    // object lives.
    StackedWidget editor{0};
    QListWidget* listWidget = nullptr;
    QLineEdit* entry = nullptr;
    QPushButton* add = nullptr;
    QPushButton* remove = nullptr;
    QPushButton* import = nullptr;
};

TEST(ValueEditorTest, ListAddsEachTextOnceAndRefusesCommas)
{
    ZorTest::installShippedTexts();
    ListPage page;
    ASSERT_TRUE(page.listWidget && page.entry && page.add && page.remove && page.import);
    QSignalSpy reports(&page.editor, &StackedWidget::valueChanged);

    // Four attempts, two entries: the repeated "abc" and the empty text add nothing and report
    // nothing, while "ABC" differs in case and counts as new. Return in the entry field works like
    // the Add button.
    page.type(QStringLiteral("abc"));
    page.type(QStringLiteral("abc"));
    page.entry->setText(QStringLiteral("ABC"));
    QTest::keyClick(page.entry, Qt::Key_Return);
    page.type(QString());
    EXPECT_EQ(page.entries(), textList({"abc", "ABC"}));
    EXPECT_EQ(reports.size(), 2);
    EXPECT_EQ(reports.last().at(0).toStringList(), textList({"abc", "ABC"}));
    EXPECT_TRUE(ZorTest::MessageBoxSeam::boxes().isEmpty());

    // The comma-joined storage would read this back as two entries, so it is refused with a
    // warning that names the text, and the report count stays at 2.
    page.type(QStringLiteral("a,b"));
    EXPECT_EQ(page.entries(), textList({"abc", "ABC"}));
    EXPECT_EQ(page.entry->text(), QStringLiteral("a,b")) << "the refused text stays for correction";
    ASSERT_EQ(ZorTest::MessageBoxSeam::boxes().size(), 1);
    EXPECT_EQ(ZorTest::MessageBoxSeam::boxes()[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(ZorTest::MessageBoxSeam::boxes()[0].text.contains(QStringLiteral("a,b")));
    EXPECT_EQ(reports.size(), 2);
}

TEST(ValueEditorTest, RemovingSeveralReportsOnce)
{
    ListPage page;
    // Set before the spy exists, so the spy counts the removal alone.
    page.editor.setValues(QStringLiteral("one,two,three"));
    QSignalSpy reports(&page.editor, &StackedWidget::valueChanged);
    // Needs a list that allows several selected rows; with single selection the second call would
    // clear the first.
    page.listWidget->item(0)->setSelected(true);
    page.listWidget->item(2)->setSelected(true);
    page.remove->click();
    EXPECT_EQ(page.entries(), textList({"two"}));
    // One report with the final list, not one per removed row with a state in between.
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].at(0).toStringList(), textList({"two"}));
}

TEST(ValueEditorTest, LineRefusesATypedComma)
{
    StackedWidget editor(0);
    editor.show();
    auto* line = editor.findChild<QLineEdit*>(QStringLiteral("line"));
    QSignalSpy reports(&editor, &StackedWidget::valueChanged);
    // The first two keys are accepted and the comma is turned away with a box, so the last report
    // still reads "ab".
    QTest::keyClicks(line, QStringLiteral("ab,"));
    EXPECT_EQ(line->text(), QStringLiteral("ab"));
    ASSERT_EQ(ZorTest::MessageBoxSeam::boxes().size(), 1);
    EXPECT_EQ(reports.last().at(0).toStringList(), textList({"ab"}));

    // A stored value is shown as it is and may still be edited elsewhere.
    editor.setValues(QStringLiteral("x,y"));
    // Position 3 is the end of "x,y", so the key is appended. The comma already there must not
    // bring up a second box.
    line->setCursorPosition(3);
    QTest::keyClicks(line, QStringLiteral("z"));
    EXPECT_EQ(line->text(), QStringLiteral("x,yz"));
    EXPECT_EQ(ZorTest::MessageBoxSeam::boxes().size(), 1);
}

// Fills in the dialog and presses OK. Whether the dialog then closes depends on the file, so a
// caller expecting a failure has to close it.
void importThrough(CsvImportDialog* dialog, const QString& path, const QString& separator)
{
    dialog->findChild<QLineEdit*>(QStringLiteral("separator"))->setText(separator);
    dialog->findChild<QLineEdit*>(QStringLiteral("fileName"))->setText(path);
    dialog->findChild<QPushButton*>(QStringLiteral("OkButton"))->click();
}

TEST(ValueEditorTest, ImportReplacesTheList)
{
    ListPage page;
    page.editor.setValues(QStringLiteral("old,older"));
    // One line with the cases an import has to tidy: an empty field, "a" twice, a blank before "c"
    // and a CRLF ending. The result is sorted and holds each text once: a, b, c.
    const QString path = writeTestFile(QStringLiteral("agents.csv"), "b;a;;a; c\r\n");
    QSignalSpy reports(&page.editor, &StackedWidget::valueChanged);
    // Registered before the click, because the click opens the modal dialog and returns after it
    // has closed.
    ZorTest::ModalDriver::whenShown<CsvImportDialog>([&](CsvImportDialog* dialog)
                                                     { importThrough(dialog, path, QStringLiteral(";")); });
    page.import->click();
    EXPECT_EQ(page.entries(), textList({"a", "b", "c"}));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].at(0).toStringList(), textList({"a", "b", "c"}));
}

TEST(ValueEditorTest, FailedOrCancelledImportKeepsTheList)
{
    ZorTest::installShippedTexts();
    ListPage page;
    page.editor.setValues(QStringLiteral("keep,me"));
    // This file is never written, so opening it fails.
    const QString missing = ZorTest::GuiTestEnvironment::testFolder() + QStringLiteral("/missing.csv");
    ZorTest::ModalDriver::whenShown<CsvImportDialog>(
        [&](CsvImportDialog* dialog)
        {
            // The failed import leaves the dialog open, and Cancel then ends it so that the click
            // below can return.
            importThrough(dialog, missing, QStringLiteral(";"));
            EXPECT_TRUE(dialog->isVisible()) << "the dialog stays open for another file";
            dialog->findChild<QPushButton*>(QStringLiteral("CancelButton"))->click();
        });
    page.import->click();
    EXPECT_EQ(page.entries(), textList({"keep", "me"}));
    ASSERT_EQ(ZorTest::MessageBoxSeam::boxes().size(), 1);
    EXPECT_TRUE(ZorTest::MessageBoxSeam::boxes()[0].text.contains(missing));

    // A value with a comma (the file split at ";") is refused as a whole.
    const QString commas = writeTestFile(QStringLiteral("commas.csv"), "x;y,z");
    // Splitting gives "x" and "y,z". The second value cannot be stored, and "x" must not be taken
    // alone either.
    ZorTest::ModalDriver::whenShown<CsvImportDialog>(
        [&](CsvImportDialog* dialog)
        {
            importThrough(dialog, commas, QStringLiteral(";"));
            EXPECT_TRUE(dialog->isVisible());
            dialog->reject();
        });
    page.import->click();
    EXPECT_EQ(page.entries(), textList({"keep", "me"}));
    // The box of the missing file is still in the record, so the new one is at index 1.
    ASSERT_EQ(ZorTest::MessageBoxSeam::boxes().size(), 2);
    EXPECT_TRUE(ZorTest::MessageBoxSeam::boxes()[1].text.contains(QStringLiteral("y,z")));
}

} // namespace
