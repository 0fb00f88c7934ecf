/*
 * Tests keyboard input at three levels, each using more of the real path. First, bytes go straight
 * into a KeyDecoder and the returned keys are compared. Then a StdInReader thread reads a pipe and
 * its signals are recorded in order. Finally the demo program runs with -kb, once with command
 * lines through a pipe and once in a tmux terminal with real key presses, and the log messages of
 * the commands are compared.
 */
#include "AppTestSupport.h"
#include "KeyDecoder.h"

#include <Zor/Vyr/StdInReader.h>

#include <QCoreApplication>
#include <QMutex>
#include <QStandardPaths>

#include <csignal>
#include <unistd.h>

namespace
{

using AppTest::Demo;
using AppTest::DemoResult;
using Zor::Vyr::KeyDecoder;
using Key = KeyDecoder::Key;
using Kind = KeyDecoder::Key::Kind;

// ---- decoding of input bytes ----

struct DecodeCase
{
    const char* name;
    // Handed to the decoder's constructor. Escape sequences are recognised only when it is true;
    // otherwise each byte becomes a key of its own.
    bool terminal;
    // Each element is one feed() call on the same decoder, which is how a sequence split over two
    // reads is tested.
    std::vector<QByteArray> chunks; // fed one after the other
    bool flush;                     // flush after the last chunk
    // All keys expected from the chunks and the flush together, in order.
    std::vector<Key> keys;
};

TEST(KeyDecoding, BytesBecomeKeys)
{
    const Key l{Kind::Char, 'l'}, t{Kind::Char, 't'}, x{Kind::Char, 'x'};
    // Dropped sequences have an empty key list: they must not leak their bytes as characters. Both
    // 8 and 127 are backspaces but keep their own code. An escape before "x" is released at once,
    // since no sequence continues that way. In the endless sequence escape, "[" and 14 of the 40
    // ones are swallowed, 16 bytes in all; then the decoder gives up and the remaining 26 ones,
    // "~" and "x" come out as characters. The byte 0xe4 must come out as 228 and not as a negative
    // number.
    const DecodeCase cases[] = {
        {"line with Enter", true, {"lt\r"}, false, {l, t, {Kind::CarriageReturn, 13}}},
        {"line feed and backspaces",
         false,
         {"l\b\x7f\n"},
         false,
         {l, {Kind::Backspace, 8}, {Kind::Backspace, 127}, {Kind::LineFeed, 10}}},
        {"F1 of xterm", true, {"\x1bOP"}, false, {{Kind::Function, 1}}},
        {"F4 of xterm", true, {"\x1bOS"}, false, {{Kind::Function, 4}}},
        {"F5", true, {"\x1b[15~"}, false, {{Kind::Function, 5}}},
        {"F6", true, {"\x1b[17~"}, false, {{Kind::Function, 6}}},
        {"F10", true, {"\x1b[21~"}, false, {{Kind::Function, 10}}},
        {"F1 of rxvt", true, {"\x1b[11~"}, false, {{Kind::Function, 1}}},
        {"F3 of the Linux console", true, {"\x1b[[C"}, false, {{Kind::Function, 3}}},
        {"F11 is no function key here", true, {"\x1b[23~"}, false, {}},
        {"arrow keys are dropped", true, {"\x1b[A\x1b[D\x1bOB"}, false, {}},
        {"Delete and Home are dropped", true, {"\x1b[3~\x1b[H"}, false, {}},
        {"modified F1 is dropped", true, {"\x1b[1;5P"}, false, {}},
        {"a sequence in two reads", true, {"\x1b[1", "5~x"}, false, {{Kind::Function, 5}, x}},
        {"lone escape at the end of input", true, {"x\x1b"}, true, {x, {Kind::Escape, 27}}},
        {"escape before an ordinary key", true, {"\x1bx"}, false, {{Kind::Escape, 27}, x}},
        {"an endless sequence is cut off",
         true,
         {"\x1b[" + QByteArray(40, '1') + "~x"},
         false,
         {{Kind::Char, '1'}, {Kind::Char, '1'}, {Kind::Char, '1'}, {Kind::Char, '1'},
          {Kind::Char, '1'}, {Kind::Char, '1'}, {Kind::Char, '1'}, {Kind::Char, '1'},
          {Kind::Char, '1'}, {Kind::Char, '1'}, {Kind::Char, '1'}, {Kind::Char, '1'},
          {Kind::Char, '1'}, {Kind::Char, '1'}, {Kind::Char, '1'}, {Kind::Char, '1'},
          {Kind::Char, '1'}, {Kind::Char, '1'}, {Kind::Char, '1'}, {Kind::Char, '1'},
          {Kind::Char, '1'}, {Kind::Char, '1'}, {Kind::Char, '1'}, {Kind::Char, '1'},
          {Kind::Char, '1'}, {Kind::Char, '1'}, {Kind::Char, '~'}, x}},
        {"no sequences off a terminal",
         false,
         {"\x1bOP"},
         false,
         {{Kind::Escape, 27}, {Kind::Char, 'O'}, {Kind::Char, 'P'}}},
        {"high bytes are characters", false, {"\xe4"}, false, {{Kind::Char, 0xe4}}},
    };
    for (const DecodeCase& testCase : cases)
    {
        // A new decoder for each case, because it keeps the beginning of an unfinished sequence
        // between calls.
        KeyDecoder decoder(testCase.terminal);
        std::vector<Key> keys;
        for (const QByteArray& chunk : testCase.chunks)
            for (const Key& key : decoder.feed(chunk))
                keys.push_back(key);
        // A trailing escape could still be the start of a sequence, so feed() holds it back. Only
        // flush() says that nothing more will come and turns it into a key.
        if (testCase.flush)
            for (const Key& key : decoder.flush())
                keys.push_back(key);
        EXPECT_EQ(keys, testCase.keys) << testCase.name;
        // Every case must end with nothing held back, also those whose sequence was dropped or cut
        // off.
        EXPECT_FALSE(decoder.pending()) << testCase.name;
    }
}

// ---- the reader thread over a pipe ----

TEST(KeyboardReader, EmitsKeysAndLinesAndEndsAtTheEndOfInput)
{
    // QCoreApplication keeps references to argc and argv, so they are local variables that live
    // longer than it does.
    int argc = 1;
    char name[] = "app_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication core(argc, argv);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);

    // The slots run in the reader's thread while the list belongs to the test, so each append is
    // locked.
    QMutex mutex;
    QStringList events;
    auto record = [&](const QString& event)
    {
        QMutexLocker lock(&mutex);
        events << event;
    };
    Zor::Vyr::StdInReader reader(fds[0]);
    // Direct connections run the slot in the thread that emits. The reader object belongs to the
    // test's thread, which runs no event loop here, so queued calls would never arrive. It also
    // keeps the events in the order of emission.
    QObject::connect(
        &reader, &Zor::Vyr::StdInReader::charRead, &reader,
        [&](char c) { record(QStringLiteral("char ") + QLatin1Char(c)); }, Qt::DirectConnection);
    QObject::connect(
        &reader, &Zor::Vyr::StdInReader::lineRead, &reader,
        [&](const QString& line) { record(QStringLiteral("line ") + line); }, Qt::DirectConnection);
    QObject::connect(
        &reader, &Zor::Vyr::StdInReader::carriagereturnRead, &reader, [&]() { record("cr"); },
        Qt::DirectConnection);
    QObject::connect(
        &reader, &Zor::Vyr::StdInReader::linefeedRead, &reader, [&]() { record("lf"); },
        Qt::DirectConnection);
    QObject::connect(
        &reader, &Zor::Vyr::StdInReader::backspaceRead, &reader, [&]() { record("bs"); },
        Qt::DirectConnection);
    QObject::connect(
        &reader, &Zor::Vyr::StdInReader::escapeRead, &reader, [&]() { record("esc"); }, Qt::DirectConnection);
    QObject::connect(
        &reader, &Zor::Vyr::StdInReader::fkeyRead, &reader,
        [&](int key) { record(QStringLiteral("f%1").arg(key)); }, Qt::DirectConnection);
    // Started only after all connections are made, so no early key can be missed.
    reader.start();

    // "lt" and a carriage return give a line. The backspace after it meets an empty line and only
    // emits its signal. "x", backspace, "y" leaves "y" as the second line. The escape is reported
    // but does not become part of "tail", which has no line end and is delivered at the end of
    // input.
    const QByteArray input = "lt\r\bx\by\n\x1b"
                             "tail";
    // These few bytes fit into the pipe's buffer, so the write completes in one go whether or not
    // the reader has started. Closing this end afterwards is what gives the reader its end of
    // input.
    ASSERT_EQ(::write(fds[1], input.constData(), input.size()), input.size());
    ::close(fds[1]);
    // Once the thread has finished nothing else touches the events, so they are read below without
    // the mutex.
    ASSERT_TRUE(reader.wait(ZorTest::s_nWaitLimitMs)) << "the reader ends by itself at the end of its input";
    ::close(fds[0]);

    // The key signal comes before the line it completes: "cr" before "line lt", "lf" before "line
    // y".
    EXPECT_EQ(events, (QStringList{"char l", "char t", "cr", "line lt", "bs", "char x", "bs", "char y", "lf",
                                   "line y", "esc", "char t", "char a", "char i", "char l", "line tail"}));
}

// ---- the commands, through the demo program ----

const QStringList kKeyboardMessages = {
    "known commands:", "Invalid length '", "Set minimum name size to '",
    "Setting up ",     "Enabled ",         "Disabled ",
};

// The messages of the keyboard commands in the output, in order.
QStringList keyboardMessages(const DemoResult& result)
{
    QStringList messages;
    for (const QString& line : result.lines())
        for (const QString& start : kKeyboardMessages)
        {
            // The message starts somewhere after the log columns. It counts only at the start of
            // the line or behind a space, "]" or ".", so the same letters inside a longer word are
            // not taken for one.
            const qsizetype at = line.indexOf(start);
            if (at >= 0 && (at == 0 || line[at - 1] == QLatin1Char(' ') || line[at - 1] == QLatin1Char(']') ||
                            line[at - 1] == QLatin1Char('.')))
            {
                // The help is one entry; its text goes on after the first words.
                messages << (start == kKeyboardMessages.first() ? start : line.mid(at));
                // One line gives at most one message, even if it contains several of the
                // beginnings.
                break;
            }
        }
    return messages;
}

TEST(KeyboardCommands, LinesThroughAPipeChangeTheLogging)
{
    Demo demo;
    ASSERT_TRUE(demo.start({QStringLiteral("-kb")}));
    // Valid commands are mixed with words that must change nothing. "lx3", "lg10", "lcx" and "lc7"
    // leave no message, and "HELP", "h " and "Help" together print the help just once. "ln" and
    // "lnx" complain about their length, while "ln40" sets it. The second "lt" switches the thread
    // ids off again and gives the last message.
    const QStringList lines = {"HELP", "h ",  "ln",  "ln40", "lnx", "lx3", "lg10", "lcx", "lc7",
                               "Help", "lc2", "lf3", "lg1",  "d",   "ld",  "ls",   "lt",  "lt"};
    demo.process().write((lines.join('\n') + '\n').toUtf8());
    // The reader finds the end of its input after the last command; the test still ends the
    // program by a signal.
    demo.process().closeWriteChannel();
    // Commands are handled in order, so the message of the last one shows that all the others are
    // done.
    ASSERT_TRUE(demo.waitForLine(QStringLiteral("Disabled logging of thread ids")));
    ::kill(static_cast<pid_t>(demo.process().processId()), SIGTERM);
    const DemoResult result = demo.finish();
    EXPECT_EQ(result.exitCode, 0);

    // The full list is compared, so an extra message from a word that should be ignored fails as
    // well.
    EXPECT_EQ(keyboardMessages(result),
              (QStringList{"known commands:", "Invalid length ''", "Set minimum name size to '40' characters",
                           "Invalid length 'x'", "Setting up console loglevel to INFO",
                           "Setting up logfile loglevel to ALWAYS", "Setting up global loglevel to DEBUG",
                           "Enabled dotting of logger name", "Disabled separators for logger name",
                           "Enabled logging of thread ids", "Disabled logging of thread ids"}))
        << result.output.toStdString();
    EXPECT_TRUE(result.output.contains(QLatin1String("h, help    - prints this helpscreen")));
    // Joins the effect of three commands: "GLOBAL" is filled up to the 40 characters of "ln40",
    // with dots instead of spaces, and the brackets around the name are gone.
    EXPECT_TRUE(
        result.output.contains(QLatin1String("GLOBAL.................................. Disabled separators")))
        << "a 40 wide, dotted name column without separators";
}

// ---- the terminal path, in tmux ----

TEST(KeyboardCommands, ATerminalGetsKeysAndItsSettingsBack)
{
    const QString tmux = QStandardPaths::findExecutable(QStringLiteral("tmux"));
    if (tmux.isEmpty())
        FAIL() << "tmux is not installed (scripts/bootstrap.sh installs it)";
    Demo demo;
    // A tmux server of its own, named after the process id, so that neither a parallel test run
    // nor the user's sessions are touched.
    const QString socket = QStringLiteral("zor-app-test-%1").arg(::getpid());
    auto tmuxRun = [&](const QStringList& arguments)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The tests may themselves run inside tmux; without this variable the commands do not
        // relate to that outer session.
        environment.remove(QStringLiteral("TMUX"));
        process.setProcessEnvironment(environment);
        // An empty configuration keeps the user's key bindings and options out of the test.
        process.start(tmux, QStringList{QStringLiteral("-L"), socket, QStringLiteral("-f"),
                                        QStringLiteral("/dev/null")} +
                                arguments);
        return process.waitForFinished(ZorTest::s_nWaitLimitMs) && process.exitCode() == 0;
    };
    // Only the output is redirected; standard input stays the terminal, which is what the case is
    // about. The exit code is saved, then stty reports the terminal settings as the program left
    // them.
    const QString command =
        QStringLiteral("'%1' -kb > out.txt 2>&1; echo $? > rc.txt; stty -a > stty.tmp; mv stty.tmp stty.txt")
            .arg(QStringLiteral(ZOR_DEMO_PROGRAM));
    // The program is started by tmux and not through Demo, so the working folder and the
    // configuration folder have to be passed here. All the files named in the command land in the
    // demo's folder.
    if (!tmuxRun({QStringLiteral("new-session"), QStringLiteral("-d"), QStringLiteral("-s"),
                  QStringLiteral("zor"), QStringLiteral("-x"), QStringLiteral("120"), QStringLiteral("-y"),
                  QStringLiteral("40"), QStringLiteral("-c"), demo.dir(), QStringLiteral("-e"),
                  QStringLiteral("ZOR_CONFIG_DIR=") + demo.path(QStringLiteral("conf")), command}))
        GTEST_SKIP() << "tmux cannot start a session here";
    // Stops the tmux server on every way out, since a failed ASSERT returns from the middle of the
    // test. Declared after demo, it is destroyed first, while the demo's folder object still
    // exists.
    struct Cleanup
    {
        std::function<void()> run;
        ~Cleanup() { run(); }
    } cleanup{[&]() { tmuxRun({QStringLiteral("kill-server")}); }};

