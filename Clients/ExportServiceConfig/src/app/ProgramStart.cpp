/*
 * Works out whether the program can start: what its command line asks, whether Qt could open a
 * window, and whether the data folder can be used. readCommandLine sorts the words into run, help,
 * version or error, and helpText and versionText supply the texts for two of these. displayProblem
 * weighs the same words against the environment, because Qt's platform can come from either.
 * prepareDataFolder makes the folder and then has the shipped texts provided; when the folder
 * fails, dataFolderHelp looks for the cause and adds advice. Problems come back as text, with an
 * empty string for none, so the caller decides what to print and how to exit.
 */
#include "app/ProgramStart.h"

#include "config/DataFolder.h"

#include <Zor/Vyr/CommonAppData.h>
#include <Zor/Vyr/HelpLayout.h>
#include <Zor/Vyr/Parameter.h>
#include <Zor/Vyr/ShippedTexts.h>
#include <Zor/Vyr/VersionInfo.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Zor::Vyr::ProgramStart
{

namespace
{

// True when this process has the group among its own (the primary or a supplementary one).
bool processHasGroup(gid_t group)
{
    // The effective group is compared on its own because POSIX leaves open whether getgroups lists
    // it.
    if (getegid() == group)
        return true;
    // With size 0, getgroups only returns the number of supplementary groups, which sizes the
    // buffer for the second call. Both calls ask for the process's own groups, not the group
    // database, so an account added to the group after its login still counts as outside.
    const int count = getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int filled = getgroups(count, groups.data());
    // If the second call fails, filled is -1, the loop does not run and the answer is false.
    for (int i = 0; i < filled; ++i)
        if (groups[static_cast<size_t>(i)] == group)
            return true;
    return false;
}

QString groupName(gid_t group)
{
    // The entry lies in storage that the C library reuses at its next group lookup, so the name is
    // copied into a QString at once. A group without an entry is shown by its number.
    const struct group* entry = getgrgid(group);
    return entry ? QString::fromLocal8Bit(entry->gr_name) : QString::number(group);
}

QString userName()
{
    const struct passwd* entry = getpwuid(geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(geteuid());
}

const char* const s_programName = "Zor.FerrowConfiguration";

// Qt's own options that take the next word as their value, and those that take none.
const QStringList& qtValueOptions()
{
    // The names stand without dashes because they are compared with what optionName returns. An
    // option missing here would be refused as unknown, and its value as a stray word.
    static const QStringList options{QStringLiteral("platform"),
                                     QStringLiteral("platformpluginpath"),
                                     QStringLiteral("platformtheme"),
                                     QStringLiteral("plugin"),
                                     QStringLiteral("qwindowgeometry"),
                                     QStringLiteral("qwindowicon"),
                                     QStringLiteral("qwindowtitle"),
                                     QStringLiteral("session"),
                                     QStringLiteral("style"),
                                     QStringLiteral("stylesheet"),
                                     QStringLiteral("display"),
                                     QStringLiteral("geometry"),
                                     QStringLiteral("name"),
                                     QStringLiteral("title")};
    return options;
}

const QStringList& qtFlagOptions()
{
    static const QStringList options{QStringLiteral("reverse"), QStringLiteral("widgetcount"),
                                     QStringLiteral("nograb"), QStringLiteral("dograb"),
                                     QStringLiteral("sync")};
    return options;
}

// The option's name without its one or two dashes and without an "=value" part.
QString optionName(const QString& word)
{
    // "--platform=xcb" loses two characters, then everything from the equals sign on, and gives
    // "platform"; "-style" gives "style". One dash is cut without a look, so callers first check
    // that the word starts with one.
    QString name = word.mid(word.startsWith(QLatin1String("--")) ? 2 : 1);
    const qsizetype equals = name.indexOf(QLatin1Char('='));
    return equals < 0 ? name : name.left(equals);
}

// The platform Qt will use: the -platform option's value, else QT_QPA_PLATFORM.
QString requestedPlatform(const QStringList& words, const QProcessEnvironment& environment)
{
    // The environment's value is only the start: each -platform on the command line replaces it,
    // and the last one wins. With QT_QPA_PLATFORM=xcb and the words "-platform offscreen" the
    // result is "offscreen". A -platform at the very end without a value changes nothing.
    QString platform = environment.value(QStringLiteral("QT_QPA_PLATFORM"));
    for (qsizetype i = 0; i < words.size(); ++i)
    {
        const QString& word = words.at(i);
        if (!word.startsWith(QLatin1Char('-')) || optionName(word) != QLatin1String("platform"))
            continue;
        const qsizetype equals = word.indexOf(QLatin1Char('='));
        if (equals >= 0)
            platform = word.mid(equals + 1);
        else if (i + 1 < words.size())
            platform = words.at(i + 1);
    }
    return platform;
}

bool hasOption(const QStringList& words, const char* name)
{
    for (const QString& word : words)
        if (word.startsWith(QLatin1Char('-')) && optionName(word) == QLatin1String(name))
            return true;
    return false;
}

} // namespace

// Goes through the words once. Help or version ends the reading at once, even after a bad word,
// while an error is only noted and the reading goes on: "--bad -h" gives Help. Values of Qt's
// options are stepped over, so in "-title -h" the "-h" is a title and asks for nothing.
CommandLine readCommandLine(const QStringList& words)
{
    CommandLine result;
    for (qsizetype i = 0; i < words.size(); ++i)
    {
        const QString& word = words.at(i);
        if (word == QLatin1String("-h") || word == QLatin1String("--help"))
            return {CommandLine::Action::Help, QString()};
        if (word == QLatin1String("-v") || word == QLatin1String("--version"))
            return {CommandLine::Action::Version, QString()};
        // A lone "-" names no option, so it falls through to the stray words below.
        if (word.startsWith(QLatin1Char('-')) && word.size() > 1)
        {
            const QString name = optionName(word);
            if (qtFlagOptions().contains(name))
                continue;
            // When such an option is the last word, the extra step only moves the index past the
            // end and the loop stops; the missing value is not reported here.
            if (qtValueOptions().contains(name))
            {
                // "-style fusion" takes the next word; "-style=fusion" holds its value.
                if (!word.contains(QLatin1Char('=')))
                    ++i;
                continue;
            }
            // Qt's QML debugger option only comes with its value attached.
            if (name == QLatin1String("qmljsdebugger") && word.contains(QLatin1Char('=')))
                continue;
            // Only the first bad word is kept: in "--bad extra" the message names "--bad", and
            // "extra" does not replace it.
            if (result.action == CommandLine::Action::Run)
                result = {CommandLine::Action::Error, QStringLiteral("Unknown option '%1'").arg(word)};
            continue;
        }
        if (result.action == CommandLine::Action::Run)
            result = {CommandLine::Action::Error, QStringLiteral("Unexpected argument '%1'").arg(word)};
    }
    return result;
}

QString helpText()
{
    // Laid out as the service's help: the usage first, at most 80 columns.
    const int column = HelpLayout::s_nColumn;
    const QString indent(column, QLatin1Char(' '));
    QStringList lines{
        QStringLiteral("Usage: %1 [OPTION]... [QT OPTION]...").arg(QLatin1String(s_programName))};
    lines << HelpLayout::wrapped(
        QStringLiteral("%1: the configuration program of Zor Ferrow. It edits the export jobs and the export "
                       "service's settings, tests the connections to the recording system, starts and stops "
                       "the service and shows its log. Qt's own options (such as -platform offscreen or "
                       "-style fusion) go to Qt.")
            .arg(QLatin1String(s_programName)),
        0);
    const QList<QSharedPointer<Parameter>> options{
        QSharedPointer<Parameter>::create(QStringLiteral("help"), QStringLiteral("h"), QString(), QString(),
                                          Parameter::Flag, QStringLiteral("Display help information")),
        QSharedPointer<Parameter>::create(QStringLiteral("version"), QStringLiteral("v"), QString(),
                                          QString(), Parameter::Flag,
                                          QStringLiteral("Display version information")),
    };
    lines << QString() << HelpLayout::helpLines(options) << QString();
    // A name in the first column, its text beside it (the options' layout).
    const auto named = [&](const char* name, const QString& text)
    {
        // The text is wrapped with the indent in front, so its first line already leaves room for
        // the first column; the name, padded to that width, then takes the indent's place.
        // leftJustified does not cut a longer name, which pushes the text of its first line to the
        // right.
        QStringList block = HelpLayout::wrapped(indent + text, column);
        block.first().replace(0, column, QString::fromLatin1(name).leftJustified(column, QLatin1Char(' ')));
        return block;
    };
    lines << QStringLiteral("Exit codes:");
    lines << named("0",
                   QStringLiteral("the window was closed (also by a cancelled login); --help, --version"));
    lines << named("1", QStringLiteral("no display, or a data folder that cannot be used"));
    lines << named("2", QStringLiteral("an unknown option or a stray word"));
    lines << named("143", QStringLiteral("ended by SIGTERM (130 by SIGINT, 129 by SIGHUP), without the "
                                         "save questions"));
    lines << HelpLayout::wrapped(QStringLiteral("Data folder: %1").arg(CommonAppData::programPath()), column);
    lines << HelpLayout::wrapped(indent +
                                     QStringLiteral("shared with the export service: Zor.FerrowConfig.ini, "
                                                    "Config.xml, Languages.xml, Global.xml, the service's "
                                                    "log and its job databases"),
                                 column);
    lines << QStringLiteral("Environment:");
    lines << named("ZOR_COMMON_APPDATA", QStringLiteral("the common application-data folder (default "
                                                        "/var/lib/zor); the data folder is its subfolder "
                                                        "ferrow"));
    lines << named("QT_QPA_PLATFORM", QStringLiteral("Qt's platform; offscreen runs without a display"));
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString versionText()
{
    // Both values go into one arg call, which fills the placeholders in a single pass; a percent
    // sign inside a value is therefore not taken for a placeholder.
    return QStringLiteral("%1 %2\n").arg(QLatin1String(s_programName),
                                         VersionInfo::toString(ZOR_PROGRAM_VERSION_MAJOR,
                                                               ZOR_PROGRAM_VERSION_MINOR,
                                                               ZOR_PROGRAM_VERSION_PATCH));
}

QString displayProblem(const QStringList& words, const QProcessEnvironment& environment)
{
    // A -display option counts like DISPLAY, since it names the X server to Qt on the command
    // line.
    const bool x11 = !environment.value(QStringLiteral("DISPLAY")).isEmpty() || hasOption(words, "display");
    const bool wayland = !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty() ||
                         !environment.value(QStringLiteral("WAYLAND_SOCKET")).isEmpty();
    const QString platform = requestedPlatform(words, environment);
    if (platform.isEmpty())
    {
        // With no platform asked for, either kind of display is enough.
        if (x11 || wayland)
            return QString();
    }
    else
    {
        // Qt takes the first of a list that it can load; "name:options" carries options.
        for (const QString& entry : platform.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        {
            // Only the part before the colon names the platform. "xcb" needs X11 and names that
            // start with "wayland" need Wayland; other names, such as offscreen, are taken to need
            // no display. One usable entry is enough: "wayland;xcb" with only DISPLAY set passes
            // at its second entry.
            const QString name = entry.section(QLatin1Char(':'), 0, 0).trimmed();
            if (name == QLatin1String("xcb")                ? x11
                : name.startsWith(QLatin1String("wayland")) ? wayland
                                                            : true)
                return QString();
        }
    }
    return QStringLiteral(
               "%1: no display: DISPLAY and WAYLAND_DISPLAY are not set%2 (QT_QPA_PLATFORM=offscreen "
               "runs without one)")
        .arg(QLatin1String(s_programName),
             platform.isEmpty() ? QString() : QStringLiteral(" for the platform %1").arg(platform));
}

QString dataFolderHelp(const QString& folder)
{
    // The folder, or the nearest folder above it that exists (where the folder would be made).
    QString existing = QDir::cleanPath(folder);
    // If /var/lib/zor/ferrow is missing but /var/lib/zor exists, the climb stops at /var/lib/zor.
    // The comparison with the root ends the loop in any case, as the root has no folder above it.
    while (!QFileInfo::exists(existing) && existing != QDir::rootPath())
        existing = QFileInfo(existing).absolutePath();
    if (!QFileInfo(existing).isDir())
        return QStringLiteral("\n%1 is no folder.").arg(existing);
    const QByteArray path = QFile::encodeName(existing);
    // The data folder itself must be readable, writable and enterable. For a folder above it,
    // writing and entering are enough, because only a new entry has to be made there.
    const int wanted = existing == QDir::cleanPath(folder) ? (R_OK | W_OK | X_OK) : (W_OK | X_OK);
    if (access(path.constData(), wanted) == 0)
        return QString();
    // errno is saved before anything else runs, as the string and file calls below may change it.
    const int reason = errno;
    QString help = QStringLiteral("\n%1: %2.").arg(existing, QString::fromLocal8Bit(std::strerror(reason)));
    struct stat info = {};
    // Advice about groups only fits a refusal for lack of rights. For other reasons, such as a
    // read-only file system, the system's own text is the whole help.
    if ((reason != EACCES && reason != EPERM) || stat(path.constData(), &info) != 0)
        return help;
    // The program shares the folder with the service through the folder's group: an account
    // outside it is shut out, and one added to it only gets it with its next login.
    const QString group = groupName(info.st_gid);
    if (!processHasGroup(info.st_gid))
        return help +
               QStringLiteral("\nThe account %1 is not in the group %2 that the folder belongs to. Join "
                              "the group (an administrator runs: sudo usermod -aG %2 %1), then log out "
                              "and in again.")
                   .arg(userName(), group);
    return help + QStringLiteral("\nThe group %1 of the folder lacks the rights (the folder's mode should be "
                                 "2770).")
                      .arg(group);
}

// The error text decides whether the folder can be used; the path is still passed to
// dataFolderHelp on failure, whose text starts with a line end and so follows the error on a line
// of its own.
QString prepareDataFolder(QStringList* lines)
{
    QString error;
    const QString folder = dataFolderPath(&error);
    if (!error.isEmpty())
        return error + dataFolderHelp(folder);
    // This comes after the folder check because the texts go into that folder. Their outcomes are
    // only reported: a text that could not be provided does not make this function fail. With a
    // null lines the messages are dropped, but the texts are still provided.
    for (const ShippedTexts::Outcome& outcome : ShippedTexts::provide(folder))
    {
        const QString message = outcome.message();
        if (!message.isEmpty() && lines)
            *lines << QStringLiteral("%1: %2").arg(QLatin1String(s_programName), message);
    }
    return QString();
}

} // namespace Zor::Vyr::ProgramStart
