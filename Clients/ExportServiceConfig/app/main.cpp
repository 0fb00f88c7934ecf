#include "config/DataFolder.h"
#include "widgets/MessageBox.h"
#include "window/FerrowConfigGUI.h"

#include <Zor/Vyr/CrashHandler.h>

#include <QApplication>

#include <exception>
#include <memory>

int main(int argc, char* argv[])
{
    try
    {
        QApplication::setStyle(QStringLiteral("fusion"));
        QApplication app(argc, argv);

        // Relative files (Config.xml, Languages.xml, job databases, crash logs) live in the data
        // folder: without it the program would work in whatever folder happens to be current. The
        // box's text is built in, since the language file lives in that folder.
        QString error;
        Zor::Vyr::dataFolderPath(&error);
        if (!error.isEmpty())
        {
            Zor::Vyr::MessageBox::critical(nullptr, QStringLiteral("Ferrow"), error);
            return 1;
        }

        auto window = std::make_unique<Zor::Vyr::FerrowConfigGUI>();
        window->setWindowTitle(QStringLiteral("Ferrow"));
        window->show();
        const int result = app.exec();
        window.reset();
        return result;
    }
    catch (...)
    {
        Zor::Vyr::logUncaughtExceptionBeforeCrash(std::current_exception());
        throw;
    }
}
