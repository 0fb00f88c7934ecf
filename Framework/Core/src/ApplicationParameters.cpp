/*
 * Holds the command line side of the application: registering switches, checking the words,
 * handing them out and answering them. commandLineError, isQuery, isServiceCommand and endsInHelp
 * only look at the words and change nothing, so they can be asked before anything runs.
 * assignArguments then groups the words by switch and passes each group to its parameter. The
 * methods that answer the switches return a state, and Done or Error stops the handing out. Both
 * ways share m_parameterIndex, where a switch is found by its full word, dashes included.
 */
#include <Zor/Vyr/Application.h>

#include <Zor/LogModule.h>
#include <Zor/Vyr/CrashHandler.h>
#include <Zor/Vyr/HelpLayout.h>
#include <Zor/Vyr/ServiceControl.h>

#include "FrameworkLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <functional>
#include <optional>

namespace Zor::Vyr
{
namespace
{

// Help is read by people and scripts: plain lines on standard output, no log columns or tags.
void printPlain(const QStringList& lines)
{
    // Collected first and written in one go, in the encoding of the user's locale.
    QByteArray text;
    for (const QString& line : lines)
        text += line.toLocal8Bit() + '\n';
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
    // Output to a pipe or file stays in the stdio buffer without this.
    std::fflush(stdout);
}

// A string that is empty but not null can pass, which is why setINIFile and setPIDFile test for
// emptiness themselves.
bool isText(const QVariant& value)
{
    return value.isValid() && !value.isNull() && value.canConvert<QString>();
}

// Reads the command line's words after the program's name until one is answered: a word before
// any switch and an unknown switch are stray (`stray` answers them), a known switch is answered by
// `known` from its function name (nothing: read on), and a word after a switch is its value.
template <typename Answer>
std::optional<Answer> readWords(const QMap<QString, QSharedPointer<Parameter>>& index,
                                const std::function<std::optional<Answer>(const QString&)>& stray,
                                const std::function<std::optional<Answer>(const QString&)>& known)
{
    const QStringList words = QCoreApplication::arguments();
    // Once a known switch was seen, plain words count as values however many follow; strayWord is
    // the one that counts them.
    bool afterSwitch = false;
    for (qsizetype i = 1; i < words.size(); ++i)
    {
        const QString& word = words.at(i);
        if (!word.startsWith(QLatin1Char('-')))
        {
            if (!afterSwitch)
                return stray(word);
            continue;
        }
        // An unknown word gives a null pointer, not an entry.
        const QSharedPointer<Parameter> parameter = index.value(word);
        if (!parameter)
            return stray(word);
        if (std::optional<Answer> answer = known(parameter->getFunctionName()))
            return answer;
        afterSwitch = true;
    }
    return std::nullopt;
}

// Whether the first deciding word says true: a stray word does (it is answered with the help), a
// known switch as `decide` says from its function name (nothing: read on). No deciding word: false.
bool firstDecidingWord(const QMap<QString, QSharedPointer<Parameter>>& index,
                       const std::function<std::optional<bool>(const QString&)>& decide)
{
    // With "prog foo --help" the stray "foo" decides and the result is true. With "prog" alone no
    // word decides and it is false.
    return readWords<bool>(
               index, [](const QString&) { return true; }, decide)
        .value_or(false);
}

} // namespace

// A later registration takes its names away from older parameters. An older one stays reachable by
// the name it has left and is dropped from the list when it has none. Registering only a new short
// "v", for example, leaves "--version" with its old parameter and gives "-v" to the new one.
void Application::registerParameter(const QString& longName, const QString& shortName,
                                    const QString& propertyName, const QString& functionName,
                                    Parameter::Type type, const QString& description)
{
    if (!longName.isEmpty())
    {
        const QString key = QLatin1String("--") + longName;
        // take removes the key as well, so the index never keeps a name its parameter has lost.
        if (const QSharedPointer<Parameter> older = m_parameterIndex.take(key))
        {
            if (older->getShortName().isEmpty())
                m_parameters.removeAll(older);
            else
                older->setLongName(QString());
        }
    }
    if (!shortName.isEmpty())
    {
        const QString key = QLatin1Char('-') + shortName;
        if (const QSharedPointer<Parameter> older = m_parameterIndex.take(key))
        {
            // If the new parameter claims both names of the same older one, the block above has
            // already cleared its long name, so it is removed here.
            if (older->getLongName().isEmpty())
                m_parameters.removeAll(older);
            else
                older->setShortName(QString());
        }
    }
    const QSharedPointer<Parameter> parameter(
        new Parameter(longName, shortName, propertyName, functionName, type, description));
    m_parameters.append(parameter);
    // Both keys share one object, so a change such as setMaxValues holds for the long and the
    // short form.
    if (!longName.isEmpty())
        m_parameterIndex.insert(QLatin1String("--") + longName, parameter);
    if (!shortName.isEmpty())
        m_parameterIndex.insert(QLatin1Char('-') + shortName, parameter);
}

// Collects the words behind each switch and assigns them when the next switch or the end is
// reached. "prog -d /tmp -kb" puts "prog" into m_arguments, then assigns "-d" with "/tmp", then
// "-kb" with no values. The result is the state of the switch handled last, or Continue when there
// was none.
Parameter::ProcessState Application::assignArguments()
{
    Parameter::ProcessState state = Parameter::Continue;
    QString openSwitch;
    QStringList values;
    const QStringList words = QCoreApplication::arguments();
    auto handleOpen = [&]() -> bool
    {
        // No switch is open yet: these are the words before the first one, the program's name
        // among them.
        if (openSwitch.isEmpty())
        {
            m_arguments << values;
            return true;
        }
        state = assignParameter(openSwitch, values);
        if (state == Parameter::Unknown)
            frameworkLog(Zor::LOG_DEBUG, Zor::LOG_TYPE_INFO) << "Unknown parameter '" << openSwitch << "'";
        // An unknown switch does not stop the reading; its words are kept in m_arguments by
        // assignParameter.
        return state != Parameter::Done && state != Parameter::Error;
    };
    for (const QString& word : words)
    {
        if (!word.startsWith(QLatin1Char('-')))
        {
            values << word;
            continue;
        }
        // A switch answered with Done, such as "--help", ends the run through the words: the
        // switches behind it are not assigned.
        if (!handleOpen())
            return state;
        values.clear();
        openSwitch = word;
    }
    // The last switch has no follower to trigger it. Its result is in state, so the returned bool
    // is not needed.
    handleOpen();
    return state;
}

Parameter::ProcessState Application::assignParameter(const QString& switchWord, const QStringList& values)
{
    const QSharedPointer<Parameter> parameter = m_parameterIndex.value(switchWord);
    if (!parameter)
    {
        m_arguments << switchWord << values;
        return Parameter::Unknown;
    }
    QVariantList list;
    for (const QString& value : values)
        list << QVariant(value);
    return parameter->assignValues(list);
}

// Puts a newly built parameter with the new text in the place of the old one. Returns false when
// the switch word, given with its dashes, is not registered.
bool Application::setParameterDescription(const QString& switchWord, const QString& description)
{
    const QSharedPointer<Parameter> old = m_parameterIndex.value(switchWord);
    if (!old)
        return false;
    const QSharedPointer<Parameter> parameter(new Parameter(old->getLongName(), old->getShortName(),
                                                            old->getPropertyName(), old->getFunctionName(),
                                                            old->getType(), description));
    // The limit is no constructor argument and would be lost without this line, as for "-install"
    // with its two values.
    parameter->setMaxValues(old->maxValues());
    // Replaced in place, so the order of the parameters stays as registered.
    m_parameters.replace(m_parameters.indexOf(old), parameter);
    // The old object may be indexed under two names; both have to lead to the new one.
    for (auto it = m_parameterIndex.begin(); it != m_parameterIndex.end(); ++it)
        if (it.value() == old)
            it.value() = parameter;
    return true;
}

// True as well when a stray word comes before the help switch, because such a word is answered
// with the help.
bool Application::endsInHelp() const
{
    return firstDecidingWord(m_parameterIndex,
                             [](const QString& function) -> std::optional<bool>
                             {
                                 if (function == QLatin1String("printHelp"))
                                     return true;
                                 return std::nullopt;
                             });
}

// The first deciding word counts: "-d /srv -status" is a service command, "-install --help" is one
// too, but "--help -install" is not, since the help ends that run first.
bool Application::isServiceCommand() const
{
    static const QStringList commands{QStringLiteral("installNonInteractiveService"),
                                      QStringLiteral("installInteractiveService"),
                                      QStringLiteral("uninstallService"),
                                      QStringLiteral("startService"),
                                      QStringLiteral("stopService"),
                                      QStringLiteral("statusService")};
    // (A word no parameter takes decides too: that run ends in an error and makes nothing.)
    return firstDecidingWord(m_parameterIndex,
                             [](const QString& function) -> std::optional<bool>
                             {
                                 if (commands.contains(function))
                                     return true;
                                 if (function == QLatin1String("printHelp") ||
                                     function == QLatin1String("printVersion"))
                                     return false;
                                 return std::nullopt;
                             });
}

// Returns the first word that no parameter takes: an unknown switch, a word before any switch, or
// one value too many. The program's name is skipped.
QString Application::strayWord() const
{
    const QStringList words = QCoreApplication::arguments();
    QSharedPointer<Parameter> open;
    int taken = 0;
    for (qsizetype i = 1; i < words.size(); ++i)
    {
        const QString& word = words.at(i);
        if (word.startsWith(QLatin1Char('-')))
        {
            open = m_parameterIndex.value(word);
            if (!open)
                return word;
            taken = 0;
            continue;
        }
        // A negative maximum means no limit. With a limit of 2, "-install a b c" takes "a" and "b"
        // and returns "c".
        const int most = open ? open->maxValues() : 0;
        if (!open || (most >= 0 && taken >= most))
            return word;
        ++taken;
    }
    return QString();
}

// Gives the message for the first mistake found, or an empty string. The checks go from unknown
// words over missing values to values that are wrong in themselves, and nothing is carried out.
QString Application::commandLineError() const
{
    // Has to come first: the loops below use the parameter of each switch without testing it for
    // null.
    const QString stray = strayWord();
    if (!stray.isEmpty())
        return (stray.startsWith(QLatin1Char('-')) ? QStringLiteral("Unknown option '%1'\nTry --help.")
                                                   : QStringLiteral("Unexpected argument '%1'\nTry --help."))
            .arg(stray);
    // Every switch is known now and takes no more words than it may.
    struct Switch
    {
        QString word;
        QSharedPointer<Parameter> parameter;
        QStringList values;
    };
    QList<Switch> switches;
    const QStringList words = QCoreApplication::arguments();
    for (qsizetype i = 1; i < words.size(); ++i)
    {
        if (words.at(i).startsWith(QLatin1Char('-')))
            switches.append({words.at(i), m_parameterIndex.value(words.at(i)), {}});
        else
            switches.last().values.append(words.at(i));
    }
    // Only the Value type insists on a word; a ValueList such as "-install" may stand alone.
    for (const Switch& given : switches)
        if (given.parameter->getType() == Parameter::Value && given.values.isEmpty())
            return QStringLiteral("Option '%1' needs a value\nTry --help.").arg(given.word);
    // Values that are wrong whatever the folder: said before anything runs, for a run that
    // would read them (a question or a service command ends before the other switches count).
    if (isQuery() || isServiceCommand())
        return QString();
    for (const Switch& given : switches)
    {
        const QString& function = given.parameter->getFunctionName();
        const QString value = given.values.value(0);
        // An empty word given in quotes gets past the check above, because the list then has one
        // entry.
        if (function == QLatin1String("setPIDFile") && value.isEmpty())
            return QStringLiteral("No pid file defined");
        if (function == QLatin1String("setINIFile") && value.isEmpty())
            return QStringLiteral("No ini file defined");
        // A relative folder is looked for where the run will be (its slot says).
        if (function == QLatin1String("setWorkingDirectory") && QDir::isAbsolutePath(value) &&
            !QFileInfo(value).isDir())
            return QStringLiteral("Path '%1' does not exist").arg(value);
    }
    return QString();
}

// Tells whether the run only prints something. "-d /tmp --version" is a query, while "-status
// --help" is not. A stray word before either counts as one, since it is answered with the help.
bool Application::isQuery() const
{
    static const QStringList queries{QStringLiteral("printHelp"), QStringLiteral("printVersion")};
    return firstDecidingWord(m_parameterIndex,
                             [](const QString& function) -> std::optional<bool>
                             {
                                 if (queries.contains(function))
                                     return true;
                                 // A service action (install, start, ...) ends the reading before a
                                 // later query.
                                 if (function.endsWith(QLatin1String("Service")))
                                     return false;
                                 return std::nullopt;
                             });
}

// Empty text makes commandLineHelp leave the summary out.
QString Application::helpSummary() const
{
    return QString();
}

// An empty list also drops the blank line that would separate the notes.
QStringList Application::helpNotes() const
{
    return QStringList();
}

QString Application::helpUsage() const
{
    return QStringLiteral("Usage: %1 [OPTION]...").arg(m_moduleName);
}

// Puts the parts in order: usage, summary if there is one, a blank line, the switches, and the
// notes behind another blank line.
QStringList Application::commandLineHelp() const
{
    QStringList lines{helpUsage()};
    const QString summary = helpSummary();
    if (!summary.isEmpty())
        lines << HelpLayout::wrapped(summary, 0);
    lines << QString() << HelpLayout::helpLines(m_parameters);
    const QStringList notes = helpNotes();
    if (!notes.isEmpty())
        lines << QString() << notes;
    return lines;
}

// Done keeps assignArguments from handling the switches behind this one.
Parameter::ProcessState Application::printHelp()
{
    printPlain(commandLineHelp());
    return Parameter::Done;
}

Parameter::ProcessState Application::printVersion()
{
    printPlain({s_AppVersion.name + QLatin1Char(' ') + moduleVersionString()});
    return Parameter::Done;
}

// Looks for the folder as given first, which for a relative path means below the current
// directory, and then below the program's own folder. With the program in /opt/app, "data" is
// tried as ./data and then as /opt/app/data.
Parameter::ProcessState Application::setWorkingDirectory(const QVariant& value)
{
    if (!isText(value))
    {
        frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR) << "Invalid working directory";
        return Parameter::Error;
    }
    QString path = value.toString();
    if (!QFileInfo(path).isDir())
    {
        if (QDir::isRelativePath(path))
            path = m_modulePath + QLatin1Char('/') + path;
        // An absolute path was not changed above, so it fails here a second time and is reported.
        if (!QFileInfo(path).isDir())
        {
            frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR) << "Path '" << path << "' does not exist";
            return Parameter::Error;
        }
    }
    // Can still fail for a folder that exists, for instance without the right to enter it. The
    // change holds for the whole process, and openSettings resolves a relative ini file name
    // against it when it first opens the settings.
    if (!QDir::setCurrent(path))
    {
        frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
            << "Failed to change working directory to '" << path << "'";
        return Parameter::Error;
    }
    frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO) << "CWD is '" << QDir::currentPath() << "'";
    return Parameter::Continue;
}

