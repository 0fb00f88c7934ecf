#pragma once

#include "LanguageFixture.h"
#include "LoginFixture.h"

#include "window/FerrowConfigGUI.h"

#include "config/DataFolder.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTabWidget>
#include <QTest>

#include <functional>
#include <memory>

namespace ZorTest
{

// The files a window reads at start: the shipped texts (unless shippedTexts is false) and field
// lists, unless the test wrote its own.
inline void prepareDataFolder(bool shippedTexts = true)
{
    if (shippedTexts)
        LanguageFixture::installShipped();
    // The shipped field lists, unless the test wrote its own.
    const QString globalFile =
        QDir(Zor::Vyr::dataFolderPath()).absoluteFilePath(QStringLiteral("Global.xml"));
    if (!QFile::exists(globalFile))
        QFile::copy(QStringLiteral(ZOR_SOURCE_DIR "/Clients/Shared/data/Global.xml"), globalFile);
}

// The real main window over the current test's data folder, shown, with the shipped texts unless
// the test installed a language file of its own first; logged in through its login dialog to the
// fake recording system.
// `beforeLogin` sees the window as its first reading left it, while the login dialog is open.
inline std::unique_ptr<Zor::Vyr::FerrowConfigGUI>
openMainWindow(bool shippedTexts = true, std::function<void(Zor::Vyr::FerrowConfigGUI&)> beforeLogin = {})
{
    prepareDataFolder(shippedTexts);
    LoginFixture::loginWhenAsked(
        [beforeLogin = std::move(beforeLogin)](Zor::Vyr::LoginDialog*)
        {
            if (!beforeLogin)
                return;
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* window = qobject_cast<Zor::Vyr::FerrowConfigGUI*>(top))
                    beforeLogin(*window);
        });
    auto window = std::make_unique<Zor::Vyr::FerrowConfigGUI>();
    window->show();
    return window;
}

// Shows the main window's page that holds the widget, so that it takes clicks and keys.
inline void showPageOf(Zor::Vyr::FerrowConfigGUI& window, QWidget* widget)
{
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("MainTabs"));
    for (int i = 0; i < tabs->count(); ++i)
    {
        if (tabs->widget(i)->isAncestorOf(widget))
            tabs->setCurrentIndex(i);
    }
}

} // namespace ZorTest
