// The service commands (-status, -stop, -install, -uninstall) as an administrator runs them, most
// of all while the service runs on the same data folder; their exit codes; a command line with a
// word no option takes.

#include "ExitCodeTable.h"
#include "FileProbes.h"
#include "ServiceTestSupport.h"

#include <QFileInfo>
#include <QRegularExpression>

using ServiceTest::Service;
using ZorTest::contentOf;

namespace
{

// The service in a console, and a systemctl that knows it as the installed unit.
class ServiceCommands : public ServiceTest::MachineWithJobs
{
protected:
    // Starts from the machine's environment and points the program at a script in place of
    // systemctl. The script is given the path of the service's pid file and a log for its calls.
    // With unitMissing it is told to act as if the unit were not installed.
    QProcessEnvironment commandEnvironment(bool unitMissing = false) const
    {
        QProcessEnvironment env = m_machine.environment();
        env.insert(QStringLiteral("ZOR_SYSTEMCTL"),
                   QStringLiteral(ZOR_TEST_DATA_DIR "/service/systemctl-console-service.sh"));
        env.insert(QStringLiteral("FAKE_SERVICE_PID_FILE"),
                   m_machine.dataPath(QStringLiteral("Zor.Ferrow.pid")));
        // systemctlCalls() reads this same path, so the two must change together.
        env.insert(QStringLiteral("FAKE_SYSTEMCTL_LOG"), m_machine.root() + QStringLiteral("/systemctl.log"));
        // Set only when asked for; otherwise the variable is left out altogether, not set to 0.
        if (unitMissing)
            env.insert(QStringLiteral("FAKE_UNIT_MISSING"), QStringLiteral("1"));
        return env;
    }

    // Runs the program with the words to its end; its exit code, or -1 when it did not end.
    int command(Service& run, const QStringList& words, const QProcessEnvironment& env)
    {
        // Set before start(), as a process takes its environment when it is started.
        run.setEnvironment(env);
        // The -1 matches none of the exit codes the tests expect, so a program that hangs or does
        // not start fails the comparison.
        if (!run.start(words) || !run.finish())
            return -1;
        return run.exitCode();
    }