// Only sets the name; whether the file exists is not asked here.
Parameter::ProcessState Application::setINIFile(const QVariant& value)
{
    if (!isText(value))
    {
        frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR) << "Invalid ini file";
        return Parameter::Error;
    }
    setSettingsFileName(value.toString());
    // Tested after setting, on the name the application now holds.
    if (settingsFileName().isEmpty())
    {
        frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR) << "No ini file defined";
        return Parameter::Error;
    }
    frameworkLog(Zor::LOG_TRACE, Zor::LOG_TYPE_INFO) << "ini file is '" << settingsFileName() << "'";
    return Parameter::Continue;
}

// Only remembers the name: no file is made at this point. An empty name is an error, although it
// has been stored by then.
Parameter::ProcessState Application::setPIDFile(const QVariant& value)
{
    if (!isText(value))
    {
        frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR) << "Invalid pid file";
        return Parameter::Error;
    }
    m_pidFileName = value.toString();
    if (m_pidFileName.isEmpty())
    {
        frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR) << "No pid file defined";
        return Parameter::Error;
    }
    frameworkLog(Zor::LOG_TRACE, Zor::LOG_TYPE_INFO) << "pid file is '" << m_pidFileName << "'";
    return Parameter::Continue;
}

// A handler that cannot be installed gives Error, which ends the reading of the command line.
Parameter::ProcessState Application::activateCrashDump()
{
    return installCrashHandler() ? Parameter::Continue : Parameter::Error;
}

