/*
 * Tests how a program is installed, controlled and queried as a systemd service. The first tests
 * look at the unit text alone, the next ones install under a temporary root folder, and the later
 * ones replace systemctl with a script. That script and the tests talk through files in the
 * fixture's temporary folder: a test writes the states and the exit code to answer with, runs one
 * call, then checks its result, the captured log lines and the recorded command lines. Environment
 * variables point the code at these folders and programs, so they have to be set before the call
 * under test and are put back afterwards.
 */
#include "AppTestSupport.h"
#include "SystemdUnit.h"

#include <Zor/Vyr/Application.h>
#include <Zor/Vyr/ServiceClient.h>
#include <Zor/Vyr/ServiceControl.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>

namespace
{

using AppTest::Arguments;
using AppTest::CaptureSink;
using AppTest::TestConsoleApplication;
using Zor::Vyr::Application;
using Zor::Vyr::ServiceClient;
using Zor::Vyr::ServiceControl;
using Zor::Vyr::SystemdUnit;

// Gives an empty array when the file cannot be opened, so a missing file and an empty one look the
// same here. Tests that care about absence ask QFileInfo::exists instead.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sets an environment variable for the life of the object.
class ScopedEnv
{
public:
    // The old value is read in the initializer list, before the body overwrites it. Objects for
    // the same name can be nested, as long as they end in reverse order.
    ScopedEnv(const char* name, const QString& value)
        : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value.toUtf8());
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name has to outlive the object; the callers pass string
    // literals.
    const char* m_name;
    QByteArray m_old;
    // Tells a variable that was set to an empty value from one that was not set. The first is
    // written back empty, the second is removed again.
    bool m_had;
};

// An application registered under a service name, a capture of its lines and a machine
// configuration folder of its own.
class ServiceFixture : public ::testing::Test
{
protected:
    // The severity is a process-wide setting, so TearDown has to put it back for the tests that
    // follow. The conf folder is only named here, not created; a test that writes a file into it
    // makes the folder first.
    void SetUp() override
    {
        Zor::LogModule::SetGlobalInfoSeverity(Zor::LOG_TRACE);
        m_configDir = std::make_unique<ScopedEnv>("ZOR_CONFIG_DIR", m_temp.path() + QStringLiteral("/conf"));
    }
    // The application goes first, while its registration is still in place; then the registration
    // is blanked so that the next test does not inherit a service name. The environment variable
    // stays set until the members are destroyed.
    void TearDown() override
    {
        m_application.reset();
        Application::registerAppVersion(QString(), 0, 0, 0, QString(), QString(), QString());
        Zor::LogModule::SetGlobalInfoSeverity(Zor::LOG_INFO);
    }
    // Registers the name and the dependencies before it builds the application, so the constructor
    // already finds them. Dependencies are one string with semicolons between the names. Call it
    // once per test: a second call would build the new application while the old one still exists.
    void makeApplication(const QString& serviceName, const QString& dependencies = QString())
    {
        Application::registerAppVersion(QStringLiteral("Test"), 80, 5, 0, serviceName, serviceName,
                                        dependencies);
        m_application = std::make_unique<TestConsoleApplication>(m_arguments.argc(), m_arguments.argv());
    }
    QString path(const QString& name) const { return m_temp.path() + QLatin1Char('/') + name; }

    // Members are destroyed in reverse order, so the folder declared first outlives the
    // application and the environment variable that points into it.
    QTemporaryDir m_temp;
    CaptureSink m_capture;
    // Supplies argc and argv to the application and therefore stands before it, so that it is
    // destroyed later.
    Arguments m_arguments{{}};
    std::unique_ptr<ScopedEnv> m_configDir;
    std::unique_ptr<TestConsoleApplication> m_application;
};

// ---- the unit text ----

TEST(SystemdUnitText, UnitNamesHoldOnlyWhatSystemdAccepts)
{
    // A blank, a slash, a backslash and a dollar sign each turn into one dash, while colon,
    // underscore, dot and dash stay. So "a/b\c$d:e_f.g-h" becomes "a-b-c-d:e_f.g-h", and the
    // suffix ".service" is added.
    EXPECT_EQ(SystemdUnit::unitName(QStringLiteral("Zor Ferrow")), QStringLiteral("Zor-Ferrow.service"));
    EXPECT_EQ(SystemdUnit::unitName(QStringLiteral("a/b\\c$d:e_f.g-h")),
              QStringLiteral("a-b-c-d:e_f.g-h.service"));
}