    // One entry per logged line; skipping empty parts drops the one after the last line break.
    QStringList systemctlCalls() const
    {
        return QString::fromUtf8(contentOf(m_machine.root() + QStringLiteral("/systemctl.log")))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
};

TEST_F(ServiceCommands, StatusAndStopWorkWhileTheServiceRunsAndTellTheResultByExitCode)
{
    Service service(m_machine);
    startWithBothJobs(service);
    // Kept to compare at the end: a command that took the instance lock could leave other content
    // in it.
    const QByteArray instanceLock = contentOf(m_machine.dataPath(QStringLiteral("Zor.Ferrow.instance.lock")));

    // Each command is a process of its own on the same machine folder, while the first service
    // keeps running.
    Service status(m_machine);
    EXPECT_EQ(command(status, {QStringLiteral("-status")}, commandEnvironment()), 0) << status.outputText();
    EXPECT_EQ(status.count(QStringLiteral("Status is 'running'")), 1) << status.outputText();
    // A command must not be turned away by the check that stops a second service on the same data
    // folder.
    EXPECT_EQ(status.count(QStringLiteral("Can't start more than one instance")), 0);

    // Installing while it runs (into an offline root) works as well; a failed one says so.
    QProcessEnvironment offline = commandEnvironment();
    // Makes -install write below this folder instead of the system's own /etc, as the path of the
    // unit file below shows.
    offline.insert(QStringLiteral("ZOR_SYSTEMD_ROOT"), m_machine.root() + QStringLiteral("/sysroot"));
    Service badAccount(m_machine);
    // An account name that cannot be used gives exit code 1, so a script can tell it from the
    // successful install after it.
    EXPECT_EQ(command(badAccount, {QStringLiteral("-install"), QStringLiteral("no such/account")}, offline),
              1)
        << badAccount.outputText();
    Service install(m_machine);
    EXPECT_EQ(command(install, {QStringLiteral("-install")}, offline), 0) << install.outputText();
    EXPECT_TRUE(QFileInfo::exists(m_machine.root() +
                                  QStringLiteral("/sysroot/etc/systemd/system/Zor-Ferrow.service")));

    Service stop(m_machine);
    EXPECT_EQ(command(stop, {QStringLiteral("-stop")}, commandEnvironment()), 0) << stop.outputText();
    EXPECT_EQ(stop.count(QStringLiteral("The service is stopped.")), 1) << stop.outputText();
    // The command only asks for the stop. The service is a separate process, so the test waits for
    // its end before it reads the exit code and the last lines.
    EXPECT_TRUE(service.finish()) << service.outputText();
    EXPECT_EQ(service.exitCode(), 0);
    EXPECT_EQ(service.count(QStringLiteral("Closing by signal: SIGTERM")), 1) << service.outputText();
    // Its watch list is one line, without line breaks written as \n.
    EXPECT_EQ(service.count(QStringLiteral("Watching files\\n")), 0) << service.outputText();

    Service stopped(m_machine);
    // The same command that gave 0 while the service ran now gives 3, so a script can tell the two
    // states apart without reading the text.
    EXPECT_EQ(command(stopped, {QStringLiteral("-status")}, commandEnvironment()), 3) << stopped.outputText();
    EXPECT_EQ(stopped.count(QStringLiteral("Status is 'stopped'")), 1) << stopped.outputText();

    // None of the commands touched the data folder's files.
    EXPECT_EQ(contentOf(m_machine.dataPath(QStringLiteral("Zor.Ferrow.instance.lock"))), instanceLock);
    // Shows that the results above came through the script given in ZOR_SYSTEMCTL.
    EXPECT_FALSE(systemctlCalls().isEmpty());
}

TEST_F(ServiceCommands, CommandsOnAServiceThatIsNotInstalledFail)
{
    // A missing unit has its own code, 4, only for -status; the commands that would change
    // something report a plain failure, 1. The message is the same for all four.
    const struct
    {
        const char* word;
        int exitCode;
        const char* line;
    } cases[] = {
        {"-status", 4, "the unit Zor-Ferrow.service is not installed"},
        {"-stop", 1, "the unit Zor-Ferrow.service is not installed"},
        {"-start", 1, "the unit Zor-Ferrow.service is not installed"},
        {"-uninstall", 1, "the unit Zor-Ferrow.service is not installed"},
    };
    for (const auto& testCase : cases)
    {
        SCOPED_TRACE(testCase.word);
        Service run(m_machine);
        // The true selects the environment in which the unit is missing.
        EXPECT_EQ(command(run, {QLatin1String(testCase.word)}, commandEnvironment(true)), testCase.exitCode)
            << run.outputText();
        EXPECT_EQ(run.count(QLatin1String(testCase.line)), 1) << run.outputText();
    }
}

TEST_F(ServiceCommands, AWordNoOptionTakesIsNamedAndNothingRuns)
{
    // The second row puts a valid command before the unknown word: -status must not run first.
    // "-help" with one dash is an unknown option, while "/?" has no dash and is therefore an
    // unexpected argument.
    const struct
    {
        QStringList words;
        const char* output;
    } cases[] = {
        {{QStringLiteral("--bogus")}, "Unknown option '--bogus'\nTry --help.\n"},
        {{QStringLiteral("-status"), QStringLiteral("--bogus")}, "Unknown option '--bogus'\nTry --help.\n"},
        {{QStringLiteral("-help")}, "Unknown option '-help'\nTry --help.\n"},
        {{QStringLiteral("/?")}, "Unexpected argument '/?'\nTry --help.\n"},
    };
    for (const auto& testCase : cases)
    {
        SCOPED_TRACE(testCase.words.join(QLatin1Char(' ')).toStdString());
        Service run(m_machine);
        EXPECT_EQ(command(run, testCase.words, commandEnvironment()), 2);
        // The whole output is compared, so one additional log line would fail the test.
        EXPECT_EQ(run.output(), QLatin1String(testCase.output));
    }
    EXPECT_EQ(systemctlCalls(), QStringList()) << "no command ran";
}

TEST_F(ServiceCommands, HelpStartsWithUsageFitsEightyColumnsAndSaysHowTheServiceRunsHere)
{
    Service run(m_machine);
    // Uses the machine's plain environment, without the systemctl script.
    ASSERT_EQ(command(run, {QStringLiteral("--help")}, m_machine.environment()), 0);
    const QStringList lines = run.output().split(QLatin1Char('\n'));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), QStringLiteral("Usage: Zor.Ferrow [OPTION]..."));
    for (const QString& line : lines)
        EXPECT_LE(line.size(), 80) << line.toStdString();
    // Joins the lines and folds runs of spaces into one, so a phrase is found even where the help
    // text wraps it.
    const QString text = lines.join(QLatin1Char(' ')).simplified();
    for (const char* words :
         {"Without an option it runs in this console until Ctrl-C", "A PASSWORD is not used",
          "The same as -install: a systemd service cannot use a desktop",
          "exit code 0 running, 3 not running, 4 not installed or unknown"})
        EXPECT_TRUE(text.contains(QLatin1String(words))) << words << "\n" << run.outputText();

    // Every exit code the operations reference lists, each on a line of its own.
    const QString operations =
        QString::fromUtf8(contentOf(QStringLiteral(ZOR_SOURCE_DIR "/docs/operations.md")));
    const QString heading = QStringLiteral("Exit codes of `Zor.Ferrow`");
    // Checked on its own, so a renamed heading is not mistaken for an empty table.
    ASSERT_TRUE(operations.contains(heading));
    const QStringList codes = ZorTest::exitCodesOfTable(operations, heading);
    // A fixed list, because the loop below would pass without a single check if no codes were
    // read.
    EXPECT_EQ(codes, (QStringList{"0", "1", "2", "3", "4", "233"}));
    // The code must start the line and be followed by a space and some text, so "2" does not match
    // the line of "233".
    for (const QString& code : codes)
        EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^%1 +\\S").arg(code))).size(), 1)
            << code.toStdString() << "\n"
            << run.outputText();
}

} // namespace