// A failed service command ends the program with 1 (a usage error with 2).
Parameter::ProcessState Application::serviceCommandDone(bool succeeded)
{
    // Set in both cases, and both returned states stop the handing out, so no later switch
    // replaces this code.
    m_commandExitCode = succeeded ? 0 : 1;
    return succeeded ? Parameter::Done : Parameter::Error;
}

// Both words are optional: value() gives an empty variant for a missing one, so "-install" alone
// passes an empty account and password.
Parameter::ProcessState Application::installService(const QVariantList& values, bool allowInteraction)
{
    const QString account = values.value(0).toString();
    const QString password = values.value(1).toString();
    return serviceCommandDone(ServiceControl::installService(account, password, allowInteraction));
}

// Differs from the next method only in the flag that allows interaction with the desktop.
Parameter::ProcessState Application::installInteractiveService(const QVariantList& values)
{
    return installService(values, true);
}

Parameter::ProcessState Application::installNonInteractiveService(const QVariantList& values)
{
    return installService(values, false);
}

// Like starting and stopping, this turns the plain success flag into an exit code and a state
// through serviceCommandDone.
Parameter::ProcessState Application::uninstallService()
{
    return serviceCommandDone(ServiceControl::uninstallService());
}

Parameter::ProcessState Application::startService()
{
    return serviceCommandDone(ServiceControl::startService());
}

Parameter::ProcessState Application::stopService()
{
    return serviceCommandDone(ServiceControl::stopService());
}

Parameter::ProcessState Application::statusService()
{
    // Done in every case: the exit code tells the state (0 running, 3 not running, 4 unknown).
    int exitCode = ServiceControl::s_nStatusUnknown;
    // The code starts as unknown, so it stays that way if the call stores nothing.
    // serviceCommandDone is not used here, as it knows only 0 and 1.
    ServiceControl::statusService(&exitCode);
    m_commandExitCode = exitCode;
    return Parameter::Done;
}

} // namespace Zor::Vyr