    // Reads the whole file anew on each call; before the shell has created it the result is empty,
    // which the polling below takes as not yet there.
    auto output = [&]()
    {
        QFile file(demo.path(QStringLiteral("out.txt")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    auto waitFor = [&](const QString& text)
    {
        QDeadlineTimer deadline(ZorTest::s_nWaitLimitMs);
        while (!deadline.hasExpired())
        {
            if (output().contains(text))
                return true;
            QThread::msleep(20);
        }
        return false;
    };
    // tmux sends names it knows, such as "Enter" or "F5", as those keys and other words as typed
    // text.
    auto keys = [&](const QStringList& names)
    {
        return tmuxRun(QStringList{QStringLiteral("send-keys"), QStringLiteral("-t"), QStringLiteral("zor")} +
                       names);
    };

    ASSERT_TRUE(waitFor(QStringLiteral("demo init"))) << output().toStdString();
    // In a terminal the command takes effect with Enter. Each step waits for its message before
    // the next keys are sent, so the outcomes cannot mix.
    ASSERT_TRUE(keys({"l", "t", "Enter"}));
    EXPECT_TRUE(waitFor(QStringLiteral("Enabled logging of thread ids"))) << output().toStdString();
    // The first three keys have to be ignored; only F1 prints the help. They must not leave
    // characters in the line either, or the next command would be spoiled.
    ASSERT_TRUE(keys({"Up", "Left", "F5", "F1"}));
    EXPECT_TRUE(waitFor(QStringLiteral("known commands:"))) << output().toStdString();
    // Typed as "ld", corrected to "lt": the message about thread ids proves that the backspace
    // removed the "d".
    ASSERT_TRUE(keys({"l", "d", "BSpace", "t", "Enter"}));
    EXPECT_TRUE(waitFor(QStringLiteral("Disabled logging of thread ids"))) << output().toStdString();
    // Ctrl-C must still arrive as SIGINT while the program reads single keys.
    ASSERT_TRUE(keys({"C-c"}));
    EXPECT_TRUE(waitFor(QStringLiteral("Closing by signal: SIGINT"))) << output().toStdString();

    // The shell writes stty.txt whole (through a rename) after rc.txt.
    QDeadlineTimer deadline(ZorTest::s_nWaitLimitMs);
    // The file appears last, so once it exists the exit code is complete too. If the time runs
    // out, opening the files below reports it.
    while (!QFileInfo::exists(demo.path(QStringLiteral("stty.txt"))) && !deadline.hasExpired())
        QThread::msleep(20);
    QFile rc(demo.path(QStringLiteral("rc.txt")));
    ASSERT_TRUE(rc.open(QIODevice::ReadOnly));
    EXPECT_EQ(rc.readAll().trimmed(), QByteArray("0"));
    QFile stty(demo.path(QStringLiteral("stty.txt")));
    ASSERT_TRUE(stty.open(QIODevice::ReadOnly));
    const QString settings = QString::fromUtf8(stty.readAll());
    // stty writes a setting that is off with a minus sign, as in "-icanon", so the leading space
    // accepts only the enabled form. The space after " echo " keeps out longer names such as
    // "echoe".
    EXPECT_TRUE(settings.contains(QLatin1String(" icanon"))) << settings.toStdString();
    EXPECT_TRUE(settings.contains(QLatin1String(" echo "))) << settings.toStdString();
    EXPECT_TRUE(settings.contains(QLatin1String(" icrnl"))) << settings.toStdString();
    // Wraps the captured file in a DemoResult so that keyboardMessages() can be used on it. The
    // one help text is the one from F1.
    EXPECT_EQ(keyboardMessages(DemoResult{0, false, output()}).count(QStringLiteral("known commands:")), 1)
        << "arrows and F5 do nothing";
}

} // namespace
