// The program's entry: its command line read before Qt starts (help, version, a bad word, no
// display), and a first start on an empty data folder, which gets the shipped texts.

#include "GuiTestEnvironment.h"
#include "LoginFixture.h"
#include "MessageBoxSeam.h"
#include "ModalDriver.h"

#include "app/ProgramStart.h"
#include "config/DataFolder.h"
#include "connect/LoginDialog.h"
#include "window/FerrowConfigGUI.h"

#include <Zor/Vyr/LanguageTable.h>

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>

#include "ExitCodeTable.h"
#include "WaitLimit.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>

using namespace Zor::Vyr;
using ZorTest::GuiTestEnvironment;
using ZorTest::MessageBoxSeam;

namespace
{

// What one finished run of the program left behind, as filled in by runProgram: how it ended and
// what it wrote to its two output streams.
struct ProgramRun
{
    int exitCode = -1;
    // True when a signal ended the program, which includes the kill() that runProgram sends after
    // the time limit; the exit code then tells nothing.
    bool crashed = false;
    QString out;
    QString err;
};

// The program's environment without any display.
QProcessEnvironment withoutDisplay()
{
    // Starts from the environment of the test itself and takes out four names, so the rest reaches
    // the program as it is. QT_QPA_PLATFORM has to go too: a value such as "offscreen" would let
    // Qt start without a display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    return env;
}

// Runs the program to its end and blocks meanwhile. The environment must be set before start(),
// and the output is read after the end, when QProcess has buffered all of it.
ProgramRun runProgram(const QStringList& words, const QProcessEnvironment& env)
{
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(ZOR_FERROW_CONFIG_PROGRAM), words);
    ProgramRun run;
    if (!program.waitForFinished(ZorTest::s_nWaitLimitMs))
    {
        // A program that hangs is ended by force. The second wait lets QProcess take note of that
        // end, so that exitStatus() below reports it as a crash and no running process is left to
        // the destructor.
        program.kill();
        program.waitForFinished(ZorTest::s_nWaitLimitMs);
    }
    run.crashed = program.exitStatus() != QProcess::NormalExit;
    run.exitCode = program.exitCode();
    run.out = QString::fromLocal8Bit(program.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(program.readAllStandardError());
    return run;
}

// Starts the program on the offscreen platform, each message box answered with Ok; false when it
// did not start.
bool startOffscreen(QProcess& program)
{
    // Unlike runProgram this returns while the program still runs; the caller keeps the QProcess
    // and has to end the program.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ZOR_TEST_MESSAGEBOX_ANSWER"), QStringLiteral("Ok"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(ZOR_FERROW_CONFIG_PROGRAM), {});
    return program.waitForStarted(ZorTest::s_nWaitLimitMs);
}

// True when the process has a handler of its own for the signal.
bool catchesSignal(qint64 pid, int signal)
{
    // Linux lists the caught signals in the SigCgt line as a hexadecimal mask, with signal n at
    // bit n - 1. SIGTERM is 15, so a mask of 0000000000004000 shifted right by 14 leaves 1. The
    // mid(7) drops "SigCgt:", and trimmed() the tab after it.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

mode_t modeOf(const QString& path)
{
    struct stat info;
    // The mask drops the file type and keeps the permission bits: 0100660 of a regular file
    // becomes 0660. A path that cannot be read gives 0, which fails a comparison with a real mode.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

} // namespace

// The environment has no display, so a run that got as far as looking for one would end with 1, as
// the test without a display shows. The codes 0 and 2 prove that the words are answered earlier.
TEST(ProgramEntryTest, HelpVersionAndBadWordsNeedNoDisplayAndCreateNothing)
{
    const struct
    {
        QStringList words;
        int exitCode;
        // The start of the expected output, since the help goes on after its usage; an empty text
        // asks for no output at all.
        const char* out;
        // The whole expected error output, compared to the last newline.
        const char* err;
    } cases[] = {
        {{QStringLiteral("--version")}, 0, "Zor.FerrowConfiguration 80.05.00\n", ""},
        {{QStringLiteral("-v")}, 0, "Zor.FerrowConfiguration 80.05.00\n", ""},
        {{QStringLiteral("--help")}, 0, "Usage: Zor.FerrowConfiguration ", ""},
        {{QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("-h")},
         0,
         "Usage: Zor.FerrowConfiguration ",
         ""},
        {{QStringLiteral("--bogus")}, 2, "", "Unknown option '--bogus'\nTry --help.\n"},
        {{QStringLiteral("Config.xml")}, 2, "", "Unexpected argument 'Config.xml'\nTry --help.\n"},
    };
    for (const auto& testCase : cases)
    {
        SCOPED_TRACE(testCase.words.join(QLatin1Char(' ')).toStdString());
        const ProgramRun run = runProgram(testCase.words, withoutDisplay());
        EXPECT_FALSE(run.crashed);
        EXPECT_EQ(run.exitCode, testCase.exitCode) << run.err.toStdString();
        if (*testCase.out)
            EXPECT_TRUE(run.out.startsWith(QLatin1String(testCase.out))) << run.out.toStdString();
        else
            EXPECT_EQ(run.out, QString());
        EXPECT_EQ(run.err, QLatin1String(testCase.err));
    }
    // Looked at after the runs of the whole table, so a folder created by one of them fails the
    // test here.
    EXPECT_FALSE(QFileInfo::exists(GuiTestEnvironment::dataFolder())) << "a question creates nothing";
}

// Laid out as the service's help: the usage first, what the program is, its options, its exit
// codes, its folder and variables, all within a terminal's 80 columns.
TEST(ProgramEntryTest, TheHelpReadsLikeTheServicesWithinEightyColumns)
{
    const QStringList lines = ProgramStart::helpText().split(QLatin1Char('\n'));
    // Fatal, because first() and at(1) below need these lines to exist.
    ASSERT_GT(lines.size(), 5);
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("Usage: Zor.FerrowConfiguration ")));
    EXPECT_TRUE(lines.at(1).startsWith(QStringLiteral("Zor.FerrowConfiguration: the configuration program")));
    for (const QString& line : lines)
        EXPECT_LE(line.size(), 80) << line.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("Help:")));
    ASSERT_TRUE(lines.contains(QStringLiteral("Exit codes:")));

    // Every exit code the operations reference lists, each on a line of its own.
    QFile reference(QStringLiteral(ZOR_SOURCE_DIR "/docs/operations.md"));
    ASSERT_TRUE(reference.open(QIODevice::ReadOnly));
    const QString operations = QString::fromUtf8(reference.readAll());
    const QString heading = QStringLiteral("Exit codes of `Zor.FerrowConfiguration`");
    ASSERT_TRUE(operations.contains(heading));
    const QStringList codes = ZorTest::exitCodesOfTable(operations, heading);
    // The fixed list also guards the loop below: a table that yielded no codes would let it pass
    // without a check.
    EXPECT_EQ(codes, (QStringList{"0", "1", "2", "143"}));
    // The code must begin the line and be followed by a space and some text. For "1" the pattern
    // is "^1 +\S", which does not take the line of 143, as a 4 follows the 1 there. A missing code
    // gives 0 lines and a repeated one 2, and both fail.
    for (const QString& code : codes)
        EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^%1 +\\S").arg(code))).size(), 1)
            << code.toStdString();
}

