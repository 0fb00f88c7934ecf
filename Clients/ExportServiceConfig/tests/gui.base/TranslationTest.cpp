// Switching the language of the main window, and a language file that cannot be read.

#include "MainWindowFixture.h"
#include "MessageBoxSeam.h"

#include "config/DataFolder.h"

#include <Zor/Vyr/LanguageTable.h>

#include <QComboBox>
#include <QDir>
#include <QLineEdit>

#include <gtest/gtest.h>

using namespace Zor::Vyr;
using ZorTest::MessageBoxSeam;

namespace
{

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

} // namespace
