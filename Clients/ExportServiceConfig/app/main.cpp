#include "app/MainWindowRun.h"
#include "app/ProgramStart.h"
#include "dialogs/ShareTestProcess.h"
#include "widgets/MessageBox.h"

#include <Zor/Vyr/CrashHandler.h>

#include <QApplication>

#include <cstdio>
#include <exception>
#include <utility>

namespace
{

void write(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

int main(int argc, char* argv[])
{
    // A share test's child process of the running program: no window, no data folder.
    if (Zor::Vyr::ShareTestProcess::isChildRequest(argc, argv))
        Zor::Vyr::ShareTestProcess::runChild();
    try
    {
        namespace Start = Zor::Vyr::ProgramStart;
        // Read before Qt's application exists: the help, the version and a bad word need no
        // display, and without one Qt would abort.
        QStringList words;
        for (int i = 1; i < argc; ++i)
            words << QString::fromLocal8Bit(argv[i]);
        const Start::CommandLine commandLine = Start::readCommandLine(words);
        switch (commandLine.action)
        {
        case Start::CommandLine::Action::Help:
            write(stdout, Start::helpText());
            return 0;
        case Start::CommandLine::Action::Version:
            write(stdout, Start::versionText());
            return 0;
        case Start::CommandLine::Action::Error:
            write(stderr, commandLine.error + QStringLiteral("\nTry --help.\n"));
            return 2;
        case Start::CommandLine::Action::Run:
            break;
        }
        const QString noDisplay = Start::displayProblem(words, QProcessEnvironment::systemEnvironment());
        if (!noDisplay.isEmpty())
        {
            write(stderr, noDisplay + QLatin1Char('\n'));
            return 1;
        }

        QApplication::setStyle(QStringLiteral("fusion"));
        QApplication app(argc, argv);

        // Relative files (Config.xml, Languages.xml, job databases, crash logs) live in the data
        // folder: without it the program would work in whatever folder happens to be current. The
        // box's text is built in, since the language file lives in that folder.
        QStringList lines;
        const QString error = Start::prepareDataFolder(&lines);
        if (!error.isEmpty())
        {
            Zor::Vyr::MessageBox::critical(nullptr, QStringLiteral("Ferrow"), error);
            return 1;
        }
        // The program keeps no log file of its own: its standard error is its log.
        for (const QString& line : std::as_const(lines))
            write(stderr, line + QLatin1Char('\n'));

        return Zor::Vyr::MainWindowRun::runMainWindow();
    }
    catch (...)
    {
        Zor::Vyr::logUncaughtExceptionBeforeCrash(std::current_exception());
        throw;
    }
}
