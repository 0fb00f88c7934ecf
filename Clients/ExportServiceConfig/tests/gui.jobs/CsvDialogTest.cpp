// The CSV import dialog with its parser, and the CSV export dialog's separator choice.

#include "FileDialogSeam.h"
#include "GuiTestEnvironment.h"
#include "JobTestSupport.h"
#include "KeyTexts.h"
#include "MessageBoxSeam.h"
#include "ModalDriver.h"
#include "Screenshot.h"

#include "jobs/CsvExportDialog.h"
#include "jobs/CsvImportDialog.h"
#include "jobs/CsvValueParser.h"

#include <Zor/Vyr/LanguageTable.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace Zor::Vyr;
using ZorTest::textList;
using ZorTest::writeTestFile;

namespace
{

// Tests the CSV parser on its own and then the two dialogs around it. Parsing is checked against a
// table and against a shell pipeline that computes the same result independently. The import tests
// find the controls by object name through ImportControls, set them and click OK, which either
// closes the dialog with values() filled or leaves it open with a message box. File choosers and
// message boxes are recorded by seams, so no real one has to be answered. The export tests pass a
// stored number in and read the chosen one back.
TEST(CsvParserTest, Table)
{
    // Values are split, trimmed, freed of empties and duplicates, and sorted. From "b;a;;a; c\r\n"
    // come b, a, an empty one, a and " c\r\n"; what remains is a, b, c. The separator may be
    // longer than one character, so a single bar stays inside "y|z", and an empty separator leaves
    // the text as one value.
    struct Case
    {
        const char* text;
        const char* separator;
        // The order is by character code and not by language: B comes before a, and the non-ASCII
        // letters come after the ASCII ones.
        QStringList values;
    } cases[] = {
        {"b;a;;a; c\r\n", ";", textList({"a", "b", "c"})},
        {"first\r\nsecond\r\n\r\nfirst", "\n", textList({"first", "second"})},
        {"a\tB\t", "\t", textList({"B", "a"})},
        {"x||y|z||", "||", textList({"x", "y|z"})},
        {" \t\r\n;;  ", ";", QStringList()},
        {"", ";", QStringList()},
        {"  inner  space  ", ";", textList({"inner  space"})},
        {"\xc3\xa4;a;\xe2\x82\xac", ";", textList({"a", "\xc3\xa4", "\xe2\x82\xac"})},
        {"a;b", "", textList({"a;b"})},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CsvValueParser::parse(QString::fromUtf8(c.text), QString::fromUtf8(c.separator)), c.values);
    }
}

