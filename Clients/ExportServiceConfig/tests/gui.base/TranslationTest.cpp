// Switching the language of the main window (its texts, Qt's own texts, the date-time format),
// and a language file that cannot be read.

#include "GuiTestEnvironment.h"
#include "MainWindowFixture.h"
#include "MessageBoxSeam.h"
#include "ModalDriver.h"

#include "config/DataFolder.h"
#include "window/QtTranslation.h"

#include <Zor/Vyr/LanguageTable.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace Zor::Vyr;
using ZorTest::MessageBoxSeam;
using ZorTest::ModalDriver;

namespace
{

// The buttons' texts as shown, without their mnemonics, sorted.
QStringList sortedButtonTexts(const QList<QAbstractButton*>& buttons)
{
    QStringList texts;
    for (const QAbstractButton* shown : buttons)
        texts << shown->text().remove(QLatin1Char('&'));
    texts.sort();
    return texts;
}

// Picks the language in the settings page's box, as a user does.
void chooseLanguage(FerrowConfigGUI& window, const char* code)
{
    auto* language = window.findChild<QComboBox*>(QStringLiteral("Language"));
    language->setCurrentIndex(language->findText(labelText(QLatin1String(code))));
    ASSERT_EQ(currentLanguage(), QLatin1String(code));
}

TEST(TranslationTest, ASwitchRelabelsTheWindowThenAnnouncesLanguageFormatAndStatusInOrder)
{
    ZorTest::LanguageFixture::installSmall();
    auto window = ZorTest::openMainWindow(false);
    ASSERT_EQ(window->currentLanguageCode(), QStringLiteral("en_US"));
    auto* format = window->findChild<QLineEdit*>(QStringLiteral("DateTimeFormat"));
    EXPECT_EQ(format->text(), QStringLiteral("MM/dd/yyyy hh:mm:ss AP"));

    QStringList events;
    QObject::connect(window.get(), &FerrowConfigGUI::languageChanged,
                     [&] { events << QStringLiteral("language"); });
    QObject::connect(window.get(), &FerrowConfigGUI::datetimeFormatChanged,
                     [&](const QString& pattern) { events << QStringLiteral("format ") + pattern; });
    QObject::connect(window.get(), &FerrowConfigGUI::connectionStatusChanged,
                     [&](bool connected) { events << QStringLiteral("status %1").arg(connected); });

    auto* language = window->findChild<QComboBox*>(QStringLiteral("Language"));
    // Sorted by the English names: English, German.
    ASSERT_EQ(language->itemText(1), QStringLiteral("German"));
    language->setCurrentIndex(1);

    EXPECT_EQ(currentLanguage(), QStringLiteral("de_DE"));
    const qsizetype announced = events.indexOf(QStringLiteral("language"));
    ASSERT_GE(announced, 0);
    EXPECT_EQ(events.mid(announced),
              (QStringList{QStringLiteral("language"), QStringLiteral("format dd.MM.yyyy HH:mm:ss"),
                           QStringLiteral("status 0")}));
    EXPECT_EQ(format->text(), QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Ferrow Konfiguration"));
    // The box lists the languages by their German names now, still sorted.
    EXPECT_EQ(language->itemText(0), QStringLiteral("Deutsch"));
    EXPECT_EQ(language->currentText(), QStringLiteral("Deutsch"));
}

TEST(TranslationTest, AMissingLanguageFileIsReportedWithItsPath)
{
    auto window = ZorTest::openMainWindow(false);
    ASSERT_EQ(MessageBoxSeam::boxes().size(), 1);
    const auto& box = MessageBoxSeam::boxes().first();
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_FALSE(box.title.isEmpty());
    EXPECT_TRUE(box.text.contains(QDir(dataFolderPath()).absoluteFilePath(QStringLiteral("Languages.xml"))))
        << box.text.toStdString();
    EXPECT_TRUE(languageTable().isEmpty());
}

// Qt's own texts follow the language through Qt's translation of it; where Qt has none (Swedish)
// they are English again, not those of the language before.
TEST(TranslationTest, QtsOwnTextsFollowTheLanguageWhereQtTranslatesIt)
{
    ASSERT_TRUE(QFile::exists(QtTranslation::folder() + QStringLiteral("/qtbase_de.qm")))
        << "Qt's translations are needed (Debian package qt6-translations-l10n)";
    const struct
    {
        const char* code;
        bool installed;
        QStringList texts;
    } steps[] = {
        {"de_DE", true, {"Abbrechen", "Ja", "Nein"}},
        {"sv_SE", false, {"Cancel", "No", "Yes"}},
        {"de_DE", true, {"Abbrechen", "Ja", "Nein"}},
        {"en_US", false, {"Cancel", "No", "Yes"}},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.code);
        EXPECT_EQ(QtTranslation::use(QLatin1String(step.code)), step.installed);
        const QDialogButtonBox box(QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Cancel);
        EXPECT_EQ(sortedButtonTexts(box.buttons()), step.texts);
    }
}

// The close question and the delete question as they are shown, in German and back in English.
TEST(TranslationTest, TheWindowsQuestionsOfferQtsButtonsInTheLanguageChosen)
{
    QDir().mkpath(ZorTest::GuiTestEnvironment::dataFolder());
    QFile config(
        QDir(ZorTest::GuiTestEnvironment::dataFolder()).absoluteFilePath(QStringLiteral("Config.xml")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<Configuration><ExportOptions/><Connection Server="rec.example"/><Jobs>
<Job JobID="aaaaaaaa-1111-4111-8111-111111111111" JobName="Old calls"/></Jobs></Configuration>
)");
    config.close();
    auto window = ZorTest::openMainWindow();
    // An edit the close asks about.
    window->findChild<QLineEdit*>(QStringLiteral("Username"))->setText(QStringLiteral("someone-else"));
    auto* remove = window->findChild<QPushButton*>(QStringLiteral("DeleteJob"));
    ASSERT_TRUE(remove->isEnabled());
    // The boxes themselves, answered by their buttons.
    MessageBox::setAnswerer({});
    const auto answer = [](QMessageBox::StandardButton pressed, QStringList* shown)
    {
        ModalDriver::whenShown<QMessageBox>(
            [pressed, shown](QMessageBox* box)
            {
                *shown = sortedButtonTexts(box->buttons());
                box->button(pressed)->click();
            });
    };
    const struct
    {
        const char* code;
        QStringList close;
        QStringList deletion;
    } languages[] = {
        {"de_DE", {"Abbrechen", "Speichern", "Verwerfen"}, {"Ja", "Nein"}},
        {"en_US", {"Cancel", "Discard", "Save"}, {"No", "Yes"}},
    };
    for (const auto& language : languages)
    {
        SCOPED_TRACE(language.code);
        chooseLanguage(*window, language.code);
        QStringList shown;
        answer(QMessageBox::Cancel, &shown);
        EXPECT_FALSE(window->close());
        EXPECT_EQ(shown, language.close);
        shown.clear();
        answer(QMessageBox::No, &shown);
        remove->click();
        EXPECT_EQ(shown, language.deletion);
        EXPECT_TRUE(remove->isEnabled()) << "the job stays";
    }
    MessageBoxSeam::reset();
}

// A format the user set stays through switches of the language; the untouched default, the
// language's pattern, follows the language.
TEST(TranslationTest, ASwitchKeepsTheFormatTheUserSet)
{
    ZorTest::LanguageFixture::installSmall();
    auto window = ZorTest::openMainWindow(false);
    auto* format = window->findChild<QLineEdit*>(QStringLiteral("DateTimeFormat"));
    ASSERT_EQ(format->text(), QStringLiteral("MM/dd/yyyy hh:mm:ss AP"));
    chooseLanguage(*window, "de_DE");
    EXPECT_EQ(format->text(), QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    format->setText(QStringLiteral("yyyy-MM-dd HH:mm"));
    for (const char* code : {"en_US", "de_DE"})
    {
        chooseLanguage(*window, code);
        EXPECT_EQ(format->text(), QStringLiteral("yyyy-MM-dd HH:mm")) << code;
    }
    // Emptied, it takes the language's pattern at the next switch.
    format->clear();
    chooseLanguage(*window, "en_US");
    EXPECT_EQ(format->text(), QStringLiteral("MM/dd/yyyy hh:mm:ss AP"));
}

} // namespace
