// The main window: its pages, the global settings it tracks, its wiring and its closing.

#include "GuiTestEnvironment.h"
#include "MainWindowFixture.h"
#include "MessageBoxSeam.h"
#include "ModalDriver.h"
#include "Screenshot.h"

#include "app/MainWindowRun.h"
#include "config/DataFolder.h"
#include "config/GuiSettings.h"
#include "connect/LoginDialog.h"
#include "jobs/JobWidget.h"
#include "widgets/ComboBox.h"
#include "widgets/ExpandableWidget.h"
#include "window/JobTabWidget.h"

#include <Zor/Vyr/LanguageTable.h>
#include <Zor/Vyr/ModelEnums.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Zor::Vyr;
using ZorTest::MessageBoxSeam;

namespace
{

// Finds a button by its object name at any depth. An unknown name gives null, which the callers do
// not check.
QPushButton* button(QWidget& window, const char* name)
{
    return window.findChild<QPushButton*>(QLatin1String(name));
}

TEST(MainWindowTest, FivePagesInOrderWithTheJobsPageFirst)
{
    auto window = ZorTest::openMainWindow();
    auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("MainTabs"));
    ASSERT_NE(tabs, nullptr);
    // These names serve twice: as the pages' object names and as the keys of their tab labels.
    const char* pages[] = {"dialogHeadlineFRWConfigurationJobs", "dialogHeadlineFRWConfigurationSettings",
                           "dialogHeadlineFRWConfigurationConnection",
                           "dialogHeadlineFRWConfigurationService", "dialogHeadlineFRWConfigurationLogfile"};
    ASSERT_EQ(tabs->count(), 5);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(tabs->widget(i)->objectName(), QLatin1String(pages[i]));
        EXPECT_EQ(tabs->tabText(i), labelText(QLatin1String(pages[i])));
        // Without this, a label missing from the language file would pass the comparison above,
        // with both sides empty.
        EXPECT_FALSE(tabs->tabText(i).isEmpty());
    }
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(window->objectName(), QStringLiteral("FerrowConfig"));
    EXPECT_EQ(window->windowTitle(), labelText(QStringLiteral("labelFRWConfigurationApplicationName")));
    EXPECT_EQ(window->size(), QSize(1000, 750));
    EXPECT_FALSE(window->windowIcon().availableSizes().isEmpty()) << "the icon from the resources";
    EXPECT_FALSE(button(*window, "SaveJob")->isEnabled());
    EXPECT_TRUE(button(*window, "NewJob")->isEnabled());
    // Every widget of the window has a name.
    for (const QWidget* widget : window->findChildren<QWidget*>())
    {
        // Looks at the direct children of the main window only, and leaves out scroll bars and tab
        // bars.
        if (!widget->inherits("QScrollBar") && !widget->inherits("QTabBar") &&
            widget->parent()->inherits("QMainWindow"))
            EXPECT_FALSE(widget->objectName().isEmpty()) << widget->metaObject()->className();
    }
}

