// The main window: its pages, the global settings it tracks, its wiring and its closing.

#include "MainWindowFixture.h"
#include "MessageBoxSeam.h"
#include "ModalDriver.h"

#include "config/DataFolder.h"
#include "config/GuiSettings.h"
#include "connect/LoginDialog.h"
#include "widgets/ExpandableWidget.h"
#include "window/JobTabWidget.h"

#include <Zor/Vyr/LanguageTable.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Zor::Vyr;
using ZorTest::MessageBoxSeam;

namespace
{

QPushButton* button(QWidget& window, const char* name)
{
    return window.findChild<QPushButton*>(QLatin1String(name));
}

TEST(MainWindowTest, FivePagesInOrderWithTheJobsPageFirst)
{
    auto window = ZorTest::openMainWindow();
    auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("MainTabs"));
    ASSERT_NE(tabs, nullptr);
    const char* pages[] = {"dialogHeadlineFRWConfigurationJobs", "dialogHeadlineFRWConfigurationSettings",
                           "dialogHeadlineFRWConfigurationConnection",
                           "dialogHeadlineFRWConfigurationService", "dialogHeadlineFRWConfigurationLogfile"};
    ASSERT_EQ(tabs->count(), 5);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(tabs->widget(i)->objectName(), QLatin1String(pages[i]));
        EXPECT_EQ(tabs->tabText(i), labelText(QLatin1String(pages[i])));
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
        if (!widget->inherits("QScrollBar") && !widget->inherits("QTabBar") &&
            widget->parent()->inherits("QMainWindow"))
            EXPECT_FALSE(widget->objectName().isEmpty()) << widget->metaObject()->className();
    }
}

TEST(MainWindowTest, TheStyleSheetIsTheDataFoldersCssReadAsLatin1)
{
    const QByteArray css = "QPushButton { color: #123456; } /* r\xe9sum\xe9 */\n";
    QFile file(QDir(dataFolderPath()).absoluteFilePath(QStringLiteral("Zor.Ferrow.css")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(css);
    file.close();
    auto window = ZorTest::openMainWindow();
    EXPECT_EQ(qApp->styleSheet(), QString::fromLatin1(css));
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
    for (auto* section : window->findChildren<ExpandableWidget*>())
        section->findChild<QToolButton*>(QStringLiteral("ToggleButton"))->click();
    QApplication::processEvents();
    ASSERT_FALSE(apply->isEnabled()) << "nothing edited yet";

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
            field->end(false);
            QTest::keyClicks(field, QStringLiteral("x"));
            EXPECT_TRUE(apply->isEnabled());
            QTest::keyClick(field, Qt::Key_Backspace);
        }
        else if (auto* spinBox = qobject_cast<QSpinBox*>(widget))
        {
            ++spinBoxes;
            const int before = spinBox->value();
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
            comboBox->setCurrentIndex(before == 0 ? 1 : 0);
            EXPECT_TRUE(apply->isEnabled());
            comboBox->setCurrentIndex(code.isValid() ? comboBox->findData(code, Qt::UserRole + 1) : before);
        }
        else
            ADD_FAILURE() << "no editor for " << key.toStdString();
        EXPECT_FALSE(apply->isEnabled()) << "set back, the setting equals the saved one again";
    }
    EXPECT_EQ(lineEdits + spinBoxes + checkBoxes + comboBoxes, 43);
    // Among them the file of further certificate authorities (Connection/TlsCaFile).
    EXPECT_EQ(lineEdits, 18);
    EXPECT_EQ(spinBoxes, 16);
    EXPECT_EQ(checkBoxes, 5);
    EXPECT_EQ(comboBoxes, 1 + 3) << "language, time zone, duration format, log level";
}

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
    EXPECT_EQ(saved.value(QStringLiteral("OAuthUseOAuth")), QVariant(false));
    EXPECT_EQ(server->text(), QStringLiteral("recorder.example"));
    EXPECT_EQ(saved.value(QStringLiteral("ReconnectAttempts")), QVariant(5));
    EXPECT_EQ(saved.value(QStringLiteral("UtcOffset")), QVariant(true));
    EXPECT_EQ(window->currentSettingsMap(), saved);
}

