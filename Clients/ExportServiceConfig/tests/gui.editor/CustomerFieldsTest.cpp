// The customer fields: the dialog driven from the main window's button, the texts written into
// Languages.xml (read back by the program's own language reader) and the field lists.

#include "EditorTexts.h"
#include "LanguageFixture.h"
#include "MainWindowFixture.h"
#include "MessageBoxSeam.h"
#include "ModalDriver.h"

#include "config/ConfigurationFile.h"
#include "config/DataFolder.h"
#include "config/FieldFiles.h"
#include "dialogs/ConfigureCustomerFieldsDialog.h"

#include <Zor/Vyr/LanguageTable.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>

using namespace Zor::Vyr;
using ZorTest::MessageBoxSeam;
using ZorTest::ModalDriver;

namespace
{

// Tests the customer-field dialog in two ways: alone, over values made up in the test, and from
// the main window's button, where the result has to reach Languages.xml, Global.xml and the
// window's field maps. A modal dialog blocks its caller, so the clicks are handed to ModalDriver
// before the call that opens the dialog, and the checks come after that call has returned. File
// bytes taken before the dialog opens show afterwards what it left alone. The last test takes away
// the reading and then the writing of Languages.xml.
QString dataFile(const char* name)
{
    return QDir(dataFolderPath()).absoluteFilePath(QLatin1String(name));
}

// An empty file and one that cannot be opened both give an empty array, so comparing two results
// tells changed bytes and not whether the file exists.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The first definition with this field name decides, whatever group it is in. A field that is in
// no group counts as not visible.
bool visibleIn(const FieldDefinitionMap& map, const QString& field)
{
    for (const QList<FieldDefinition>& group : map)
        for (const FieldDefinition& definition : group)
            if (definition.field == field)
                return definition.visible;
    return false;
}

// Finds the button by its object name below the parent and sends it real mouse events, so a
// disabled button would not react.
void clickButton(QWidget* parent, const char* name)
{
    QTest::mouseClick(ModalDriver::child<QPushButton>(parent, QLatin1String(name)), Qt::LeftButton);
}

// The dialog shows one field at a time. Going to the second field and back shows that the first
// one's edits are held although OK was not yet pressed.
TEST(CustomerFieldsTest, EditsAreHeldPerFieldUntilOk)
{
    DisplayValues values;
    // The two fields differ in text and in the display flag, so a change of the selector has to
    // update the editor and the box alike.
    values.insert("CustomCP01", {"First", "labelAppCustParam_CUSTOMCP01", false});
    values.insert("CustomCP02", {"Second", "labelAppCustParam_CUSTOMCP02", true});
    ConfigureCustomerFieldsDialog dialog(values, nullptr);
    // Has to be set up before exec(), which returns only when the dialog is closed; the steps run
    // inside its event loop.
    ModalDriver::whenShown<ConfigureCustomerFieldsDialog>(
        [](ConfigureCustomerFieldsDialog* shown)
        {
            EXPECT_EQ(shown->fieldSelector->currentText(), "CustomCP01");
            EXPECT_EQ(shown->nameEditor->text(), "First");
            EXPECT_FALSE(shown->displayBox->isChecked());
            // Without the clearing, the typed name would be added to "First".
            shown->nameEditor->clear();
            QTest::keyClicks(shown->nameEditor, "Kundennummer");
            ZorTest::clickIndicator(shown->displayBox);
            shown->fieldSelector->setCurrentIndex(1);
            EXPECT_EQ(shown->nameEditor->text(), "Second");
            EXPECT_TRUE(shown->displayBox->isChecked());
            shown->fieldSelector->setCurrentIndex(0);
            EXPECT_EQ(shown->nameEditor->text(), "Kundennummer");
            EXPECT_TRUE(shown->displayBox->isChecked());
            clickButton(shown, "OkButton");
        });
    ASSERT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(dialog.values().value("CustomCP01").text, "Kundennummer");
    EXPECT_TRUE(dialog.values().value("CustomCP01").display);
    // The second field was looked at but not edited, so it comes back as it went in.
    EXPECT_EQ(dialog.values().value("CustomCP02").text, "Second");
}

// With no field selected there is nothing an edit could belong to: typing and clicking must not
// add an entry, for instance one under an empty name.
TEST(CustomerFieldsTest, NoCustomerFieldGivesAnEmptySelectorThatChangesNothing)
{
    ConfigureCustomerFieldsDialog dialog(DisplayValues(), nullptr);
    dialog.show();
    EXPECT_EQ(dialog.fieldSelector->count(), 0);
    QTest::keyClicks(dialog.nameEditor, "name");
    ZorTest::clickIndicator(dialog.displayBox);
    EXPECT_TRUE(dialog.values().isEmpty());
}

// Follows one edit through everything it touches: the label in use, both languages in the file,
// the field maps, Global.xml and the signal. Config.xml has to stay as it was.
TEST(CustomerFieldsTest, OkWritesTheCurrentLanguageOnly)
{
    auto window = ZorTest::openMainWindow();
    // The checks below look for the new text under en_US and for the old one under de_DE, so the
    // test makes no sense in another language.
    ASSERT_EQ(currentLanguage(), "en_US");
    const QByteArray config = contentOf(dataFile("Config.xml"));
    // The signal comes while the button's click is handled, so the spy has to be there before it.
    QSignalSpy relabelled(window.get(), &FerrowConfigGUI::customCPFilesChanged);
    ModalDriver::whenShown<ConfigureCustomerFieldsDialog>(
        [](ConfigureCustomerFieldsDialog* shown)
        {
            EXPECT_EQ(shown->windowTitle(),
                      labelText("dialogHeadlineFRWConfigurationCustomerFieldsConfiguration"));
            shown->fieldSelector->setCurrentText("CustomCP01");
            shown->nameEditor->clear();
            // Umlauts, the sharp s and the markup characters have to survive both the file's
            // encoding and the XML escaping.
            shown->nameEditor->setText(QString::fromUtf8("Kundennr. äß & <x>"));
            // A click toggles the box, so it is sent only when the box is still off.
            if (!shown->displayBox->isChecked())
                ZorTest::clickIndicator(shown->displayBox);
            clickButton(shown, "OkButton");
        });
    // The checks follow at once, so the dialog and all saving have to be finished when this click
    // returns.
    QTest::mouseClick(window->findChild<QPushButton*>("ConfigureCustomerFields"), Qt::LeftButton);
    EXPECT_TRUE(MessageBoxSeam::boxes().isEmpty());

    const QString text = QString::fromUtf8("Kundennr. äß & <x>");
    EXPECT_EQ(labelText("labelAppCustParam_CUSTOMCP01"), text);
    const auto table = readLanguageFile(dataFile("Languages.xml"));
    ASSERT_TRUE(table.has_value());
    // Read from the file again, apart from the label above, which the running program already
    // uses.
    EXPECT_EQ(table->value("en_US").value("labelAppCustParam_CUSTOMCP01"), text);
    EXPECT_NE(table->value("de_DE").value("labelAppCustParam_CUSTOMCP01"), text);
    // The rest of the file as it was: the language attributes and the other texts.
    const auto shipped =
        readLanguageFile(QStringLiteral(ZOR_SOURCE_DIR "/Clients/Shared/data/Languages.xml"));
    ASSERT_TRUE(shipped.has_value());
    EXPECT_EQ(table->value("de_DE"), shipped->value("de_DE"));
    LanguageMap english = table->value("en_US");
    LanguageMap shippedEnglish = shipped->value("en_US");
    // The customer-field labels are taken out of both English maps, because they are what the
    // dialog edits; the remaining English texts have to equal the shipped ones.
    for (const char* key :
         {"labelAppCustParam_CUSTOMCP01", "labelAppCustParam_CUSTOMCP02", "labelAppCustParam_CUSTOMCP03",
          "labelAppCustParam_CUSTOMCP04", "labelAppCustParam_CUSTOMCP05", "labelAppCustParam_CUSTOMCP06",
          "labelAppCustParam_CUSTOMCP07", "labelAppCustParam_CUSTOMCP08", "labelAppCustParam_CUSTOMCP09",
          "labelAppCustParam_CUSTOMCP10"})
    {
        english.remove(key);
        shippedEnglish.remove(key);
    }
    EXPECT_EQ(english, shippedEnglish);

    EXPECT_TRUE(visibleIn(window->searchFieldMap(), "CustomCP01"));
    EXPECT_TRUE(visibleIn(window->metadataFieldMap(), "CustomCP01"));
    EXPECT_TRUE(visibleIn(window->filenameFieldMap(), "CustomCP01"));
    // The second field was not touched in the dialog, which shows that visibility is switched per
    // field.
    EXPECT_FALSE(visibleIn(window->searchFieldMap(), "CustomCP02"));
    // Stored in "Global.xml"; no job used the field, so the job configuration is left as it was.
    Zor::Section root;
    ASSERT_TRUE(ConfigurationFile::parseTree(contentOf(dataFile("Global.xml")), true, &root));
    EXPECT_TRUE(visibleIn(readFieldLists(root).metadataFields, "CustomCP01"));
    EXPECT_EQ(contentOf(dataFile("Config.xml")), config);
    ASSERT_EQ(relabelled.count(), 1);
    // The signal's first argument carries the values, so a receiver gets the new text and flag
    // without reading a file.
    const auto values = relabelled.first().first().value<DisplayValues>();
    EXPECT_EQ(values.value("CustomCP01").text, text);
    EXPECT_TRUE(values.value("CustomCP01").display);
}

// Both the name and the display box are changed before Cancel, so that there is something to throw
// away.
TEST(CustomerFieldsTest, CancelLeavesEveryFileAsItWas)
{
    auto window = ZorTest::openMainWindow();
    const QByteArray languages = contentOf(dataFile("Languages.xml"));
    const QByteArray global = contentOf(dataFile("Global.xml"));
    const QByteArray config = contentOf(dataFile("Config.xml"));
    const QString before = labelText("labelAppCustParam_CUSTOMCP01");
    QSignalSpy relabelled(window.get(), &FerrowConfigGUI::customCPFilesChanged);
    ModalDriver::whenShown<ConfigureCustomerFieldsDialog>(
        [](ConfigureCustomerFieldsDialog* shown)
        {
            QTest::keyClicks(shown->nameEditor, "changed");
            ZorTest::clickIndicator(shown->displayBox);
            clickButton(shown, "CancelButton");
        });
    QTest::mouseClick(window->findChild<QPushButton*>("ConfigureCustomerFields"), Qt::LeftButton);
    // Comparing bytes would also notice a file written again with the same content in another
    // layout.
    EXPECT_EQ(contentOf(dataFile("Languages.xml")), languages);
    EXPECT_EQ(contentOf(dataFile("Global.xml")), global);
    EXPECT_EQ(contentOf(dataFile("Config.xml")), config);
    EXPECT_EQ(labelText("labelAppCustParam_CUSTOMCP01"), before);
    EXPECT_FALSE(visibleIn(window->searchFieldMap(), "CustomCP01"));
    EXPECT_EQ(relabelled.count(), 0);
}

// Two rounds with one window: first Languages.xml cannot be read, then it can be read but not
// written. In both the user gets a warning that names the file, and the signal is still sent.
TEST(CustomerFieldsTest, UnreadableOrUnwritableLanguageFileIsWarnedAbout)
{
    auto window = ZorTest::openMainWindow();
    const QString path = dataFile("Languages.xml");
    for (const bool readable : {false, true})
    {
        // The recorded boxes of the first round would otherwise be counted in the second.
        MessageBoxSeam::reset();
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        const rlimit saved = limit;
        if (readable)
        {
            // Files may not grow beyond 1 kB (as a full disk, and for root as well): the
            // whole-file write of the language file fails.
            std::signal(SIGXFSZ, SIG_IGN);
            // The signal is ignored before the limit is set, since by default it ends the process;
            // ignored, the write fails with an error instead. Lowering just the soft limit allows
            // raising it again below.
            limit.rlim_cur = 1024;
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        else
        {
            QFile::remove(path);
            // A folder under the file's name cannot be read as a file, not even by root.
            QDir().mkpath(path);
        }
        QSignalSpy relabelled(window.get(), &FerrowConfigGUI::customCPFilesChanged);
        ModalDriver::whenShown<ConfigureCustomerFieldsDialog>(
            [](ConfigureCustomerFieldsDialog* shown)
            {
                QTest::keyClicks(shown->nameEditor, "x");
                clickButton(shown, "OkButton");
            });
        QTest::mouseClick(window->findChild<QPushButton*>("ConfigureCustomerFields"), Qt::LeftButton);
        // Lifted right after the click, so that the checks and whatever they write are not under
        // the limit. In the round without a limit this sets the values that already hold.
        setrlimit(RLIMIT_FSIZE, &saved);
        // The language file's warning comes first; under the size limit the jobs' save that
        // follows may fail and say so as well.
        ASSERT_GE(MessageBoxSeam::boxes().size(), 1) << readable;
        // Without the size limit the jobs' save has no cause to fail, so the language file's
        // warning has to be the only one.
        if (!readable)
            EXPECT_EQ(MessageBoxSeam::boxes().size(), 1);
        EXPECT_EQ(MessageBoxSeam::boxes().first().icon, QMessageBox::Warning);
        EXPECT_TRUE(MessageBoxSeam::boxes().first().text.contains(path))
            << MessageBoxSeam::boxes().first().text.toStdString();
        EXPECT_EQ(relabelled.count(), 1) << "the jobs are still told and saved";
        if (!readable)
        {
            // Puts the shipped file back in place of the folder, because the second round needs
            // one that can be read.
            QDir(path).removeRecursively();
            ZorTest::LanguageFixture::installShipped();
        }
    }
}

} // namespace
