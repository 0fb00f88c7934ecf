/*
 * Tests how an application reads its command line and how its help is laid out. The table drives
 * one parameterized test: it builds an application from a case's words, calls assignArguments and
 * compares the state, the remaining arguments, the core application's properties and the log.
 * Single tests cover errors found before the run, the search for a relative folder, replaced
 * parameter names, the Parameter class and HelpLayout. The switch -d changes the working folder of
 * the whole process, so tests that use it must return to the old one.
 */
#include "AppTestSupport.h"

#include <Zor/Vyr/HelpLayout.h>
#include <Zor/Vyr/Parameter.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace
{

using AppTest::Arguments;
using AppTest::CaptureSink;
using AppTest::TestConsoleApplication;
using Zor::Vyr::Parameter;

// One command line and what reading it gives.
struct CommandLineCase
{
    // Becomes the last part of the test's name, so it must be unique and consist of letters,
    // digits and underscores.
    const char* name;
    QStringList words; // after the program name; "@DIR" is a fresh folder
    // The result for the whole line, not for one switch: "-x a" alone gives Unknown, but with
    // "-service" after it the result is Continue.
    Parameter::ProcessState state;
    QStringList arguments; // after the program name
    // An invalid QVariant as the value means that the property must not have been set.
    QList<QPair<const char*, QVariant>> properties;
    QStringList logged;    // texts that some log line ends with
    QStringList notLogged; // texts no log line ends with
};

// gtest finds this overload through the argument's type and prints the case's name in place of the
// raw bytes of the struct.
void PrintTo(const CommandLineCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

// Every line reaches the capture (a silent standard sink keeps logging switched on when the
// help switches the console on); the help's column switches are put back afterwards.
class CommandLine : public ::testing::TestWithParam<CommandLineCase>
{
protected:
    void SetUp() override
    {
        // Cases with -d move the whole process to another folder; TearDown returns here.
        m_startFolder = QDir::currentPath();
        Zor::LogModule::Start(Zor::LogModule::SINK_DEBUGGER, nullptr, nullptr, nullptr);
        Zor::LogModule::SetGlobalInfoSeverity(Zor::LOG_TRACE);
    }
    void TearDown() override
    {
        QDir::setCurrent(m_startFolder);
        // Log settings are process-wide. Fixed values are put back, not saved ones, so the other
        // tests are expected to run with INFO and both columns on.
        Zor::LogModule::SetGlobalInfoSeverity(Zor::LOG_INFO);
        Zor::LogModule::EnableTime(true);
        Zor::LogModule::EnableType(true);
        Zor::LogModule::Stop(Zor::LogModule::SINK_DEBUGGER);
    }

    QString m_startFolder;
};

TEST_P(CommandLine, ReadsSwitchesThroughTheTable)
{
    const CommandLineCase& testCase = GetParam();
    QTemporaryDir folder;
    QStringList words;
    // The folder's path is known only at run time, so the table holds a placeholder. It is
    // replaced here and, in the same way, in the expected arguments, properties and log texts.
    for (const QString& word : testCase.words)
        words << (word == QLatin1String("@DIR") ? folder.path() : word);

    // Made before the application, so that lines logged during its construction are captured as
    // well.
    CaptureSink capture;
    Arguments arguments(words);
    TestConsoleApplication application(arguments.argc(), arguments.argv());
    EXPECT_EQ(application.assignArguments(), testCase.state);

    // The program name stays first, whatever switches are taken out after it.
    QStringList expectedArguments{QStringLiteral("app_tests")};
    for (const QString& word : testCase.arguments)
        expectedArguments << (word == QLatin1String("@DIR") ? folder.path() : word);
    EXPECT_EQ(application.arguments(), expectedArguments);
    for (const auto& [property, value] : testCase.properties)
    {
        QVariant expected = value;
        if (expected == QVariant(QStringLiteral("@DIR")))
            expected = folder.path();
        // property() returns an invalid QVariant for a name that was never set, which is what a
        // QVariant() entry in the table compares with.
        EXPECT_EQ(application.coreApplication()->property(property), expected) << property;
    }
    for (const QString& text : testCase.logged)
        EXPECT_TRUE(capture.has(QString(text).replace(QLatin1String("@DIR"), folder.path())))
            << text.toStdString() << "\nin:\n"
            << capture.texts.join('\n').toStdString();
    for (const QString& text : testCase.notLogged)
        EXPECT_FALSE(capture.has(text)) << text.toStdString();
}

// The name has to be one that exists in neither the current nor the program folder until a test
// creates it, since the tests below depend on where it is found.
const QString kProgramFolderDir = QStringLiteral("zor_app_test_only_in_program_folder");

// The cases fix these rules: a known switch leaves the arguments together with the words after it,
// while an unknown one stays with its words, so "-x a -service" leaves "-x a". A missing value and
// an empty one are different errors: "-p" alone logs "Invalid pid file", but "-p" with an empty
// word logs "No pid file defined" and still sets PID. The function at the end names each test
// after its case, such as Table/CommandLine.ReadsSwitchesThroughTheTable/NoSwitches.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLine,
    ::testing::Values(
        CommandLineCase{"NoSwitches", {"a", "b"}, Parameter::Continue, {"a", "b"}, {}, {}, {}},
        CommandLineCase{"DirectoryTakesTheFirstWordAndDropsTheRest",
                        {"-d", "@DIR", "extra"},
                        Parameter::Continue,
                        {},
                        {{"PWD", QStringLiteral("@DIR")}},
                        {"CWD is '@DIR'"},
                        {}},
        CommandLineCase{"LongNameWorksLikeShort",
                        {"--directory", "@DIR"},
                        Parameter::Continue,
                        {},
                        {{"PWD", QStringLiteral("@DIR")}},
                        {},
                        {}},
        CommandLineCase{"UnknownSwitchKeepsItsWordsForTheProgram",
                        {"first", "-x", "a", "b"},
                        Parameter::Unknown,
                        {"first", "-x", "a", "b"},
                        {},
                        {"Unknown parameter '-x'"},
                        {}},
        CommandLineCase{"ReadingGoesOnAfterAnUnknownSwitch",
                        {"-x", "a", "-service"},
                        Parameter::Continue,
                        {"-x", "a"},
                        {{"pService", true}},
                        {"Unknown parameter '-x'"},
                        {}},
        CommandLineCase{"ServiceHasNoLongName",
                        {"--service"},
                        Parameter::Unknown,
                        {"--service"},
                        {{"pService", QVariant()}},
                        {},
                        {}},
        CommandLineCase{
            "ServiceSetsItsProperty", {"-service"}, Parameter::Continue, {}, {{"pService", true}}, {}, {}},
        CommandLineCase{"HelpEndsTheReadingAtOnce",
                        {"-h", "-d", "@DIR"},
                        Parameter::Done,
                        {},
                        {{"pHelp", true}, {"PWD", QVariant()}},
                        {},
                        {"CWD is '@DIR'", "Help:"}},
        CommandLineCase{"EmptyPidFileName",
                        {"-p", ""},
                        Parameter::Error,
                        {},
                        {{"PID", QString()}},
                        {"No pid file defined"},
                        {}},
        CommandLineCase{"MissingPidFileName", {"-p"}, Parameter::Error, {}, {}, {"Invalid pid file"}, {}},
        CommandLineCase{"PidFileName",
                        {"-p", "run.pid"},
                        Parameter::Continue,
                        {},
                        {{"PID", QStringLiteral("run.pid")}},
                        {"pid file is 'run.pid'"},
                        {}},
        CommandLineCase{
            "EmptyIniFileName", {"--inifile", ""}, Parameter::Error, {}, {}, {"No ini file defined"}, {}},
        CommandLineCase{"MissingIniFileName", {"-i"}, Parameter::Error, {}, {}, {"Invalid ini file"}, {}},
        CommandLineCase{
            "MissingDirectory", {"-d"}, Parameter::Error, {}, {}, {"Invalid working directory"}, {}},
        CommandLineCase{"DirectoryThatDoesNotExist",
                        {"-d", "zor_app_test_nowhere"},
                        Parameter::Error,
                        {},
                        {},
                        {"/zor_app_test_nowhere' does not exist"},
                        {}},
        CommandLineCase{
            "VersionFlagIgnoresItsWords", {"-v", "word"}, Parameter::Done, {}, {{"pVersion", true}}, {}, {}}),
    [](const ::testing::TestParamInfo<CommandLineCase>& info) { return std::string(info.param.name); });

// What main refuses before anything runs: words beyond what their option takes, an option
// without its value, values that are wrong wherever the program runs.
TEST(CommandLineParameters, ErrorsFoundBeforeTheRun)
{
    // This check is stricter than the reading tested by the table: there "-v word" is accepted and
    // ends in Done, here "-v extra" is refused. The texts differ too: "-p" without a value gives
    // "Invalid pid file" there and "Option '-p' needs a value" here.
    QTemporaryDir folder;
    const struct
    {
        QStringList words; // "@DIR" is a folder that exists
        // Empty when the line is accepted. For surplus words it names the first one too many:
        // -install takes two, so of a, b and c it is c.
        const char* error;
    } cases[] = {
        {{"-install", "account", "password"}, ""},
        {{"-installInteractive"}, ""},
        {{"-install", "a", "b", "c"}, "Unexpected argument 'c'\nTry --help."},
        {{"-v", "extra"}, "Unexpected argument 'extra'\nTry --help."},
        {{"-status", "extra"}, "Unexpected argument 'extra'\nTry --help."},
        {{"-d", "@DIR", "extra"}, "Unexpected argument 'extra'\nTry --help."},
        {{"-kb", "word", "-service"}, "Unexpected argument 'word'\nTry --help."},
        {{"-kb", "-x"}, "Unknown option '-x'\nTry --help."},
        {{"-p"}, "Option '-p' needs a value\nTry --help."},
        {{"-kb", "-i"}, "Option '-i' needs a value\nTry --help."},
        {{"-p", ""}, "No pid file defined"},
        {{"-d", "/zor_app_test_nowhere"}, "Path '/zor_app_test_nowhere' does not exist"},
        {{"-d", "@DIR", "-p", "run.pid"}, ""},
        // Found where the run will be: left to its switch.
        {{"-d", "zor_app_test_nowhere"}, ""},
        // The help ends the reading before the folder counts; not before a word it does not take.
        {{"-h", "-d", "/zor_app_test_nowhere"}, ""},
        {{"-h", "-d"}, "Option '-d' needs a value\nTry --help."},
    };
    for (const auto& testCase : cases)
    {
        QStringList words;
        for (const QString& word : testCase.words)
            words << (word == QLatin1String("@DIR") ? folder.path() : word);
        // All cases share one check, so the words are added to a failure message to tell which
        // case failed.
        SCOPED_TRACE(words.join(QLatin1Char(' ')).toStdString());
        // The storage is declared before the application, so argv outlives it. Both are made anew
        // in each pass, since a second application cannot be created while the first exists.
        Arguments arguments(words);
        TestConsoleApplication application(arguments.argc(), arguments.argv());
        EXPECT_EQ(application.commandLineError(), QLatin1String(testCase.error));
    }
}

TEST(CommandLineParameters, RelativeFolderFallsBackToTheProgramFolder)
{
    const QString start = QDir::currentPath();
    Arguments arguments({QStringLiteral("-d"), kProgramFolderDir});
    TestConsoleApplication application(arguments.argc(), arguments.argv());
    const QString inProgramFolder = application.modulePath() + QLatin1Char('/') + kProgramFolderDir;
    ASSERT_TRUE(QDir().mkpath(inProgramFolder));
    QTemporaryDir elsewhere;
    // The current folder is now an empty one and the wanted folder exists only beside the program,
    // so -d can succeed only through the fallback.
    QDir::setCurrent(elsewhere.path());

    EXPECT_EQ(application.assignArguments(), Parameter::Continue);
    EXPECT_EQ(QDir::currentPath(), QDir(inProgramFolder).absolutePath());

    // The process now stands in the folder that the next line deletes, so it has to leave first.
    QDir::setCurrent(start);
    QDir(inProgramFolder).removeRecursively();
}

TEST(CommandLineParameters, RelativeFolderOfTheCurrentFolderWinsOverTheProgramFolder)
{
    const QString start = QDir::currentPath();
    QTemporaryDir current;
    // This time the folder is created below the current one, and the resulting path shows that it
    // was taken from there.
    ASSERT_TRUE(QDir(current.path()).mkdir(kProgramFolderDir));
    QDir::setCurrent(current.path());
    Arguments arguments({QStringLiteral("-d"), kProgramFolderDir});
    TestConsoleApplication application(arguments.argc(), arguments.argv());

    EXPECT_EQ(application.assignArguments(), Parameter::Continue);
    // Compared as text: currentPath() gives the path as the system reports it, so the temporary
    // folder's path must not run through a symbolic link.
    EXPECT_EQ(QDir::currentPath(), current.path() + QLatin1Char('/') + kProgramFolderDir);
    QDir::setCurrent(start);
}

TEST(CommandLineParameters, ANewParameterTakesANameFromAnOlderOne)
{
    Arguments arguments({QStringLiteral("-h")});
    TestConsoleApplication application(arguments.argc(), arguments.argv());
    const int before = application.parameters().size();

    // The texts are long name, short name, property, slot and, after the kind, description; an
    // empty one leaves that part out.
    application.registerParameter(QString(), QStringLiteral("h"), QStringLiteral("pOther"), QString(),
                                  Parameter::Flag, QString());
    // The help parameter keeps --help; -h is the new one's.
    ASSERT_EQ(application.parameters().size(), before + 1);
    EXPECT_EQ(application.parameters().first()->getLongName(), QStringLiteral("help"));
    EXPECT_TRUE(application.parameters().first()->getShortName().isEmpty());
    // Continue instead of Done shows that -h no longer reaches the help; the two properties
    // checked next confirm which parameter took the switch.
    EXPECT_EQ(application.assignArguments(), Parameter::Continue);
    EXPECT_EQ(application.coreApplication()->property("pOther"), QVariant(true));
    EXPECT_FALSE(application.coreApplication()->property("pHelp").isValid());

    // A parameter that loses its only name leaves the list.
    application.registerParameter(QString(), QStringLiteral("h"), QString(), QString(), Parameter::Flag,
                                  QString());
    // The pOther parameter had only the name h and is dropped while the new one is added, so the
    // size stays at before + 1.
    EXPECT_EQ(application.parameters().size(), before + 1);
}

TEST(CommandLineParameters, ASlotThatDoesNotExistIsAnError)
{
    Arguments arguments({QStringLiteral("-z")});
    TestConsoleApplication application(arguments.argc(), arguments.argv());
    // The slot is given by name, so registering it raises no error here; the mistake shows only
    // when the switch is read. No property is named, which leaves the slot as the switch's only
    // effect.
    application.registerParameter(QStringLiteral("zz"), QStringLiteral("z"), QString(),
                                  QStringLiteral("noSuchSlot"), Parameter::Flag, QString());
    EXPECT_EQ(application.assignArguments(), Parameter::Error);
}

TEST(ParameterObject, EqualityAndAssignmentLeaveTheDescriptionOut)
{
    Parameter a(QStringLiteral("long"), QStringLiteral("l"), QStringLiteral("p"), QStringLiteral("f"),
                Parameter::Value, QStringLiteral("first"));
    // Differs from the first object in the description alone, so equality here proves that the
    // description is not compared.
    Parameter b(QStringLiteral("long"), QStringLiteral("l"), QStringLiteral("p"), QStringLiteral("f"),
                Parameter::Value, QStringLiteral("second"));
    EXPECT_TRUE(a == b);
    Parameter c(QStringLiteral("other"), QString(), QString(), QString(), Parameter::Flag,
                QStringLiteral("third"));
    EXPECT_FALSE(a == c);
    c = a;
    EXPECT_TRUE(c == a);
    // The assignment made c equal to a, yet c keeps the description it was constructed with.
    EXPECT_EQ(c.getDescription(), QStringLiteral("third"));
}

TEST(HelpLayout, StandardParametersGiveTheGoldenHelp)
{
    Arguments arguments({});
    TestConsoleApplication application(arguments.argc(), arguments.argv());
    QFile golden(QStringLiteral(ZOR_TEST_DATA_DIR "/app/help.golden"));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    // Empty lines are skipped, so the file's final newline adds no entry. A change to the name or
    // description of a standard parameter has to be made in help.golden as well.
    const QStringList expected =
        QString::fromUtf8(golden.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(Zor::Vyr::HelpLayout::helpLines(application.parameters()), expected);
}

TEST(HelpLayout, LongNameColumnGetsALineOfItsOwn)
{
    QList<QSharedPointer<Parameter>> parameters;
    // The name column "-x, --averyveryverylongname" has 27 characters and does not fit into the 20
    // before the description, so the description starts on the next line. Its empty middle line
    // becomes a line of 20 blanks, not an empty one.
    parameters.append(QSharedPointer<Parameter>::create(QStringLiteral("averyveryverylongname"),
                                                        QStringLiteral("x"), QString(), QString(),
                                                        Parameter::Flag, QStringLiteral("one\n\nthree")));
    // Has no description and must therefore be absent from the expected lines.
    parameters.append(QSharedPointer<Parameter>::create(QStringLiteral("hidden"), QString(), QString(),
                                                        QString(), Parameter::Flag, QString()));
    const QString blank(20, QLatin1Char(' '));
    EXPECT_EQ(Zor::Vyr::HelpLayout::helpLines(parameters),
              (QStringList{QStringLiteral("Help:"), QStringLiteral("-x, --averyveryverylongname"),
                           blank + "one", blank, blank + "three"}));
}

TEST(HelpLayout, ALongDescriptionIsBrokenAtBlanksWithinEightyColumns)
{
    QList<QSharedPointer<Parameter>> parameters;
    // Twenty words with single blanks between them, 99 characters, too long for one line of help.
    const QString words = QStringLiteral("word ").repeated(20).trimmed();
    parameters.append(QSharedPointer<Parameter>::create(QStringLiteral("long"), QString(), QString(),
                                                        QString(), Parameter::Flag, words));
    const QStringList lines = Zor::Vyr::HelpLayout::helpLines(parameters);
    const QString blank(20, QLatin1Char(' '));
    // The first line holds the 20 characters of the name column and 12 words of 59 characters, 79
    // in all; a 13th word would make it 84. The other 8 words follow on the next line, indented to
    // the same column.
    EXPECT_EQ(lines, (QStringList{QStringLiteral("Help:"),
                                  QStringLiteral("--long              ") +
                                      QStringLiteral("word ").repeated(12).trimmed(),
                                  blank + QStringLiteral("word ").repeated(8).trimmed()}));
}

} // namespace