// Starts from a unit that is accepted and spoils one field per case, so a refusal can only come
// from that field. A refusal means empty text together with a filled error.
TEST(SystemdUnitText, ValuesThatCannotBeWrittenSafelyAreRefused)
{
    SystemdUnit unit;
    unit.description = QStringLiteral("Zor");
    unit.program = QStringLiteral("/usr/bin/true");
    QString error;
    EXPECT_FALSE(unit.text(&error).isEmpty());

    struct Case
    {
        const char* name;
        std::function<void(SystemdUnit&)> change;
    };
    // A line break matters because a unit file is read line by line: the description
    // "a\nExecStartPre=/bin/sh" would add a second directive that runs a command, and
    // "zor\nUser=root" would change the account.
    const Case cases[] = {
        {"relative program", [](SystemdUnit& u) { u.program = QStringLiteral("bin/true"); }},
        {"line break in description",
         [](SystemdUnit& u) { u.description = QStringLiteral("a\nExecStartPre=/bin/sh"); }},
        {"line break in program", [](SystemdUnit& u) { u.program = QStringLiteral("/bin/true\nUser=root"); }},
        {"account with blank", [](SystemdUnit& u) { u.user = QStringLiteral("bad name"); }},
        {"account with backslash", [](SystemdUnit& u) { u.user = QStringLiteral("DOMAIN\\user"); }},
        {"group with line break", [](SystemdUnit& u) { u.group = QStringLiteral("zor\nUser=root"); }},
        {"state folder climbing up", [](SystemdUnit& u) { u.stateDirectory = QStringLiteral("zor/../etc"); }},
    };
    for (const Case& testCase : cases)
    {
        // Each case works on a fresh copy, so changes do not add up. The error is cleared as well,
        // since a message left from the case before would satisfy the check.
        SystemdUnit changed = unit;
        testCase.change(changed);
        error.clear();
        EXPECT_TRUE(changed.text(&error).isEmpty()) << testCase.name;
        EXPECT_FALSE(error.isEmpty()) << testCase.name;
    }
}

// systemd expands % in both values and $ on the command line, so a literal one is doubled. The
// blank in the path forces quotes around the program, and quotes inside it get a backslash:
// /opt/my zor/$bin%"x" becomes "/opt/my zor/$$bin%%\"x\"". The plain argument -service stays
// without quotes.
TEST(SystemdUnitText, SpecialCharactersOfTheCommandLineAreEscaped)
{
    SystemdUnit unit;
    unit.description = QStringLiteral("100% Zor");
    unit.program = QStringLiteral("/opt/my zor/$bin%\"x\"");
    unit.arguments = {QStringLiteral("-service")};
    const QString text = QString::fromUtf8(unit.text());
    EXPECT_TRUE(text.contains(QStringLiteral("Description=100%% Zor\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("ExecStart=\"/opt/my zor/$$bin%%\\\"x\\\"\" -service\n")))
        << text.toStdString();
}

