/*
 * Lets a running program be steered by lines typed on standard input, mainly to change what the
 * log shows. activateKeyboard starts a reader thread whose signals lead to the two keyboardInput
 * overloads: function keys are turned into commands, and lines are matched against the known
 * commands. Each change goes straight to the logging service, and the answer is written to the
 * log. stopKeyboardReader ends the thread and must run before this object goes away, as the
 * destructor sees to.
 */
#include <Zor/Vyr/Application.h>

#include <Zor/LogModule.h>
#include <Zor/Vyr/StdInReader.h>

#include "FrameworkLog.h"

#include <limits>

namespace Zor::Vyr
{
namespace
{

// In milliseconds, so 30 seconds.
constexpr unsigned long s_nReaderStopTimeout = 30000;

LogMessage commandLine()
{
    return frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO);
}

// Kept by hand: a command added to keyboardInput shows up here only when its line is added too.
// Each entry is put on a new line behind a tab.
QString helpText()
{
    static const char* const lines[] = {
        "lg<number> - sets the global loglevel to <number>",
        "lc<number> - sets the console loglevel to <number>",
        "lf<number> - sets the file loglevel to <number>",
        "lt         - toggles logging of thread ids",
        "ln<number> - sets the minimum size of the logger's name to <number>",
        "ld         - toggles dotting for the logger's name",
        "ls         - toggles printing separators for the logger's name",
        "h, help    - prints this helpscreen",
    };
    QString text = QStringLiteral("known commands:");
    for (const char* line : lines)
        text += QLatin1String("\n\t") + QLatin1String(line);
    return text + QLatin1Char('\n');
}

} // namespace

Parameter::ProcessState Application::activateKeyboard()
{
    // Giving the switch twice keeps the running reader instead of starting a second one on the
    // same input.
    if (m_keyboardReader)
        return Parameter::Continue;
    // Created without a parent, so it lives until stopKeyboardReader deletes it.
    m_keyboardReader = new StdInReader();
    // Connected before the thread starts, so that no early line is lost. The cast picks one of the
    // two keyboardInput overloads. A signal sent from the reader's thread is queued by Qt and
    // handled in this object's thread once that runs its event loop.
    connect(m_keyboardReader, &StdInReader::lineRead, this,
            static_cast<void (Application::*)(const QString&)>(&Application::keyboardInput));
    connect(m_keyboardReader, &StdInReader::fkeyRead, this,
            static_cast<void (Application::*)(int)>(&Application::keyboardInput));
    m_keyboardReader->start(QThread::InheritPriority);
    return Parameter::Continue;
}

// May be called again at any time: with no reader it does nothing.
void Application::stopKeyboardReader()
{
    if (!m_keyboardReader)
        return;
    m_keyboardReader->quit();
    if (!m_keyboardReader->wait(s_nReaderStopTimeout))
    {
        // Never terminate a thread (it may hold locks); the reader only waits on a timer, so this
        // does not happen in practice. The object is left alone rather than destroyed while running.
        frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING) << "The keyboard reader did not end in time";
        // Forgetting the pointer keeps a later call from waiting for the same thread again or
        // deleting it while it runs.
        m_keyboardReader = nullptr;
        return;
    }
    // The wait succeeded, so the thread has ended; Qt aborts the program when a running QThread is
    // destroyed.
    delete m_keyboardReader;
    m_keyboardReader = nullptr;
}

// F1 acts like the typed command "h"; other function keys are ignored.
void Application::keyboardInput(int fkey)
{
    if (fkey == 1)
        keyboardInput(QStringLiteral("h"));
}

// The first matching test wins, and a line that matches none is dropped without an answer.
void Application::keyboardInput(const QString& line)
{
    // Lower case first, so "LC3" works like "lc3". Blanks are not trimmed: " lt" matches nothing.
    const QString command = line.toLower();
    if (command == QLatin1String("h") || command == QLatin1String("help"))
    {
        commandLine() << helpText();
        return;
    }
    if (command == QLatin1String("d") || command == QLatin1String("debug"))
        return;
    if (command == QLatin1String("lt"))
    {
        // The state is read from the logging service and not kept here, so the toggle is right
        // even if other code changed it.
        const bool on = !Zor::LogModule::ThreadIDEnabled();
        Zor::LogModule::EnableThreadID(on, on);
        commandLine() << (on ? "Enabled logging of thread ids" : "Disabled logging of thread ids");
        return;
    }
    if (command == QLatin1String("ld"))
    {
        const bool on = !Zor::LogModule::GetNameDotted();
        Zor::LogModule::SetNameDotted(on);
        commandLine() << (on ? "Enabled dotting of logger name" : "Disabled dotting of logger name");
        return;
    }
    if (command == QLatin1String("ls"))
    {
        const bool on = !Zor::LogModule::GetNameSeparated();
        Zor::LogModule::SetNameSeparated(on);
        commandLine() << (on ? "Enabled separators for logger name" : "Disabled separators for logger name");
        return;
    }
    // Tested before the three-letter commands, because "ln5" has their shape too. "ln" alone
    // leaves an empty rest, which is no number and is answered as invalid.
    if (command.startsWith(QLatin1String("ln")))
    {
        const QString rest = command.mid(2);
        bool ok = false;
        // "12" gives 12, and "-1" or "4294967296" fail in the conversion itself. "2147483648"
        // converts but is one above the int maximum, so the next test refuses it.
        const uint width = rest.toUInt(&ok, 10);
        // The logging service takes an int width: a number beyond it is no valid length.
        if (!ok || width > static_cast<uint>(std::numeric_limits<int>::max()))
        {
            commandLine() << "Invalid length '" << rest << "'";
            return;
        }
        Zor::LogModule::SetNameMinSize(static_cast<int>(width));
        // Reads the size back, so the answer shows what the logging service now holds.
        commandLine() << "Set minimum name size to '" << Zor::LogModule::GetNameMinSize() << "' characters";
        return;
    }
    // Exactly one digit is taken: "lc3" passes, "lc10" has four characters and is ignored. The
    // size is tested first, which keeps the index accesses in range.
    if (command.size() == 3 && command[0] == QLatin1Char('l') && command[2] >= QLatin1Char('0') &&
        command[2] <= QLatin1Char('9'))
    {
        const uint32_t level = static_cast<uint32_t>(command[2].unicode() - '0');
        const Zor::LogSeverity severity = static_cast<Zor::LogSeverity>(level);
        const char* target = nullptr;
        switch (command[1].unicode())
        {
        case 'c':
            Zor::LogModule::SetInfoSeverity(Zor::LogModule::SINK_CONSOLE, severity);
            target = "console";
            break;
        case 'f':
            Zor::LogModule::SetInfoSeverity(Zor::LogModule::SINK_FILE, severity);
            target = "logfile";
            break;
        case 'g':
            Zor::LogModule::SetGlobalInfoSeverity(severity);
            target = "global";
            break;
        // A letter such as the x in "lx3" ends here without an answer, so target is set whenever
        // the message below is written.
        default:
            return;
        }
        commandLine() << "Setting up " << target << " loglevel to " << logLevelName(level);
    }
}

} // namespace Zor::Vyr