TEST(ProgramEntryTest, WithoutADisplayTheProgramSaysSoInOneLine)
{
    // The empty entry leaves QT_QPA_PLATFORM unset, so the program has to deal with Qt's default;
    // the other two ask for a platform that needs a display.
    for (const char* platform : {"", "xcb", "wayland"})
    {
        SCOPED_TRACE(platform);
        QProcessEnvironment env = withoutDisplay();
        if (*platform)
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QLatin1String(platform));
        const ProgramRun run = runProgram({}, env);
        EXPECT_FALSE(run.crashed) << "not Qt's abort";
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.startsWith(QStringLiteral("Zor.FerrowConfiguration: no display: ")))
            << run.err.toStdString();
        // One newline means one finished line, with no further output from Qt around it.
        EXPECT_EQ(run.err.count(QLatin1Char('\n')), 1) << run.err.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(GuiTestEnvironment::dataFolder()));
}

// Calls the two functions directly, without starting a process, so that many combinations stay
// cheap.
TEST(ProgramEntryTest, CommandLineAndDisplayTable)
{
    using Action = ProgramStart::CommandLine::Action;
    // A question wins over an unknown word on either side of it: "--bogus --help" is Help and
    // "--version --bogus" is Version. Qt's own options pass with one dash or two, with the value
    // joined by "=" or as the next word, and "-style" even without a value.
    const struct
    {
        QStringList words;
        Action action;
    } words[] = {
        {{}, Action::Run},
        {{QStringLiteral("-platform"), QStringLiteral("offscreen")}, Action::Run},
        {{QStringLiteral("--platform"), QStringLiteral("offscreen")}, Action::Run},
        {{QStringLiteral("-style=fusion"), QStringLiteral("-reverse")}, Action::Run},
        {{QStringLiteral("-x")}, Action::Error},
        {{QStringLiteral("-style")}, Action::Run},
        {{QStringLiteral("--bogus"), QStringLiteral("--help")}, Action::Help},
        {{QStringLiteral("--version"), QStringLiteral("--bogus")}, Action::Version},
    };
    for (const auto& testCase : words)
        EXPECT_EQ(ProgramStart::readCommandLine(testCase.words).action, testCase.action)
            << testCase.words.join(QLatin1Char(' ')).toStdString();

    // A platform given on the command line outranks the variable, both ways: "-platform=offscreen"
    // makes up for a wayland without display, and "-platform wayland" fails although DISPLAY is
    // set. In a list such as "wayland;xcb" one usable platform is enough, and what follows a
    // colon, as in "minimal:enable_fonts", does not disturb the name.
    const struct
    {
        QStringList environment; // name=value
        QStringList words;
        bool displays;
    } displays[] = {
        {{}, {}, false},
        {{QStringLiteral("DISPLAY=:0")}, {}, true},
        {{QStringLiteral("WAYLAND_DISPLAY=wayland-0")}, {}, true},
        {{QStringLiteral("QT_QPA_PLATFORM=offscreen")}, {}, true},
        {{QStringLiteral("QT_QPA_PLATFORM=minimal:enable_fonts")}, {}, true},
        {{QStringLiteral("QT_QPA_PLATFORM=xcb")}, {}, false},
        {{QStringLiteral("QT_QPA_PLATFORM=wayland;xcb"), QStringLiteral("DISPLAY=:0")}, {}, true},
        {{QStringLiteral("QT_QPA_PLATFORM=wayland")}, {QStringLiteral("-platform=offscreen")}, true},
        {{QStringLiteral("DISPLAY=:0")}, {QStringLiteral("-platform"), QStringLiteral("wayland")}, false},
        {{}, {QStringLiteral("-display"), QStringLiteral(":1")}, true},
    };
    for (const auto& testCase : displays)
    {
        // Starts empty instead of from the system's environment, so the display of the machine
        // running the test has no influence.
        QProcessEnvironment env;
        // Splits at the first "=": the name is before it, and the value is all that follows,
        // further "=" signs included.
        for (const QString& entry : testCase.environment)
            env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        // An empty problem text means that there is a display.
        EXPECT_EQ(ProgramStart::displayProblem(testCase.words, env).isEmpty(), testCase.displays)
            << testCase.environment.join(QLatin1Char(' ')).toStdString() << " "
            << testCase.words.join(QLatin1Char(' ')).toStdString();
    }
}