// The user is set to "zor" on purpose. If values that were already filled in were searched again
// for names, the description would come out as "zor and ..." instead of keeping @ZOR_UNIT_USER@.
// The check that UMask follows User directly also shows that no Group line was written.
TEST(SystemdUnitText, ValuesThatLookLikeTemplateNamesStayAsTheyAre)
{
    SystemdUnit unit;
    unit.description = QStringLiteral("@ZOR_UNIT_USER@ and @ZOR_UNIT_NONE@");
    unit.program = QStringLiteral("/usr/bin/@ZOR_UNIT_GROUP@");
    unit.user = QStringLiteral("zor");
    QString error;
    const QString text = QString::fromUtf8(unit.text(&error));
    EXPECT_TRUE(text.contains(QStringLiteral("\nDescription=@ZOR_UNIT_USER@ and @ZOR_UNIT_NONE@\n")))
        << error.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nExecStart=/usr/bin/@ZOR_UNIT_GROUP@\n")));
    // Lines without a value are left out, not written empty.
    EXPECT_TRUE(text.contains(QStringLiteral("\nUser=zor\nUMask=0007\n"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Restart")));
    EXPECT_FALSE(text.contains(QStringLiteral("Requires=")));
}

// NOTIFY_SOCKET names a path where no socket exists, so sending fails with ENOENT. The report
// returns false, and the logged line carries the number of the state, 4 for SERVICE_RUNNING, and
// the errno value.
TEST_F(ServiceFixture, AStatusReportThatCannotBeSentIsLogged)
{
    const ScopedEnv socket("NOTIFY_SOCKET", path(QStringLiteral("no-such-socket")));
    EXPECT_FALSE(ServiceControl::SetStatus(ServiceControl::SERVICE_RUNNING, 0, 0));
    EXPECT_TRUE(m_capture.has(QStringLiteral("SetServiceStatus failed state = 4, error= %1").arg(ENOENT)))
        << m_capture.texts.join('\n').toStdString();
}

// ---- installation under an offline root ----

bool systemctlAvailable()
{
    // Searches PATH only; the ZOR_SYSTEMCTL variable plays no part in this answer.
    return !QStandardPaths::findExecutable(QStringLiteral("systemctl")).isEmpty();
}

// Follows one service through install, repeated install, status, uninstall and repeated uninstall.
// The steps build on each other, so the ones that later steps need are ASSERTs. ZOR_SYSTEMD_ROOT
// moves the unit folder below the temporary folder.
TEST_F(ServiceFixture, InstallWritesTheGoldenUnitEnablesItAndUninstallRemovesIt)
{
    // FAIL ends the test as failed rather than skipped, so a machine without the tool does not
    // pass unnoticed.
    if (!systemctlAvailable())
        FAIL() << "systemctl is not installed (scripts/bootstrap.sh installs it)";
    const ScopedEnv root("ZOR_SYSTEMD_ROOT", path(QStringLiteral("root")));
    makeApplication(QStringLiteral("Zor Ferrow"));
    const QString unitPath = path(QStringLiteral("root/etc/systemd/system/Zor-Ferrow.service"));
    // Enabling a unit for multi-user.target means placing a link to it in this folder, so the link
    // stands for "starts at boot".
    const QString wantsLink =
        path(QStringLiteral("root/etc/systemd/system/multi-user.target.wants/Zor-Ferrow.service"));

    ASSERT_TRUE(ServiceControl::installService(QString(), QString(), false));
    // The path of the test program differs from build to build, so the golden file holds a
    // placeholder that is replaced before the comparison.
    QByteArray golden = readAll(QStringLiteral(ZOR_TEST_DATA_DIR "/app/Zor-Ferrow.service.golden"));
    golden.replace("@PROGRAM@", m_application->moduleFileName().toUtf8());
    EXPECT_EQ(readAll(unitPath), golden);
    // Masks out all but the two write bits, so the test does not depend on the read permissions.
    EXPECT_EQ(QFileInfo(unitPath).permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther), 0);
    // isSymLink looks at the link itself. QFileInfo::exists would follow it, and its target need
    // not resolve from outside the offline root.
    EXPECT_TRUE(QFileInfo(wantsLink).isSymLink()) << "an automatic service is enabled";
    EXPECT_TRUE(m_capture.has(QStringLiteral("Setting service failure actions")));
    EXPECT_TRUE(m_capture.has(QStringLiteral("The service is installed.")));

    // The machine id that the installation wrote is kept by a second installation.
    const QSettings conf(path(QStringLiteral("conf/zor.conf")), QSettings::IniFormat);
    const QString machineId = conf.value(QStringLiteral("Common/machineId")).toString();
    EXPECT_FALSE(Zor::Uuid(machineId.toUtf8().constData()).isNull()) << machineId.toStdString();

    // The capture keeps collecting, so it is emptied before each step; otherwise a line from an
    // earlier step could satisfy a later check.
    m_capture.texts.clear();
    // Installing again counts as success and leaves both the unit text and the machine id as they
    // were.
    ASSERT_TRUE(ServiceControl::installService(QString(), QString(), false));
    EXPECT_TRUE(m_capture.has(QStringLiteral("The service was already installed.")));
    EXPECT_EQ(readAll(unitPath), golden);
    EXPECT_EQ(QSettings(path(QStringLiteral("conf/zor.conf")), QSettings::IniFormat)
                  .value(QStringLiteral("Common/machineId"))
                  .toString(),
              machineId);

    m_capture.texts.clear();
    // True means that the service was found and its state could be told, not that it runs.
    EXPECT_TRUE(ServiceControl::statusService());
    EXPECT_TRUE(m_capture.has(QStringLiteral("Status is 'stopped'")));

    m_capture.texts.clear();
    // The stop is reported even though the service never ran, and both the unit file and its link
    // have to go.
    ASSERT_TRUE(ServiceControl::uninstallService());
    EXPECT_TRUE(m_capture.has(QStringLiteral("The service is stopped.")));
    EXPECT_TRUE(m_capture.has(QStringLiteral("The service is deleted.")));
    EXPECT_FALSE(QFileInfo::exists(unitPath));
    EXPECT_FALSE(QFileInfo(wantsLink).isSymLink());

    m_capture.texts.clear();
    // Unlike a second installation, a second uninstallation is a failure, and the message names
    // the unit file rather than the service name.
    EXPECT_FALSE(ServiceControl::uninstallService());
    EXPECT_TRUE(m_capture.has(
        QStringLiteral("Could not find service. error = the unit Zor-Ferrow.service is not installed")));
}

// Covers the arguments that the golden installation leaves empty: an account, a password,
// dependencies and a true third argument. The password must show up neither in the unit nor in the
// log, which only says that it is not used.
TEST_F(ServiceFixture, AnOnDemandServiceWithAnAccountIsNotEnabledAndKeepsNoPassword)
{
    if (!systemctlAvailable())
        FAIL() << "systemctl is not installed (scripts/bootstrap.sh installs it)";
    const ScopedEnv root("ZOR_SYSTEMD_ROOT", path(QStringLiteral("root")));
    makeApplication(QStringLiteral("Zor Demo"), QStringLiteral("Zor Base;Other"));

    ASSERT_TRUE(
        ServiceControl::installService(QStringLiteral("zorsvc"), QStringLiteral("s3cr3t-pass"), true));
    const QByteArray unit = readAll(path(QStringLiteral("root/etc/systemd/system/Zor-Demo.service")));
    // The account runs in the data folder's group.
    EXPECT_TRUE(unit.contains("\nUser=zorsvc\nGroup=zor\n"));
    // "Zor Base;Other" is split at the semicolon, and each part is turned into a unit name like
    // the service's own. Both lines are needed: Requires pulls the other units in, but only After
    // makes systemd wait for them. The strings are joined into one, so the order of the lines is
    // checked too.
    EXPECT_TRUE(
        unit.contains("\nRequires=Zor-Base.service Other.service\nAfter=Zor-Base.service Other.service\n"
                      "After=network-online.target\n"));
    EXPECT_FALSE(unit.contains("Restart="));
    EXPECT_FALSE(unit.contains("s3cr3t-pass"));
    // With nothing enabled, not even the folder for the links is created.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("root/etc/systemd/system/multi-user.target.wants"))));
    EXPECT_FALSE(m_capture.texts.join('\n').contains(QLatin1String("s3cr3t-pass")));
    EXPECT_TRUE(m_capture.has(
        QStringLiteral("The password is not used: the service runs as the account without one.")));
    EXPECT_TRUE(m_capture.has(QStringLiteral(
        "Services cannot interact with a desktop here; the service is installed as a normal service.")));
}

TEST_F(ServiceFixture, InstallRefusesABadAccountAndAnInvalidMachineId)
{
    const ScopedEnv root("ZOR_SYSTEMD_ROOT", path(QStringLiteral("root")));
    makeApplication(QStringLiteral("Zor Demo"));

    EXPECT_FALSE(ServiceControl::installService(QStringLiteral("bad name"), QString(), false));
    EXPECT_TRUE(m_capture.has(
        QStringLiteral("Could not install service. error = 'bad name' is no valid account name")));
    // The account is checked before anything is written, so the refusal leaves no unit behind.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("root/etc/systemd/system/Zor-Demo.service"))));

    QDir().mkpath(path(QStringLiteral("conf")));
    QFile conf(path(QStringLiteral("conf/zor.conf")));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write("[Common]\nmachineId=not-an-id\n");
    // Closing writes the buffered bytes out; the installation that follows reads this file.
    conf.close();
    m_capture.texts.clear();
    EXPECT_FALSE(ServiceControl::installService(QString(), QString(), false));
    EXPECT_TRUE(m_capture.texts.join('\n').contains(QLatin1String("holds an invalid machine id")));
    // The comparison is byte for byte: a refused installation must neither replace the bad id nor
    // reformat the file.
    EXPECT_EQ(readAll(path(QStringLiteral("conf/zor.conf"))), QByteArray("[Common]\nmachineId=not-an-id\n"));
}

// Lets systemd's own checker judge the text of a unit that is filled in by hand here, with no call
// to installService.
TEST_F(ServiceFixture, TheWrittenUnitPassesSystemdAnalyzeVerify)
{
    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (analyze.isEmpty())
        FAIL() << "systemd-analyze is not installed (scripts/bootstrap.sh installs it)";
    // Gives the exit code, or -1 when the program does not start, crashes or runs longer than a
    // minute, so these cases cannot be taken for a pass. The channels are merged because the
    // checker's remarks may come on the error channel. After a timeout the output keeps its former
    // content.
    auto verify = [&](const QString& unitPath, QString* output)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(analyze, {QStringLiteral("verify"), unitPath});
        if (!process.waitForFinished(60000))
            return -1;
        *output = QString::fromUtf8(process.readAll());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    };
    // A plain unit that must pass tells whether verify can run here at all.
    QDir().mkpath(path(QStringLiteral("probe")));
    QFile probe(path(QStringLiteral("probe/zor-probe.service")));
    ASSERT_TRUE(probe.open(QIODevice::WriteOnly));
    probe.write("[Unit]\nDescription=probe\n\n[Service]\nExecStart=/bin/true\n");
    probe.close();
    QString output;
    // Any result but 0 for the probe, a timeout included, says something about the machine and not
    // about the unit, so the test is skipped.
    if (verify(probe.fileName(), &output) != 0)
        GTEST_SKIP() << "systemd-analyze verify cannot run here: " << output.toStdString();

    const ScopedEnv root("ZOR_SYSTEMD_ROOT", path(QStringLiteral("root")));
    makeApplication(QStringLiteral("Zor Ferrow"));
    SystemdUnit unit;
    unit.description = QStringLiteral("Zor Ferrow");
    // The checker wants a program that exists and can be run, so the test program's own path is
    // used.
    unit.program = m_application->moduleFileName();
    unit.arguments = {QStringLiteral("-service")};
    unit.user = QStringLiteral("zor");
    unit.group = QStringLiteral("zor");
    unit.restartOnFailure = true;
    unit.stateDirectory = QStringLiteral("zor/ferrow");
    unit.runtimeDirectory = QStringLiteral("zor/ferrow");
    QFile file(path(QStringLiteral("Zor-Ferrow.service")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(unit.text());
    file.close();
    EXPECT_EQ(verify(file.fileName(), &output), 0) << output.toStdString();
    // The output may hold remarks about other units on the machine, so only text that carries this
    // unit's file name counts.
    EXPECT_FALSE(output.contains(QLatin1String("Zor-Ferrow.service:")))
        << "no remark on the unit's own lines:\n"
        << output.toStdString();
}

// ---- start, stop, status against a fake systemctl ----

// A fake systemctl with a list of states that `show` answers one after the other.
class FakeSystemctl : public ServiceFixture
{
protected:
    // The base class comes first because it sets the log severity and the configuration folder.
    // FAKE_SYSTEMCTL_DIR names the folder in which the script finds states, control.rc,
    // control.err and notbooted and keeps calls.log. Both variables are set before the application
    // is built.
    void SetUp() override
    {
        ServiceFixture::SetUp();
        m_fakeDir = std::make_unique<ScopedEnv>("FAKE_SYSTEMCTL_DIR", m_temp.path());
        m_program = std::make_unique<ScopedEnv>("ZOR_SYSTEMCTL",
                                                QStringLiteral(ZOR_TEST_DATA_DIR "/app/fake-systemctl.sh"));
        // Polls often; the limit only ends a wait that never comes to an end.
        ServiceControl::setControlTiming(20, ZorTest::s_nWaitLimitMs);
        makeApplication(QStringLiteral("Zor AppTest"));
    }
    // The timing is shared by all tests in the process, so it goes back to a poll every 1000 ms
    // and a limit of 120000 ms, also after a test that set a shorter limit itself.
    void TearDown() override
    {
        ServiceControl::setControlTiming(1000, 120000);
        ServiceFixture::TearDown();
    }
    // Each line holds the load state, the active state and the sub state, in the order in which
    // `show` is asked for them. Opening the file for writing drops the former list. The file is
    // closed when the function returns, before the script reads it.
    void states(const QStringList& lines)
    {
        QFile file(path(QStringLiteral("states")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(lines.join('\n').toUtf8() + '\n');
    }
    // Sets what the script answers to commands such as start and stop: its exit code and its error
    // text. The files stay in force until the next call, so a test that goes on to a success has
    // to set 0 again.
    void control(int exitCode, const QByteArray& error)
    {
        QFile rc(path(QStringLiteral("control.rc")));
        ASSERT_TRUE(rc.open(QIODevice::WriteOnly));
        rc.write(QByteArray::number(exitCode));
        QFile err(path(QStringLiteral("control.err")));
        ASSERT_TRUE(err.open(QIODevice::WriteOnly));
        err.write(error);
    }
    // One entry per systemctl call, in order. The list is empty as long as there is no log, which
    // is why tests delete calls.log to start counting afresh.
    QStringList calls() const
    {
        return QString::fromUtf8(readAll(path(QStringLiteral("calls.log")))).split('\n', Qt::SkipEmptyParts);
    }

    std::unique_ptr<ScopedEnv> m_fakeDir;
    std::unique_ptr<ScopedEnv> m_program;
};

// One row of the status table: what systemctl answers, and what statusService must return and log
// for it.
struct StatusCase
{
    const char* name;
    QStringList states;
    bool notBooted;
    // The return value tells whether the service could be found and asked; the exit code tells its
    // state. A stopped service therefore has true together with 3.
    bool result;
    int exitCode;
    QStringList logged;
};

TEST_F(FakeSystemctl, StatusNamesTheServiceManagersStatesInPlainWordsAndAnExitCode)
{
    // The exit code is 0 for running and reloading, 3 for every known state in which the service
    // is not fully up, and 4 when the state cannot be told. A state with no name of its own is
    // quoted, as in 'unknown (maintenance)'.
    const StatusCase cases[] = {
        {"running",
         {"loaded active running"},
         false,
         true,
         0,
         {"Status is 'running'", "Service manager state: active/running"}},
        {"reloading", {"loaded reloading reload"}, false, true, 0, {"Status is 'running (reloading)'"}},
        {"starting", {"loaded activating start"}, false, true, 3, {"Status is 'starting'"}},
        {"stopping", {"loaded deactivating stop-sigterm"}, false, true, 3, {"Status is 'stopping'"}},
        {"stopped", {"loaded inactive dead"}, false, true, 3, {"Status is 'stopped'"}},
        {"failed",
         {"loaded failed failed"},
         false,
         true,
         3,
         {"Status is 'stopped after a failure'", "Service manager state: failed/failed"}},
        {"odd state", {"loaded maintenance x"}, false, true, 4, {"Status is 'unknown (maintenance)'"}},
        {"not installed",
         {"not-found inactive dead"},
         false,
         false,
         4,
         {"Could not find service. error = the unit Zor-AppTest.service is not installed"}},
        {"not booted",
         {"loaded active running"},
         true,
         false,
         4,
         {"Could not contact service control manager."}},
    };
    for (const StatusCase& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        states(testCase.states);
        // The mere existence of this file makes the script act as if systemd were not running. It
        // is removed at the end of each round, so that it does not reach the next case.
        if (testCase.notBooted)
            QFile(path(QStringLiteral("notbooted"))).open(QIODevice::WriteOnly);
        m_capture.texts.clear();
        // No case expects -1, so an exit code that was never written shows up as a failure.
        int exitCode = -1;
        EXPECT_EQ(ServiceControl::statusService(&exitCode), testCase.result);
        EXPECT_EQ(exitCode, testCase.exitCode);
        for (const QString& text : testCase.logged)
            EXPECT_TRUE(m_capture.has(text)) << text.toStdString() << "\nin:\n"
                                             << m_capture.texts.join('\n').toStdString();
        // The names of the state constants must not leak into text meant for a user.
        EXPECT_FALSE(m_capture.texts.join('\n').contains(QLatin1String("SERVICE_")));
        QFile::remove(path(QStringLiteral("notbooted")));
    }
    EXPECT_TRUE(
        calls().contains(QStringLiteral("show -p LoadState,ActiveState,SubState Zor-AppTest.service")));
}

// The four `show` calls are one before the start and three polls after it: activating, activating,
// active. A wait that took "activating" for an end would stop after two.
TEST_F(FakeSystemctl, StartWaitsWhileTheServiceIsActivating)
{
    states({"loaded inactive dead", "loaded activating start", "loaded activating start",
            "loaded active running"});
    EXPECT_TRUE(ServiceControl::startService());
    EXPECT_TRUE(m_capture.has(QStringLiteral("The service is started.")));
    EXPECT_TRUE(calls().contains(QStringLiteral("start Zor-AppTest.service")));
    EXPECT_EQ(calls().count(QStringLiteral("show -p LoadState,ActiveState,SubState Zor-AppTest.service")), 4);
}

// The reported error is systemctl's own text without its line end, followed by the exit code.
TEST_F(FakeSystemctl, AStartThatFailsReportsWhatSystemctlSaid)
{
    states({"loaded inactive dead", "loaded failed failed"});
    control(1, "Job for Zor-AppTest.service failed because the control process exited with error code.\n");
    EXPECT_FALSE(ServiceControl::startService());
    EXPECT_TRUE(m_capture.has(
        QStringLiteral("The service could not be started. error = Job for Zor-AppTest.service "
                       "failed because the control process exited with error code. (exit code 1)")))
        << m_capture.texts.join('\n').toStdString();
}

// The list ends with "activating", and the service has to stay in that state for the whole wait.
// The limit is cut to 500 ms here; the elapsed time must stay below the fixture's larger limit,
// which shows that the shorter one ended the wait.
TEST_F(FakeSystemctl, AServiceThatStaysPendingMeetsTheTimeLimit)
{
    states({"loaded inactive dead", "loaded activating start"});
    ServiceControl::setControlTiming(20, 500);
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(ServiceControl::startService());
    EXPECT_LT(timer.elapsed(), ZorTest::s_nWaitLimitMs);
    EXPECT_TRUE(m_capture.texts.join('\n').contains(
        QLatin1String("The service could not be started. error = still activating/start after 500 ms")))
        << m_capture.texts.join('\n').toStdString();
}

TEST_F(FakeSystemctl, StopWaitsWhileTheServiceIsDeactivating)
{
    states({"loaded active running", "loaded deactivating stop-sigterm", "loaded inactive dead"});
    EXPECT_TRUE(ServiceControl::stopService());
    EXPECT_TRUE(m_capture.has(QStringLiteral("The service is stopped.")));
    EXPECT_TRUE(calls().contains(QStringLiteral("stop Zor-AppTest.service")));
}

// In the first half the stop fails and the service is still active, so both the stop and the
// deletion are reported as failed for the same reason. No "disable" in the calls shows that the
// unit was left in place.
TEST_F(FakeSystemctl, UninstallStopsFirstAndKeepsAServiceThatDoesNotStop)
{
    states({"loaded active running", "loaded active running"});
    control(1, "Failed to stop Zor-AppTest.service: Access denied\n");
    EXPECT_FALSE(ServiceControl::uninstallService());
    EXPECT_TRUE(m_capture.has(QStringLiteral("The service could not be stopped. error = Failed to stop "
                                             "Zor-AppTest.service: Access denied (exit code 1)")));
    EXPECT_TRUE(m_capture.has(QStringLiteral("The service could not be deleted. error = Failed to stop "
                                             "Zor-AppTest.service: Access denied (exit code 1)")));
    EXPECT_FALSE(calls().contains(QStringLiteral("disable Zor-AppTest.service")));

    // The log still holds the calls of the first half, and the check below compares the whole
    // list. The expected order is: ask the state, stop, ask again, disable, reload. One poll is
    // enough, since the second state is already inactive.
    QFile::remove(path(QStringLiteral("calls.log")));
    states({"loaded active running", "loaded inactive dead"});
    control(0, QByteArray());
    m_capture.texts.clear();
    EXPECT_TRUE(ServiceControl::uninstallService());
    EXPECT_TRUE(m_capture.has(QStringLiteral("The service is stopped.")));
    EXPECT_TRUE(m_capture.has(QStringLiteral("The service is deleted.")));
    EXPECT_EQ(calls(), (QStringList{"show -p LoadState,ActiveState,SubState Zor-AppTest.service",
                                    "stop Zor-AppTest.service",
                                    "show -p LoadState,ActiveState,SubState Zor-AppTest.service",
                                    "disable Zor-AppTest.service", "daemon-reload"}));
}

// ---- another program's service, by its service name ----

using FakeSystemctlClient = FakeSystemctl;

// The client is given a service name that differs from the registered application's, and the unit
// it asks about must follow the given name. The alias of the fixture puts these tests into a suite
// of their own with the same set-up.
TEST_F(FakeSystemctlClient, StatusMapsTheActiveStateAndTellsAMissingUnitApart)
{
    struct Case
    {
        const char* state;
        bool notBooted;
        ServiceClient::Status::Query query;
        uint32_t expected;
    };
    using Query = ServiceClient::Status::Query;
    // A failed service counts as stopped here. In the last row the script has an active state to
    // offer, but without a running systemd the answer must be Unreachable and not that state.
    const Case cases[] = {
        {"loaded active running", false, Query::Ok, ServiceControl::SERVICE_RUNNING},
        {"loaded activating start", false, Query::Ok, ServiceControl::SERVICE_START_PENDING},
        {"loaded deactivating stop-sigterm", false, Query::Ok, ServiceControl::SERVICE_STOP_PENDING},
        {"loaded inactive dead", false, Query::Ok, ServiceControl::SERVICE_STOPPED},
        {"loaded failed failed", false, Query::Ok, ServiceControl::SERVICE_STOPPED},
        {"loaded maintenance x", false, Query::Ok, ServiceControl::SERVICE_UNKNOWN},
        {"not-found inactive dead", false, Query::NotInstalled, ServiceControl::SERVICE_UNKNOWN},
        {"loaded active running", true, Query::Unreachable, ServiceControl::SERVICE_UNKNOWN},
    };
    const ServiceClient client(QStringLiteral("Zor Ferrow"));
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.state);
        states({testCase.state});
        if (testCase.notBooted)
            QFile(path(QStringLiteral("notbooted"))).open(QIODevice::WriteOnly);
        const ServiceClient::Status status = client.status();
        EXPECT_EQ(status.query, testCase.query);
        EXPECT_EQ(status.state, testCase.expected);
        // The error is empty exactly when the query is Ok, so a caller can rely on a text for each
        // other outcome.
        EXPECT_EQ(status.error.isEmpty(), testCase.query == Query::Ok) << status.error.toStdString();
        QFile::remove(path(QStringLiteral("notbooted")));
    }
    states({"not-found inactive dead"});
    EXPECT_EQ(client.status().error, QStringLiteral("Unit Zor-Ferrow.service could not be found."));
    EXPECT_TRUE(
        calls().contains(QStringLiteral("show -p LoadState,ActiveState,SubState Zor-Ferrow.service")));
}

// Unlike startService and stopService, the client hands the request over with --no-block and does
// not poll. Two wordings count as a denial, "Access denied" and "Interactive authentication
// required"; a unit that is not found is a failure but no denial.
TEST_F(FakeSystemctlClient, StartAndStopAskOnceWithoutWaitingAndTellADenialApart)
{
    struct Case
    {
        const char* name;
        int exitCode;
        QByteArray error;
        bool ok;
        bool denied;
    };
    const Case cases[] = {
        {"accepted", 0, QByteArray(), true, false},
        {"access denied", 4, "Failed to start Zor-Ferrow.service: Access denied\n", false, true},
        {"no agent", 4, "Failed to start Zor-Ferrow.service: Interactive authentication required.\n", false,
         true},
        {"other failure", 5, "Failed to start Zor-Ferrow.service: Unit Zor-Ferrow.service not found.\n",
         false, false},
    };
    const ServiceClient client(QStringLiteral("Zor Ferrow"));
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        control(testCase.exitCode, testCase.error);
        for (ServiceClient::Action action : {ServiceClient::Action::Start, ServiceClient::Action::Stop})
        {
            // Emptied before each action, so the comparison below proves that there was exactly
            // one call, with no `show` before or after it.
            QFile::remove(path(QStringLiteral("calls.log")));
            const ServiceClient::ControlResult result = client.control(action);
            EXPECT_EQ(result.ok, testCase.ok);
            EXPECT_EQ(result.accessDenied, testCase.denied);
            if (!testCase.ok)
            {
                // Checks for containment, so the client may add to systemctl's text but not lose
                // it.
                EXPECT_TRUE(result.error.contains(QString::fromUtf8(testCase.error).trimmed()))
                    << result.error.toStdString();
            }
            EXPECT_EQ(calls(), QStringList{(action == ServiceClient::Action::Start ? QStringLiteral("start")
                                                                                   : QStringLiteral("stop")) +
                                           QStringLiteral(" --no-block Zor-Ferrow.service")});
        }
    }
    EXPECT_EQ(ServiceClient::systemctlProgram(), QStringLiteral(ZOR_TEST_DATA_DIR "/app/fake-systemctl.sh"));
}

TEST_F(FakeSystemctlClient, ASystemctlThatHangsMeetsTheLimit)
{
    // A program that never answers stands in for a stuck service manager.
    const QString hanging = path(QStringLiteral("hanging-systemctl"));
    QFile script(hanging);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // With exec the sleep takes the place of the shell, so ending the process ends the sleep too
    // and leaves no child behind.
    script.write("#!/bin/sh\nexec sleep 600\n");
    // The file has to be closed before it is run: this writes the buffered text out, and Linux
    // refuses to execute a file that is open for writing.
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Hides the fixture's value for this test only; it ends before the fixture does, so the
    // variables are restored in the right order.
    ScopedEnv program("ZOR_SYSTEMCTL", hanging);
    // The second argument limits each systemctl call to 300 ms, so the two calls below take about
    // 600 ms instead of the script's 600 seconds.
    const ServiceClient client(QStringLiteral("Zor Ferrow"), 300);
    QElapsedTimer timer;
    timer.start();
    // A timeout is reported as Failed, and for the control call as neither success nor denial.
    EXPECT_EQ(client.status().query, ServiceClient::Status::Query::Failed);
    const ServiceClient::ControlResult result = client.control(ServiceClient::Action::Start);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.accessDenied);
    EXPECT_EQ(result.error, QStringLiteral("systemctl did not finish in time"));
    EXPECT_LT(timer.elapsed(), ZorTest::s_nWaitLimitMs);
}

} // namespace