TEST(MainWindowTest, TheSavedLanguageIsFoundIgnoringCase)
{
    guiSettings().setValue(QStringLiteral("FerrowConfig/LanguageCode"), QStringLiteral("DE_de"));
    auto window = ZorTest::openMainWindow();
    EXPECT_EQ(window->currentLanguageCode(), QStringLiteral("de_DE"));
    EXPECT_EQ(currentLanguage(), QStringLiteral("de_DE"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Ferrow Konfiguration"));
    EXPECT_EQ(window->findChild<QLineEdit*>(QStringLiteral("DateTimeFormat"))->text(),
              QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

TEST(MainWindowTest, LocalTimeHidesTheUtcOffsetAndKeepsItsState)
{
    auto window = ZorTest::openMainWindow();
    auto* timeZone = window->findChild<QComboBox*>(QStringLiteral("TimeZone"));
    auto* utcOffset = window->findChild<QCheckBox*>(QStringLiteral("UtcOffset"));
    ASSERT_TRUE(utcOffset->isChecked());
    utcOffset->click();
    timeZone->setCurrentIndex(1);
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
    EXPECT_EQ(window->findChild<QLineEdit*>(QStringLiteral("Username"))->echoMode(), QLineEdit::Normal);
}

TEST(MainWindowTest, EveryKeystrokeOfTheDateTimeFormatIsAnnounced)
{
    auto window = ZorTest::openMainWindow();
    auto* format = window->findChild<QLineEdit*>(QStringLiteral("DateTimeFormat"));
    ZorTest::showPageOf(*window, format);
    format->clear();
    QSignalSpy announced(window.get(), &FerrowConfigGUI::datetimeFormatChanged);
    format->setFocus();
    QTest::keyClicks(format, QStringLiteral("yyyy"));
    ASSERT_EQ(announced.count(), 4);
    EXPECT_EQ(announced[0][0].toString(), QStringLiteral("y"));
    EXPECT_EQ(announced[3][0].toString(), QStringLiteral("yyyy"));
}

TEST(MainWindowTest, AnActiveJobCannotBeDeleted)
{
    auto window = ZorTest::openMainWindow();
    auto* jobs = window->findChild<JobTabWidget*>(QStringLiteral("JobTabs"));
    auto* remove = button(*window, "DeleteJob");
    // After the job the start made (there was no configuration): an inactive and an active one.
    const int inactive = jobs->count();
    const int active = inactive + 1;
    for (int status : {0, 1})
    {
        auto* page = new QWidget();
        auto* box = new QComboBox(page);
        box->setObjectName(QStringLiteral("Status"));
        box->addItems({QStringLiteral("Deactivate"), QStringLiteral("Activate")});
        box->setCurrentIndex(status);
        jobs->addTab(page, QStringLiteral("Job %1").arg(status));
    }
    jobs->setCurrentIndex(active);
    EXPECT_FALSE(remove->isEnabled());
    jobs->setCurrentIndex(inactive);
    EXPECT_TRUE(remove->isEnabled());
    jobs->setCurrentIndex(active);
    ASSERT_FALSE(remove->isEnabled());
    // No page: nothing changes.
    QMetaObject::invokeMethod(window.get(), "onCurrentJobTabChanged", Q_ARG(int, -1));
    EXPECT_FALSE(remove->isEnabled());
}

TEST(MainWindowTest, TestingTheDateTimeFormatShowsTheTimeInIt)
{
    auto window = ZorTest::openMainWindow();
    auto* format = window->findChild<QLineEdit*>(QStringLiteral("DateTimeFormat"));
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

TEST(MainWindowTest, ClosingBeforeALoginAsksNothing)
{
    ZorTest::prepareDataFolder();
    // Closed while its login dialog is still open: an edit, then the window's close.
    bool closed = false;
    ZorTest::ModalDriver::whenShown<LoginDialog>(
        [&closed](LoginDialog* dialog)
        {
            for (QWidget* top : QApplication::topLevelWidgets())
            {
                if (auto* window = qobject_cast<FerrowConfigGUI*>(top))
                {
                    window->findChild<QLineEdit*>(QStringLiteral("Username"))
                        ->setText(QStringLiteral("changed"));
                    EXPECT_TRUE(button(*window, "ApplySettings")->isEnabled());
                    closed = window->close();
                }
            }
            ZorTest::LoginFixture::pressCancel(dialog);
        });
    FerrowConfigGUI window;
    EXPECT_TRUE(closed);
    for (const auto& box : MessageBoxSeam::boxes())
        ADD_FAILURE() << box.text.toStdString();
}

} // namespace