TEST(ProgramEntryTest, AFirstStartCopiesTheShippedTextsAndSaysSo)
{
    const QString folder = GuiTestEnvironment::dataFolder();
    QProcess program;
    ASSERT_TRUE(startOffscreen(program));
    // The program then waits in its login dialog: the lines come before it.
    QString errors;
    QDeadlineTimer deadline(ZorTest::s_nWaitLimitMs);
    // Counts in the collected text, not in the latest piece, so a line that arrives in two reads
    // is still found. The loop also ends when the time is up or the program has ended; the checks
    // below then fail with the output gathered so far.
    while (errors.count(QStringLiteral("Copied the shipped")) < 2 && !deadline.hasExpired() &&
           program.state() == QProcess::Running)
    {
        // The result does not matter: the short wait merely paces the loop, so that its conditions
        // are looked at again.
        program.waitForReadyRead(100);
        errors += QString::fromLocal8Bit(program.readAllStandardError());
    }
    // Nobody answers the login dialog, so the program would not end by itself. Its exit code is
    // not checked here.
    program.kill();
    program.waitForFinished(ZorTest::s_nWaitLimitMs);
    errors += QString::fromLocal8Bit(program.readAllStandardError());

    for (const char* name : {"Languages.xml", "Global.xml"})
    {
        const QString target = QDir(folder).absoluteFilePath(QLatin1String(name));
        const QString source = QStringLiteral(ZOR_SOURCE_DIR "/Clients/Shared/data/") + QLatin1String(name);
        // The three-argument arg() replaces the places in one pass, so a "%1" inside a path would
        // stay as it is. The message names the target before the source.
        EXPECT_TRUE(errors.contains(
            QStringLiteral(
                "Zor.FerrowConfiguration: Copied the shipped %1 into the data folder: %2 from %3\n")
                .arg(QLatin1String(name), target, source)))
            << errors.toStdString();
        QFile copy(target);
        QFile original(source);
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly)) << name;
        EXPECT_EQ(copy.readAll(), original.readAll()) << name;
        // Compared with a fixed mode, not with that of the shipped file: owner and group may read
        // and write, others nothing.
        EXPECT_EQ(modeOf(target), mode_t(0660)) << name;
    }
    EXPECT_FALSE(errors.contains(QStringLiteral("MessageBox"))) << errors.toStdString();
}

