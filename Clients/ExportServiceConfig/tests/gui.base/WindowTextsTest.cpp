// The window's texts from the shipped language file, in both languages: the units the values hold
// and the placeholders filled.

#include "MainWindowFixture.h"

#include <Zor/Vyr/LanguageTable.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace Zor::Vyr;

namespace
{

QString shownText(QWidget* widget)
{
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    if (auto* field = qobject_cast<QLineEdit*>(widget))
        return field->text();
    return QStringLiteral("<no text>");
}

TEST(WindowTextsTest, UnitsServerAndVersionInBothLanguages)
{
    auto window = ZorTest::openMainWindow();
    const QString server = window->findChild<QLineEdit*>(QStringLiteral("Server"))->text();
    ASSERT_FALSE(server.isEmpty());
    // The login filled the server after the start: the status names it.
    EXPECT_EQ(shownText(window->findChild<QLineEdit*>(QStringLiteral("ConnectionStatus"))),
              QStringLiteral("Not connected to ") + server);
    QMetaObject::invokeMethod(window.get(), "onConnectionStatusChanged", Q_ARG(bool, true));
    const struct
    {
        const char* language;
        const char* widget;
        QString expected;
    } rows[] = {
        // The service reads the buffer in MiB and the token poll interval in seconds.
        {"en_US", "DownloadReadBufferSizeLabel", QStringLiteral("Download read buffer (MiB)")},
        {"en_US", "OAuthPollIntervalLabel", QStringLiteral("Token poll interval (s)")},
        {"en_US", "ConnectionStatus", QStringLiteral("Connected to ") + server},
        {"de_DE", "DownloadReadBufferSizeLabel", QStringLiteral("Download-Lesepuffer (MiB)")},
        {"de_DE", "OAuthPollIntervalLabel", QStringLiteral("Token-Abfrageintervall (s)")},
        {"de_DE", "ConnectionStatus", QStringLiteral("Verbunden mit ") + server},
    };
    auto* language = window->findChild<QComboBox*>(QStringLiteral("Language"));
    ASSERT_NE(language, nullptr);
    for (const char* code : {"en_US", "de_DE"})
    {
        language->setCurrentIndex(language->findText(labelText(QLatin1String(code))));
        ASSERT_EQ(currentLanguage(), QLatin1String(code));
        for (const auto& row : rows)
        {
            if (QLatin1String(row.language) != QLatin1String(code))
                continue;
            auto* widget = window->findChild<QWidget*>(QLatin1String(row.widget));
            ASSERT_NE(widget, nullptr) << row.widget;
            EXPECT_EQ(shownText(widget), row.expected) << code << " " << row.widget;
        }
        // Without a setup file the program's own version.
        const QString version = shownText(window->findChild<QLabel*>(QStringLiteral("Version")));
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^Version \\d+\\.\\d+\\.\\d+$")).match(version).hasMatch())
            << code << ": " << version.toStdString();
    }
}

} // namespace
