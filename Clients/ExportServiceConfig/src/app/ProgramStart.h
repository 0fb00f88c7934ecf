#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace Zor::Vyr::ProgramStart
{

// What the command line asks of the program. It is read before Qt's application exists, so that
// the help, the version and a bad word need no display.
struct CommandLine
{
    enum class Action
    {
        Run,
        Help,
        Version,
        Error
    };
    Action action = Action::Run;
    // For Error: the line that names the bad word.
    QString error;
};

// Reads the words after the program's name. The program takes -h/--help and -v/--version; Qt's
// own options (-platform, -style, ...) are left to Qt.
CommandLine readCommandLine(const QStringList& words);

// The help text and the version line, each ending with a line end.
QString helpText();
QString versionText();

// Why Qt could not open a window here (no display and no platform that needs none); empty when
// it can. words are the command line's words after the program's name.
QString displayProblem(const QStringList& words, const QProcessEnvironment& environment);

// What the user can do about a data folder that cannot be made or entered: the system's reason and,
// where the folder's group shuts this account out, how to join it. Empty when nothing is in the way.
QString dataFolderHelp(const QString& folder);

// Makes the data folder, enters it and copies the shipped texts it lacks. The lines to report
// (copies, missing texts) go to lines; returns why the folder cannot be used and what helps, empty
// when it can.
QString prepareDataFolder(QStringList* lines);

} // namespace Zor::Vyr::ProgramStart