// SIGTERM (as a session's end or `kill` sends it) ends the program in order, with the usual exit
// code of a program ended by it, also while its first dialog waits for the login.
TEST(ProgramEntryTest, SigtermEndsTheProgramInOrder)
{
    QProcess program;
    ASSERT_TRUE(startOffscreen(program));
    // Its handler is in place once the window is being built, which asks for the login.
    const bool handled = QTest::qWaitFor(
        [&] { return catchesSignal(program.processId(), SIGTERM) || program.state() != QProcess::Running; },
        ZorTest::s_nWaitLimitMs);
    EXPECT_TRUE(handled && program.state() == QProcess::Running) << "SIGTERM would kill the program as it is";
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(ZorTest::s_nWaitLimitMs));
    const QByteArray errors = program.readAllStandardError();
    // The default action of SIGTERM would show as a crash exit; a normal one means that the
    // program returned by itself.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << errors.toStdString();
    // 128 + 15 is 143, the last code in the help's table.
    EXPECT_EQ(program.exitCode(), 128 + SIGTERM) << errors.toStdString();
}

// Runs the copying and the window inside the test's own process, so the dialog's widgets can be
// looked at.
TEST(ProgramEntryTest, OnAnEmptyDataFolderTheLoginDialogShowsItsTexts)
{
    QStringList lines;
    // An empty result means success. It is fatal otherwise, because the dialog's texts come from
    // the files copied here, one line reported for each of the two.
    ASSERT_EQ(ProgramStart::prepareDataFolder(&lines), QString());
    EXPECT_EQ(lines.size(), 2) << lines.join(QLatin1Char('\n')).toStdString();

    bool seen = false;
    // Has to be set up before the window is made: the constructor of FerrowConfigGUI shows the
    // login dialog and does not return until it is closed.
    ZorTest::ModalDriver::whenShown<LoginDialog>(
        [&seen](LoginDialog* dialog)
        {
            seen = true;
            const QList<QLabel*> labels = dialog->tabs()->findChildren<QLabel*>();
            // Every label of the server, proxy and OAuth tabs is there.
            EXPECT_GE(labels.size(), 13);
            QStringList texts;
            for (QLabel* label : labels)
            {
                EXPECT_FALSE(label->text().isEmpty());
                texts << label->text();
            }
            // From the copied file: the shipped English text.
            EXPECT_TRUE(texts.contains(QStringLiteral("Server")))
                << texts.join(QLatin1Char('|')).toStdString();
            for (int i = 0; i < dialog->tabs()->count(); ++i)
                EXPECT_FALSE(dialog->tabs()->tabText(i).isEmpty()) << i;
            EXPECT_FALSE(dialog->useOAuth()->text().isEmpty());
            auto* connect = dialog->findChild<QPushButton*>(QStringLiteral("OkButton"));
            ASSERT_NE(connect, nullptr);
            EXPECT_FALSE(connect->text().isEmpty());
            EXPECT_FALSE(dialog->windowTitle().isEmpty());
            // Closing the dialog lets the constructor below go on, so this comes after the checks.
            ZorTest::LoginFixture::pressCancel(dialog);
        });
    FerrowConfigGUI window;
    // Without this the test would pass if the dialog never appeared and none of the checks above
    // ran.
    EXPECT_TRUE(seen);
    EXPECT_TRUE(MessageBoxSeam::boxes().isEmpty()) << MessageBoxSeam::boxes().value(0).text.toStdString();
}

// prepareDataFolder is left out here, so the window is built without the two text files and has to
// warn about them.
TEST(ProgramEntryTest, WithoutTheTextsTheWarningsNameTheFilesLookedFor)
{
    const QString folder = dataFolderPath();
    // The login dialog appears without its texts too and must be cancelled for the constructor to
    // return.
    ZorTest::ModalDriver::whenShown<LoginDialog>([](LoginDialog* dialog)
                                                 { ZorTest::LoginFixture::pressCancel(dialog); });
    FerrowConfigGUI window;
    const QList<MessageBoxSeam::Shown>& boxes = MessageBoxSeam::boxes();
    // Fatal, because at(0) and at(1) need both entries.
    ASSERT_EQ(boxes.size(), 2);
    // The order is part of the check: Global.xml is missed first, then Languages.xml. The text is
    // the full path and nothing else.
    EXPECT_EQ(boxes.at(0).text, QDir(folder).absoluteFilePath(QStringLiteral("Global.xml")));
    EXPECT_EQ(boxes.at(1).text, QDir(folder).absoluteFilePath(QStringLiteral("Languages.xml")));
    for (const MessageBoxSeam::Shown& box : boxes)
        EXPECT_EQ(box.icon, QMessageBox::Warning);
}