// Random files against the shell's split, trim and `LC_ALL=C sort -u`.
TEST(CsvParserTest, RandomInputsMatchSortUnique)
{
    // The 1 has a literal of its own because a hex escape would otherwise take it in as another
    // digit. Three of the sixteen characters are separators, so values stay short and repeats are
    // likely. A line feed must not be added: the shell would split at it, while the parser would
    // not.
    const QString alphabet = QString::fromUtf8("aAbB z;;;  \t\r\xc3\xa4\xe2\x82\xac"
                                               "1");
    // A constant seed gives the same texts in each run, so a failure can be repeated.
    QRandomGenerator random(4711);
    for (int round = 0; round < 30; ++round)
    {
        QString text;
        // The upper bound is excluded: lengths run from 0 to 399, so an empty file is possible.
        const int length = random.bounded(0, 400);
        for (int i = 0; i < length; ++i)
            text += alphabet[random.bounded(alphabet.size())];
        const QString path = writeTestFile(QStringLiteral("random.csv"), text.toUtf8());

        QProcess shell;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // In the C locale sort compares bytes, which for UTF-8 is the order of the code points,
        // and sed takes only ASCII white space as space.
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        shell.setProcessEnvironment(environment);
        // With bash -c the first word after the script becomes $0, so a name is passed there and
        // the path arrives as $1.
        shell.start(QStringLiteral("bash"),
                    {QStringLiteral("-c"),
                     QStringLiteral("tr ';' '\\n' < \"$1\" | sed 's/^[[:space:]]*//; s/[[:space:]]*$//' | "
                                    "grep -v '^$' | sort -u"),
                     QStringLiteral("oracle"), path});
        ASSERT_TRUE(shell.waitForFinished(60000));
        // Skipping empty parts drops the piece after the last line feed and turns empty output
        // into an empty list, not a list with one empty string.
        const QStringList expected =
            QString::fromUtf8(shell.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        EXPECT_EQ(CsvValueParser::parse(text, QStringLiteral(";")), expected) << text.toStdString();
    }
}

// The dialog owns these widgets, so the pointers hold only while it lives. findChild() returns
// null for an unknown object name, and nothing is checked here.
struct ImportControls
{
    explicit ImportControls(CsvImportDialog& dialog)
    {
        choice = dialog.findChild<QRadioButton*>(QStringLiteral("labelFRWConfigurationChooseSeparator"));
        tab = dialog.findChild<QRadioButton*>(QStringLiteral("labelFRWConfigurationSeparatorTab"));
        newLine = dialog.findChild<QRadioButton*>(QStringLiteral("labelFRWConfigurationSeparatorNewLine"));
        separator = dialog.findChild<QLineEdit*>(QStringLiteral("separator"));
        fileName = dialog.findChild<QLineEdit*>(QStringLiteral("fileName"));
        ok = dialog.findChild<QPushButton*>(QStringLiteral("OkButton"));
        choose = dialog.findChild<QPushButton*>(QStringLiteral("buttonFRWConfigurationChooseCsvFileName"));
    }
    QRadioButton* choice;
    QRadioButton* tab;
    QRadioButton* newLine;
    QLineEdit* separator;
    QLineEdit* fileName;
    QPushButton* ok;
    QPushButton* choose;
};

TEST(CsvImportDialogTest, OkNeedsAFileAndASeparator)
{
    struct Case
    {
        int button; // 0 choice, 1 tab, 2 new line
        const char* separator;
        const char* fileName;
        bool enabled;
    } cases[] = {
        {0, "", "f.csv", false}, {0, ";", "f.csv", true}, {0, ";", "", false},
        {1, "", "f.csv", true},  {2, "", "f.csv", true},  {2, ";", "", false},
    };
    CsvImportDialog dialog(nullptr, QStringLiteral("Import"));
    ImportControls c(dialog);
    // A renamed control ends the test here instead of crashing it at the first use.
    ASSERT_TRUE(c.choice && c.tab && c.newLine && c.separator && c.fileName && c.ok && c.choose);
    EXPECT_TRUE(c.choice->isChecked());
    EXPECT_FALSE(c.ok->isEnabled());
    for (const Case& tc : cases)
    {
        SCOPED_TRACE(testing::Message() << tc.button << " '" << tc.separator << "' '" << tc.fileName << "'");
        // One dialog serves all the rows, so each row sets both texts and the button; otherwise it
        // would inherit values from the row before.
        c.separator->setText(QString::fromUtf8(tc.separator));
        c.fileName->setText(QString::fromUtf8(tc.fileName));
        QRadioButton* buttons[] = {c.choice, c.tab, c.newLine};
        buttons[tc.button]->click();
        EXPECT_EQ(c.ok->isEnabled(), tc.enabled);
        // The text field belongs to the free choice only; with tab or new line its content does
        // not matter, which is why those rows pass with an empty separator.
        EXPECT_EQ(c.separator->isEnabled(), tc.button == 0);
    }
}

TEST(CsvImportDialogTest, ChoosesTheFileFromTheDocumentsFolder)
{
    // With these texts a label is its own key, so the caption can be compared with the key.
    ZorTest::installKeyTexts();
    CsvImportDialog dialog(nullptr, QStringLiteral("Import"));
    ImportControls c(dialog);
    ZorTest::FileDialogSeam::setNextPath(QStringLiteral("/data/agents.csv"));
    c.choose->click();
    EXPECT_EQ(c.fileName->text(), QStringLiteral("/data/agents.csv"));
    ASSERT_EQ(ZorTest::FileDialogSeam::requests().size(), 1);
    const auto& request = ZorTest::FileDialogSeam::requests()[0];
    EXPECT_EQ(request.kind, FileDialog::Kind::Open);
    EXPECT_EQ(request.caption, QStringLiteral("dialogHeadlineFRWConfigurationChooseCsvFile"));
    EXPECT_EQ(request.filter, QStringLiteral("*.csv"));
    EXPECT_EQ(request.dir, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    // The documents folder must lie below the test folder, so the test does not depend on the
    // user's own.
    EXPECT_TRUE(request.dir.startsWith(ZorTest::GuiTestEnvironment::testFolder()));

    c.choose->click(); // cancelled: the name stays
    EXPECT_EQ(c.fileName->text(), QStringLiteral("/data/agents.csv"));
}

TEST(CsvImportDialogTest, ReadsWithEachSeparator)
{
    // Splitting at the line feed leaves a carriage return on each line, which trimming removes;
    // the blank line and the second "one" then drop out.
    const QString lines = writeTestFile(QStringLiteral("lines.csv"), "one\r\ntwo\r\n\r\none\r\n");
    const QString tabs = writeTestFile(QStringLiteral("tabs.csv"), "x\t y \tx");
    struct Case
    {
        QString path;
        int button;
        QStringList values;
    } cases[] = {{lines, 2, textList({"one", "two"})}, {tabs, 1, textList({"x", "y"})}};
    for (const Case& tc : cases)
    {
        CsvImportDialog dialog(nullptr, QStringLiteral("Import"));
        ImportControls c(dialog);
        QRadioButton* buttons[] = {c.choice, c.tab, c.newLine};
        // The dialog is built and its controls are looked up before exec(), so the callback can
        // use them by reference; its last click ends exec().
        ZorTest::ModalDriver::whenShown<CsvImportDialog>(
            [&](CsvImportDialog*)
            {
                buttons[tc.button]->click();
                c.fileName->setText(tc.path);
                c.ok->click();
            });
        EXPECT_EQ(dialog.exec(), QDialog::Accepted);
        EXPECT_EQ(dialog.values(), tc.values);
    }
}

TEST(CsvImportDialogTest, UnreadableAndOversizedFilesAreRefused)
{
    const QString folder = ZorTest::GuiTestEnvironment::testFolder();
    const QString oversized = folder + QStringLiteral("/oversized.csv");
    {
        // The block closes the file before the dialog opens it.
        QFile file(oversized);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // One byte over the limit is enough to be refused; resize() reaches that size without
        // content being written.
        ASSERT_TRUE(file.resize(CsvImportDialog::s_maxFileSize + 1));
    }
    // Exactly at the limit, with one long run of spaces inside a value.
    const QByteArray atLimit = "x;" + QByteArray(CsvImportDialog::s_maxFileSize - 5, ' ') + "y;z";
    const QString limit = writeTestFile(QStringLiteral("limit.csv"), atLimit);
    // The parts add up to the limit: 2 bytes for "x;", the limit less 5 in spaces, and 3 for
    // "y;z". The spaces stand before y, so trimming has to remove them all.
    ASSERT_EQ(QFileInfo(limit).size(), CsvImportDialog::s_maxFileSize);

    ZorTest::installKeyTexts();
    CsvImportDialog dialog(nullptr, QStringLiteral("Import"));
    ImportControls c(dialog);
    c.separator->setText(QStringLiteral(";"));
    // All four tries run within one exec(): a refused file must leave the dialog open and without
    // values, so that the user can name another. Only the file at the limit closes it.
    ZorTest::ModalDriver::whenShown<CsvImportDialog>(
        [&](CsvImportDialog* shown)
        {
            for (const QString& path : {folder + QStringLiteral("/missing.csv"), folder, oversized})
            {
                c.fileName->setText(path);
                c.ok->click();
                EXPECT_TRUE(shown->isVisible()) << path.toStdString();
                EXPECT_TRUE(shown->values().isEmpty());
            }
            c.fileName->setText(limit);
            c.ok->click();
        });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(dialog.values(), textList({"x", "y", "z"}));

    const auto& boxes = ZorTest::MessageBoxSeam::boxes();
    // One box for each refused file, in the order tried, and none for the file at the limit.
    ASSERT_EQ(boxes.size(), 3);
    EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes[0].title, QStringLiteral("labelFRWConfigurationApplicationName"));
    EXPECT_EQ(boxes[0].text, QStringLiteral("messageFRWConfigurationCsvFileNotReadable"));
    EXPECT_EQ(boxes[1].text, QStringLiteral("messageFRWConfigurationCsvFileNotReadable")) << "a folder";
    EXPECT_EQ(boxes[2].text, QStringLiteral("messageFRWConfigurationCsvFileTooLarge"));
}

TEST(CsvImportDialogTest, MessagesNameTheFile)
{
    // A table of its own is needed because the key texts have no %1, so they could not show that
    // the path is put into the message.
    LanguageTable table;
    table[QStringLiteral("en_US")][QStringLiteral("messageFRWConfigurationCsvFileNotReadable")] =
        QStringLiteral("cannot read %1");
    setLanguageTable(table);
    setCurrentLanguage(QStringLiteral("en_US"));
    CsvImportDialog dialog(nullptr, QStringLiteral("Import"));
    ImportControls c(dialog);
    // Tab needs no separator text, so together with the file name it enables OK; click() does
    // nothing on a disabled button.
    c.tab->click();
    c.fileName->setText(QStringLiteral("/nowhere/at/all.csv"));
    c.ok->click();
    ASSERT_EQ(ZorTest::MessageBoxSeam::boxes().size(), 1);
    EXPECT_EQ(ZorTest::MessageBoxSeam::boxes()[0].text, QStringLiteral("cannot read /nowhere/at/all.csv"));
}

TEST(CsvExportDialogTest, StoredDelimiterAndTheChoiceMade)
{
    // The stored numbers 0, 1 and 2 stand for semicolon, comma and tab. 3 and 4 fall back to
    // semicolon and are returned as 0, not as they were stored. In the last row the click replaces
    // the stored choice, so 0 becomes 2.
    struct Case
    {
        int stored;
        const char* click; // a button to click before OK, or null
        const char* checked;
        int result;
    } cases[] = {
        {0, nullptr, "labelFRWConfigurationSeparatorSemikolon", 0},
        {1, nullptr, "labelFRWConfigurationSeparatorComma", 1},
        {2, nullptr, "labelFRWConfigurationSeparatorTab", 2},
        {3, nullptr, "labelFRWConfigurationSeparatorSemikolon", 0},
        {4, nullptr, "labelFRWConfigurationSeparatorSemikolon", 0},
        {0, "labelFRWConfigurationSeparatorTab", "labelFRWConfigurationSeparatorTab", 2},
    };
    for (const Case& tc : cases)
    {
        SCOPED_TRACE(testing::Message() << "stored " << tc.stored);
        CsvExportDialog dialog(nullptr, QStringLiteral("Export"));
        dialog.setDelimiter(tc.stored);
        auto* checked = dialog.findChild<QRadioButton*>(QLatin1String(tc.checked));
        ASSERT_NE(checked, nullptr);
        ZorTest::ModalDriver::whenShown<CsvExportDialog>(
            [&](CsvExportDialog* shown)
            {
                if (tc.click)
                    shown->findChild<QRadioButton*>(QLatin1String(tc.click))->click();
                // Checked after the click, so in the last row this is the user's choice and in the
                // others the stored one.
                EXPECT_TRUE(checked->isChecked());
                shown->findChild<QPushButton*>(QStringLiteral("OkButton"))->click();
            });
        EXPECT_EQ(dialog.exec(), QDialog::Accepted);
        EXPECT_EQ(dialog.delimiter(), tc.result);
    }
}

TEST(CsvDialogScreenshot, ImportAndExport)
{
    // The pictures need the real wording, not the keys that other tests install.
    ZorTest::installShippedTexts();
    CsvImportDialog import(nullptr, labelText(QStringLiteral("labelFRWConfigurationCsvImport")));
    import.findChild<QLineEdit*>(QStringLiteral("separator"))->setText(QStringLiteral(";"));
    import.findChild<QLineEdit*>(QStringLiteral("fileName"))
        ->setText(QStringLiteral("/home/admin/agents.csv"));
    import.show();
    EXPECT_TRUE(ZorTest::saveScreenshot(&import, QStringLiteral("dialog-csv-import")));

    CsvExportDialog exportDialog(nullptr,
                                 labelText(QStringLiteral("dialogHeadlineFRWConfigurationCsvExportOptions")));
    exportDialog.show();
    EXPECT_TRUE(ZorTest::saveScreenshot(&exportDialog, QStringLiteral("dialog-csv-export")));
}

} // namespace