TEST(MainWindowTest, TheStyleSheetIsTheDataFoldersCssReadAsLatin1)
{
    // The byte E9 is an e with an acute accent in Latin-1, but is not valid UTF-8 where it stands
    // here. Reading the file as UTF-8 would therefore give another text and fail the comparison.
    const QByteArray css = "QPushButton { color: #123456; } /* r\xe9sum\xe9 */\n";
    QFile file(QDir(dataFolderPath()).absoluteFilePath(QStringLiteral("Zor.Ferrow.css")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(css);
    file.close();
    auto window = ZorTest::openMainWindow();
    EXPECT_EQ(qApp->styleSheet(), QString::fromLatin1(css));
    // The style sheet belongs to the application and would outlive the window, so it is taken off
    // for the tests that follow.
    qApp->setStyleSheet(QString());
}

// Every global setting, edited as a user would and then set back.
TEST(MainWindowTest, TheApplyButtonShowsExactlyWhetherAGlobalSettingDiffers)
{
    auto window = ZorTest::openMainWindow();
    QPushButton* apply = button(*window, "ApplySettings");
    // The login's values are the only edit so far: once saved, they are the reference.
    ASSERT_TRUE(apply->isEnabled()) << "the page holds the login, which no file holds yet";
    apply->click();
    MessageBoxSeam::reset();
    // Opens the expandable sections, so that the fields inside them can be shown and take focus
    // and keys like the others.
    for (auto* section : window->findChildren<ExpandableWidget*>())
        section->findChild<QToolButton*>(QStringLiteral("ToggleButton"))->click();
    QApplication::processEvents();
    ASSERT_FALSE(apply->isEnabled()) << "nothing edited yet";

    // The keys of the settings map are also the object names of the editors. A setting added to
    // the map is thus tried here without further work, and the totals at the end fail until they
    // are adapted.
    const QStringList keys = window->currentSettingsMap().keys();
    int lineEdits = 0, spinBoxes = 0, checkBoxes = 0, comboBoxes = 0;
    for (const QString& key : keys)
    {
        if (key == QLatin1String("ProductVersion"))
            continue;
        auto* widget = window->findChild<QWidget*>(key);
        ASSERT_NE(widget, nullptr) << key.toStdString();
        ZorTest::showPageOf(*window, widget);
        SCOPED_TRACE(key.toStdString());
        if (auto* field = qobject_cast<QLineEdit*>(widget))
        {
            ++lineEdits;
            field->setFocus();
            // Puts the cursor at the end with nothing selected, so that "abc" becomes "abcx" and
            // Backspace gives "abc" again. With a selection the typed letter would replace the
            // value, and Backspace could not restore it.
            field->end(false);
            QTest::keyClicks(field, QStringLiteral("x"));
            EXPECT_TRUE(apply->isEnabled());
            QTest::keyClick(field, Qt::Key_Backspace);
        }
        else if (auto* spinBox = qobject_cast<QSpinBox*>(widget))
        {
            ++spinBoxes;
            const int before = spinBox->value();
            // A spin box limits what it is given to its range, so a step up from the maximum would
            // change nothing. There the step goes down instead: with a maximum of 10, 10 becomes
            // 9.
            spinBox->setValue(before < spinBox->maximum() ? before + 1 : before - 1);
            EXPECT_TRUE(apply->isEnabled());
            spinBox->setValue(before);
        }
        else if (auto* checkBox = qobject_cast<QCheckBox*>(widget))
        {
            ++checkBoxes;
            checkBox->click();
            EXPECT_TRUE(apply->isEnabled());
            checkBox->click();
        }
        else if (auto* comboBox = qobject_cast<QComboBox*>(widget))
        {
            ++comboBoxes;
            // The language box re-sorts by the names of the new language: go back by the code.
            const QVariant code = comboBox->currentData(Qt::UserRole + 1);
            const int before = comboBox->currentIndex();
            // Any other row will do: from row 0 to row 1, from anywhere else to row 0.
            comboBox->setCurrentIndex(before == 0 ? 1 : 0);
            EXPECT_TRUE(apply->isEnabled());
            // Take English in row 0 and German in row 1. Choosing German sorts the rows anew as
            // Deutsch, Englisch, so row 0 would now be German again; looking for en_US finds
            // English in row 1. Boxes without such a code keep their order and go back by index.
            comboBox->setCurrentIndex(code.isValid() ? comboBox->findData(code, Qt::UserRole + 1) : before);
        }
        else
            ADD_FAILURE() << "no editor for " << key.toStdString();
        // Checked after each editor has been set back, so that one setting left changed cannot
        // hide the result of the next.
        EXPECT_FALSE(apply->isEnabled()) << "set back, the setting equals the saved one again";
    }
    // The sum of the four counts below: 18 + 16 + 5 + 4.
    EXPECT_EQ(lineEdits + spinBoxes + checkBoxes + comboBoxes, 43);
    // Among them the file of further certificate authorities (Connection/TlsCaFile).
    EXPECT_EQ(lineEdits, 18);
    EXPECT_EQ(spinBoxes, 16);
    EXPECT_EQ(checkBoxes, 5);
    EXPECT_EQ(comboBoxes, 1 + 3) << "language, time zone, duration format, log level";
}

// Loading with true empties the saved login values, while the text in the Server field stays and
// settings outside the login keep usable values.
TEST(MainWindowTest, ResettingForAnotherFileEmptiesTheSavedLoginButKeepsTheFields)
{
    auto window = ZorTest::openMainWindow();
    auto* server = window->findChild<QLineEdit*>(QStringLiteral("Server"));
    server->setText(QStringLiteral("recorder.example"));
    window->findChild<QLineEdit*>(QStringLiteral("OAuthClientId"))->setText(QStringLiteral("client"));

    window->loadSettingsPage(true);
    const QSettingsMap& saved = window->savedSettingsMap();
    for (const char* key : {"Server", "Port", "OAuthAuthorizationUrl", "OAuthAccessTokenUrl", "OAuthClientId",
                            "OAuthScope", "OAuthClientSecret"})
        EXPECT_EQ(saved.value(QLatin1String(key)), QVariant(QString())) << key;
    // The switch is reset to false rather than to an empty text, so its type stays that of a check
    // box value.
    EXPECT_EQ(saved.value(QStringLiteral("OAuthUseOAuth")), QVariant(false));
    EXPECT_EQ(server->text(), QStringLiteral("recorder.example"));
    EXPECT_EQ(saved.value(QStringLiteral("ReconnectAttempts")), QVariant(5));
    EXPECT_EQ(saved.value(QStringLiteral("UtcOffset")), QVariant(true));
    // The two maps agree although the Server field still shows its text. After this call the
    // current map must not be taken for a picture of what the fields show.
    EXPECT_EQ(window->currentSettingsMap(), saved);
}

TEST(MainWindowTest, TheSavedLanguageIsFoundIgnoringCase)
{
    // Stored before the window is opened, which picks its language up while it starts.
    guiSettings().setValue(QStringLiteral("FerrowConfig/LanguageCode"), QStringLiteral("DE_de"));
    auto window = ZorTest::openMainWindow();
    // The answer is the code as the language table spells it, not as the settings held it; later
    // comparisons of codes can then be exact.
    EXPECT_EQ(window->currentLanguageCode(), QStringLiteral("de_DE"));
    EXPECT_EQ(currentLanguage(), QStringLiteral("de_DE"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Ferrow Konfiguration"));
    EXPECT_EQ(window->findChild<QLineEdit*>(QStringLiteral("DateTimeFormat"))->text(),
              QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

// One title for one language: the program as main runs it is titled with its name in the
// language it starts in, as a switch to that language titles it.
TEST(MainWindowTest, TheProgramStartsTitledWithItsNameInItsLanguage)
{
    const struct
    {
        const char* code;
        const char* title;
    } languages[] = {{"de_DE", "Ferrow Konfiguration"}, {"en_US", "Ferrow Configuration"}};
    for (const auto& language : languages)
    {
        SCOPED_TRACE(language.code);
        guiSettings().setValue(QStringLiteral("FerrowConfig/LanguageCode"), QLatin1String(language.code));
        ZorTest::prepareDataFolder();
        // The login and the closing timer are arranged beforehand, because runMainWindow returns
        // only when the program's window has been closed.
        ZorTest::LoginFixture::loginWhenAsked();
        // Nothing is saved at the close.
        MessageBox::setAnswerer([](const MessageBox::Shown&) { return QMessageBox::Discard; });
        QString title;
        auto* closer = new QTimer(ZorTest::ModalDriver::pendingDrivers());
        QObject::connect(closer, &QTimer::timeout, closer,
                         [&title, closer]
                         {
                             for (QWidget* top : QApplication::topLevelWidgets())
                             {
                                 auto* window = qobject_cast<FerrowConfigGUI*>(top);
                                 // Waits until the window is visible, logged in and free of modal
                                 // dialogs. A tick that comes too early does nothing, and the next
                                 // one looks again.
                                 if (!window || !window->isVisible() || !window->isLoggedIn() ||
                                     QApplication::activeModalWidget())
                                     continue;
                                 // Stopped before the close, so that events handled during the
                                 // closing cannot start a second one.
                                 closer->stop();
                                 // Copied while the window exists; after runMainWindow has
                                 // returned there is none left to ask.
                                 title = window->windowTitle();
                                 window->close();
                             }
                         });
        closer->start(20);
        EXPECT_EQ(MainWindowRun::runMainWindow(), 0);
        EXPECT_EQ(title, QLatin1String(language.title));
        MessageBoxSeam::reset();
    }
}

TEST(MainWindowTest, LocalTimeHidesTheUtcOffsetAndKeepsItsState)
{
    auto window = ZorTest::openMainWindow();
    auto* timeZone = window->findChild<QComboBox*>(QStringLiteral("TimeZone"));
    auto* utcOffset = window->findChild<QCheckBox*>(QStringLiteral("UtcOffset"));
    ASSERT_TRUE(utcOffset->isChecked());
    // Unchecks the offset as a user would; the checks below follow this unchecked state through
    // hiding and showing.
    utcOffset->click();
    timeZone->setCurrentIndex(1);
    // isHidden tells whether the box itself was hidden. isVisible would be false here in either
    // case, as the window opens on the jobs page and this box is on another.
    EXPECT_TRUE(utcOffset->isHidden());
    EXPECT_FALSE(utcOffset->isChecked());
    timeZone->setCurrentIndex(0);
    EXPECT_FALSE(utcOffset->isHidden());
    EXPECT_FALSE(utcOffset->isChecked());
}

TEST(MainWindowTest, SecretsNeverShowTheirText)
{
    auto window = ZorTest::openMainWindow();
    for (const char* key : {"Password", "ProxyPassword", "OAuthClientSecret"})
        EXPECT_EQ(window->findChild<QLineEdit*>(QLatin1String(key))->echoMode(), QLineEdit::Password) << key;
    // The counterpart: an ordinary field keeps its readable text, so the check above is not met by
    // line edits in general.
    EXPECT_EQ(window->findChild<QLineEdit*>(QStringLiteral("Username"))->echoMode(), QLineEdit::Normal);
}

TEST(MainWindowTest, EveryKeystrokeOfTheDateTimeFormatIsAnnounced)
{
    auto window = ZorTest::openMainWindow();
    auto* format = window->findChild<QLineEdit*>(QStringLiteral("DateTimeFormat"));
    ZorTest::showPageOf(*window, format);
    // Emptied before the spy exists, so the signal for the clearing is not among those counted.
    format->clear();
    QSignalSpy announced(window.get(), &FerrowConfigGUI::datetimeFormatChanged);
    format->setFocus();
    QTest::keyClicks(format, QStringLiteral("yyyy"));
    // Four keys give four signals, with "y", "yy", "yyy" and "yyyy": each carries the whole text
    // so far and not just the new letter.
    ASSERT_EQ(announced.count(), 4);
    EXPECT_EQ(announced[0][0].toString(), QStringLiteral("y"));
    EXPECT_EQ(announced[3][0].toString(), QStringLiteral("yyyy"));
}

TEST(MainWindowTest, ALoginIsNoEditButTheNextSaveStoresIt)
{
    // The server is in the file; user name and password only in the login.
    const QString config = QDir(Zor::Vyr::dataFolderPath()).absoluteFilePath(QStringLiteral("Config.xml"));
    {
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Server and port are those of the fake recording system, so the login agrees with the
        // file in them and adds only the user name and password.
        file.write(QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>
<Configuration><ExportOptions/><Connection Server="localhost" Port=")") +
                   QByteArray::number(ZorTest::LoginFixture::recordingSystem()->port()) +
                   R"("/><Jobs/></Configuration>
)");
    }
    auto window = ZorTest::openMainWindow();
    ASSERT_TRUE(window->isLoggedIn());
    QApplication::processEvents();
    auto* apply = button(*window, "ApplySettings");
    EXPECT_FALSE(apply->isEnabled()) << "nothing was edited";
    MessageBoxSeam::reset();
    // The login's values differ from the file, yet closing must not offer to save them, as the
    // user edited nothing.
    EXPECT_TRUE(window->close()) << "nothing to ask about";
    EXPECT_TRUE(MessageBoxSeam::boxes().isEmpty());

    // An edit lights it; the save stores the edit with the login.
    window = ZorTest::openMainWindow();
    auto* retries = window->findChild<QSpinBox*>(QStringLiteral("ReconnectAttempts"));
    // One real edit, in a field that has nothing to do with the login, is enough to light the
    // button.
    retries->setValue(retries->value() + 1);
    apply = button(*window, "ApplySettings");
    ASSERT_TRUE(apply->isEnabled());
    apply->click();
    QApplication::processEvents();
    EXPECT_FALSE(apply->isEnabled());
    QFile saved(config);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The quotes around the name make it match a whole attribute value, not a part of a longer
    // one. The file written above holds no user name, so a match can only come from this save.
    EXPECT_TRUE(saved.readAll().contains(QByteArray("\"") + ZorTest::LoginFixture::s_user + "\""));
}

// Typing the file's own login over the fake's is still an edit compared with what the login put on
// the page, so the button lights. After the save, page and file agree again.
TEST(MainWindowTest, ApplyingTheFilesLoginOverTheLoginsLeavesNothingToApply)
{
    // The file names another server and user than the login to the fake: the user types the
    // file's back and applies them, which stores what the file held at the login.
    ZorTest::writeInstalledConfiguration();
    // Opened after the configuration is written, so the window starts with the installation's
    // values before the login replaces them.
    auto window = ZorTest::openMainWindow();
    ASSERT_TRUE(window->isLoggedIn());
    ZorTest::typeInstalledLoginBack(*window);
    auto* apply = button(*window, "ApplySettings");
    ASSERT_TRUE(apply->isEnabled());
    apply->click();
    QApplication::processEvents();
    ASSERT_EQ(MessageBoxSeam::boxes().size(), 1);
    EXPECT_EQ(MessageBoxSeam::boxes().first().icon, QMessageBox::Information);
    EXPECT_FALSE(apply->isEnabled());
    // Drops the box of the save, so that a box found after the close can only come from the close.
    MessageBoxSeam::reset();
    EXPECT_TRUE(window->close()) << "nothing to ask about";
    EXPECT_TRUE(MessageBoxSeam::boxes().isEmpty());
}

TEST(MainWindowTest, OnlyAnActiveJobCannotBeDeleted)
{
    auto window = ZorTest::openMainWindow();
    auto* jobs = window->findChild<JobTabWidget*>(QStringLiteral("JobTabs"));
    auto* remove = button(*window, "DeleteJob");
    // The job the start made (there was no configuration), alone and inactive.
    ASSERT_EQ(jobs->count(), 1);
    auto* job = qobject_cast<JobWidget*>(jobs->widget(0));
    ASSERT_NE(job, nullptr);
    EXPECT_TRUE(remove->isEnabled());
    // Changing the status in the box is enough; the button follows at once, without the job being
    // saved.
    job->statusBox()->setCurrentIndex(ModelJobStatus::Activate);
    EXPECT_FALSE(remove->isEnabled());
    job->statusBox()->setCurrentIndex(ModelJobStatus::Deactivate);
    EXPECT_TRUE(remove->isEnabled());
    // Without a job there is nothing to delete.
    MessageBoxSeam::setNextAnswer(QMessageBox::Yes);
    // Deleting asks first, so the answer has to be set before the click.
    remove->click();
    ASSERT_EQ(jobs->count(), 0);
    EXPECT_FALSE(remove->isEnabled());
    // Calls the slot with -1, the index a tab widget reports when it has no tabs. The slot is
    // found by its name at run time, so the compiler does not notice when it is renamed.
    QMetaObject::invokeMethod(window.get(), "onCurrentJobTabChanged", Q_ARG(int, -1));
    EXPECT_FALSE(remove->isEnabled());
}

// A file with an empty job list is not the same as no file: without a configuration the start
// makes a job, with this one the list stays empty.
TEST(MainWindowTest, AConfigurationWithoutJobsHasNothingToDelete)
{
    ZorTest::writeInstalledConfiguration();
    auto window = ZorTest::openMainWindow();
    ASSERT_EQ(window->findChild<JobTabWidget*>(QStringLiteral("JobTabs"))->count(), 0);
    EXPECT_FALSE(button(*window, "DeleteJob")->isEnabled());
    // A new job can be.
    button(*window, "NewJob")->click();
    // The new job was never saved and can be deleted all the same.
    EXPECT_TRUE(button(*window, "DeleteJob")->isEnabled());
}

TEST(MainWindowTest, TestingTheDateTimeFormatShowsTheTimeInIt)
{
    auto window = ZorTest::openMainWindow();
    auto* format = window->findChild<QLineEdit*>(QStringLiteral("DateTimeFormat"));
    // Quoted letters are printed as they stand, so the result is the word "year" followed by the
    // current year in four digits.
    format->setText(QStringLiteral("'year' yyyy"));
    button(*window, "TestDateTimeFormat")->click();
    ASSERT_EQ(MessageBoxSeam::boxes().size(), 1);
    const auto& box = MessageBoxSeam::boxes().first();
    EXPECT_EQ(box.icon, QMessageBox::Information);
    EXPECT_EQ(box.title, labelText(QStringLiteral("labelFRWConfigurationApplicationName")));
    EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    const QString year = QStringLiteral("year %1").arg(QDate::currentDate().year());
    EXPECT_TRUE(box.text.contains(year)) << box.text.toStdString();
}

TEST(MainWindowTest, AFormatThatPrintsStrayLettersIsNamedAndNotSaved)
{
    auto window = ZorTest::openMainWindow();
    auto* format = window->findChild<QLineEdit*>(QStringLiteral("DateTimeFormat"));
    auto* apply = button(*window, "ApplySettings");
    const QString config =
        QDir(ZorTest::GuiTestEnvironment::dataFolder()).absoluteFilePath(QStringLiteral("Config.xml"));
    struct Case
    {
        const char* format;
        // What the box names: the stray letters, or nothing at all for a format without a field.
        const char* named;
    };
    // Neither q nor b stands for a field in a date format, so they would be printed as letters.
    // The last pattern has no letters at all and would print the same dashes at any time.
    const Case cases[] = {{"qq", "\"q\""}, {"dd.MM.yyyy bb", "\"b\""}, {"---", ""}};
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.format);
        MessageBoxSeam::reset();
        QFile before(config);
        ASSERT_TRUE(before.open(QIODevice::ReadOnly));
        // The bytes of the file before the attempt, compared at the end of the round to show that
        // a refused format leaves the file alone.
        const QByteArray saved = before.readAll();
        format->setText(QLatin1String(row.format));
        button(*window, "TestDateTimeFormat")->click();
        ASSERT_EQ(MessageBoxSeam::boxes().size(), 1);
        const QString tested = MessageBoxSeam::boxes().first().text;
        EXPECT_EQ(MessageBoxSeam::boxes().first().icon, QMessageBox::Warning);
        EXPECT_TRUE(tested.contains(QLatin1String(row.format))) << tested.toStdString();
        EXPECT_TRUE(tested.contains(QLatin1String(row.named))) << tested.toStdString();
        // What it prints now is named too.
        const QString printed = QLocale().toString(QDateTime::currentDateTime(), QLatin1String(row.format));
        // The patterns have no time field, so the text worked out here equals the one in the box,
        // unless midnight falls between the two.
        EXPECT_TRUE(tested.contains(QStringLiteral("\"%1\"").arg(printed))) << tested.toStdString();

        ASSERT_TRUE(apply->isEnabled());
        apply->click();
        // The first box is from the test button, the second from Apply, which runs into the same
        // objection and refuses to save.
        ASSERT_EQ(MessageBoxSeam::boxes().size(), 2);
        EXPECT_EQ(MessageBoxSeam::boxes().last().icon, QMessageBox::Warning);
        // Only the text before the first colon is compared: both boxes must state the same
        // objection, while what follows may differ.
        EXPECT_EQ(MessageBoxSeam::boxes().last().text.section(QLatin1Char(':'), 0, 0),
                  tested.section(QLatin1Char(':'), 0, 0));
        EXPECT_TRUE(apply->isEnabled()) << "the edit stays";
        QFile after(config);
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        EXPECT_EQ(after.readAll(), saved) << "nothing was written";
    }
    // Quoted letters, ISO's "T" and the shipped patterns are fine, and are saved.
    for (const QString& good : {QStringLiteral("MM/dd/yyyy hh:mm:ss AP"), QStringLiteral("'week' dd.MM.yyyy"),
                                QStringLiteral("yyyy-MM-ddTHH:mm:ss")})
    {
        SCOPED_TRACE(good.toStdString());
        MessageBoxSeam::reset();
        format->setText(good);
        button(*window, "TestDateTimeFormat")->click();
        ASSERT_EQ(MessageBoxSeam::boxes().size(), 1);
        EXPECT_EQ(MessageBoxSeam::boxes().first().icon, QMessageBox::Information);
    }
    MessageBoxSeam::reset();
    // Applied once, after the loop, so the last of the good patterns is the one in the field and
    // the one looked for in the file.
    apply->click();
    QApplication::processEvents();
    EXPECT_FALSE(apply->isEnabled());
    QFile after(config);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_TRUE(after.readAll().contains("\"yyyy-MM-ddTHH:mm:ss\""));
}

TEST(MainWindowTest, ClosingBeforeALoginAsksNothing)
{
    ZorTest::prepareDataFolder();
    // Closed while its login dialog is still open: an edit, then the window's close.
    bool closed = false;
    // Set up before the window is made, because the login dialog opens and ends while the window
    // is being constructed.
    ZorTest::ModalDriver::whenShown<LoginDialog>(
        [&closed](LoginDialog* dialog)
        {
            // The window is looked up among the top-level widgets, as the variable below does not
            // exist yet where this function is written.
            for (QWidget* top : QApplication::topLevelWidgets())
            {
                if (auto* window = qobject_cast<FerrowConfigGUI*>(top))
                {
                    // A real edit, so that the close would have a reason to ask; before a login it
                    // still must not.
                    window->findChild<QLineEdit*>(QStringLiteral("Username"))
                        ->setText(QStringLiteral("changed"));
                    EXPECT_TRUE(button(*window, "ApplySettings")->isEnabled());
                    closed = window->close();
                }
            }
            // Ends the login dialog after its window has closed; the construction below goes on
            // only then.
            ZorTest::LoginFixture::pressCancel(dialog);
        });
    FerrowConfigGUI window;
    EXPECT_TRUE(closed);
    // Reports the text of an unexpected box, which tells more than a wrong count would.
    for (const auto& box : MessageBoxSeam::boxes())
        ADD_FAILURE() << box.text.toStdString();
}

} // namespace
