// The service program as it runs: start-up in its data folder, one instance per data folder,
// reloads when the job configuration is edited in place or replaced, removal of a job's files,
// and closing on SIGTERM.

#include "FileProbes.h"
#include "ServiceTestSupport.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

#include <cerrno>
#include <sys/stat.h>

using ServiceTest::kFirstJob;
using ServiceTest::kSecondJob;
using ServiceTest::Service;
using ZorTest::modeOf;

namespace
{

// Runs the service program as a separate process on a test data folder and judges it from outside,
// by its output, its exit code and the files it leaves. A test prepares or edits files in the
// folder, starts the service and waits for an output line before it checks the effect, since the
// service does its work in its own time. Tests end a running service with stop() before they look
// at what must hold after closing. The helpers here supply the configuration, whole or without its
// second job, for edits in place, by renaming or in a file elsewhere.
QByteArray configuration()
{
    return ServiceTest::readDataFile(QStringLiteral("Config.xml"));
}

// The configuration without its second job.
QByteArray configurationWithoutSecondJob()
{
    QByteArray text = configuration();
    // Finds the job by its exact text, two tabs and JobName as the first attribute, so the test
    // data's Config.xml must keep this form.
    const qsizetype start = text.indexOf("\t\t<Job JobName=\"Second\"");
    // Searches from the job's start, so it finds this job's end tag and not the first job's; 6 is
    // the length of "</Job>".
    const qsizetype end = text.indexOf("</Job>", start) + 6;
    return text.remove(start, end - start);
}

class ServiceProgram : public ServiceTest::MachineWithJobs
{
protected:
    // The configuration without its second job in a file outside the data folder; empty when
    // it cannot be written.
    QString writeElsewhere() const
    {
        const QString path = m_machine.root() + QStringLiteral("/elsewhere.xml");
        QFile file(path);
        // The file is closed when the function returns, so its content is on disk before a caller
        // starts the service with it.
        if (!file.open(QIODevice::WriteOnly) || file.write(configurationWithoutSecondJob()) < 0)
            return QString();
        return path;
    }
};

TEST_F(ServiceProgram, StartsInItsDataFolderWithOneDatabasePerJobAndEndsOnSigterm)
{
    Service service(m_machine);
    startWithBothJobs(service);
    const QString config = m_machine.dataPath(QStringLiteral("Config.xml"));
    EXPECT_EQ(service.count(QStringLiteral("Ferrow started")), 1);
    EXPECT_EQ(service.count(QStringLiteral("Working directory:   ") + m_machine.dataFolder()), 1);
    EXPECT_EQ(
        service.count(QStringLiteral("Loading language file from ") + m_machine.dataPath("Languages.xml")),
        1);
    EXPECT_EQ(service.count(QStringLiteral("Loaded 3 languages from ")), 1) << service.outputText();
    EXPECT_EQ(service.count(QStringLiteral("Found configuration at ") + config), 1);
    // One per job in Config.xml.
    EXPECT_EQ(service.count(QStringLiteral("Adding search monitor with id ")), 2);
    // Logged by the main thread once both monitors are added; their threads may log first.
    EXPECT_TRUE(service.waitForLines(QStringLiteral("(%1, %2)").arg(kFirstJob, kSecondJob)))
        << "the registry's ids";
    EXPECT_EQ(service.count(QStringLiteral("(%1, %2)").arg(kFirstJob, kSecondJob)), 1);
    // The two jobs' monitors and the OAuth token monitor, which runs also without OAuth.
    EXPECT_TRUE(service.waitForLines(QStringLiteral("Start monitoring"), 3)) << service.outputText();
    // Each database is awaited because it may appear only after the monitors' start lines.
    for (const QString& job : {kFirstJob, kSecondJob})
        EXPECT_TRUE(
            ServiceTest::waitUntil([&] { return QFileInfo::exists(m_machine.dataPath(job + ".sqlite")); }))
            << job.toStdString();
    EXPECT_TRUE(QFileInfo::exists(m_machine.dataPath(QStringLiteral("Zor.Ferrow.pid"))));

    // The shared data folder and the service's files are the group's, never the world's.
    EXPECT_EQ(modeOf(m_machine.dataFolder()), mode_t(02770));
    // The settings' defaults are written from the main thread's queue, maybe after the monitors
    // have started.
    for (const char* name : {"Zor.Ferrow.ini", "Languages.xml"})
    {
        const QString path = m_machine.dataPath(QLatin1String(name));
        EXPECT_TRUE(ServiceTest::waitUntil([&] { return QFileInfo::exists(path); })) << name;
        // 0660 lets owner and group read and write and gives others nothing.
        EXPECT_EQ(modeOf(path), mode_t(0660)) << name;
    }

    stop(service);
    // Matches only the line that ends in "Closing", not the one that names the signal.
    EXPECT_EQ(service.countEndingWith(QStringLiteral("] Closing")), 1);
    // The pid file existed while the service ran, so a regular end has to remove it.
    EXPECT_FALSE(QFileInfo::exists(m_machine.dataPath(QStringLiteral("Zor.Ferrow.pid"))));
    for (const QString& job : {kFirstJob, kSecondJob})
        EXPECT_TRUE(QFileInfo::exists(m_machine.dataPath(job + ".sqlite")))
            << "closing keeps the jobs' state";
    const QString log = m_machine.dataPath(QStringLiteral("Zor.Ferrow.log"));
    QFile logFile(log);
    // Read after the process has ended, so no more lines can be added.
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    EXPECT_TRUE(logFile.readAll().contains("Ferrow started")) << "the log file lies in the data folder";
}

TEST_F(ServiceProgram, ALinkInPlaceOfASharedFileLeavesWhatItPointsToAsItWas)
{
    // A member of the group swapped the shared files for links to files the service (maybe root)
    // may change: it reads through them, but gives no rights to what they point to.
    const QString elsewhere = m_machine.root() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QStringList names = {QStringLiteral("Languages.xml"), QStringLiteral("Global.xml")};
    for (const QString& name : names)
    {
        const QString target = elsewhere + QLatin1Char('/') + name;
        // Languages.xml is copied from the data folder, Global.xml from the source tree.
        ASSERT_TRUE(QFile::copy(name == names.first()
                                    ? m_machine.dataPath(name)
                                    : QStringLiteral(ZOR_SOURCE_DIR "/Clients/Shared/data/") + name,
                                target));
        // Differs from the 0660 the service gives its own files, so a change of mode made through
        // the link would show.
        ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0644), 0);
        // The result is not checked, as there may be no such file; link() needs the name to be
        // free and is checked.
        QFile::remove(m_machine.dataPath(name));
        ASSERT_TRUE(QFile::link(target, m_machine.dataPath(name)));
    }
    // Taken from the targets before the start, to compare owner, group and mode once the service
    // has ended.
    struct stat before[2];
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(::stat(QFile::encodeName(elsewhere + QLatin1Char('/') + names[i]).constData(), &before[i]),
                  0);

    Service service(m_machine);
    startWithBothJobs(service);
    // The service is stopped first, so nothing it does can come after the comparison.
    stop(service);
    for (int i = 0; i < 2; ++i)
    {
        struct stat after;
        ASSERT_EQ(::stat(QFile::encodeName(elsewhere + QLatin1Char('/') + names[i]).constData(), &after), 0);
        EXPECT_EQ(after.st_uid, before[i].st_uid) << names[i].toStdString();
        EXPECT_EQ(after.st_gid, before[i].st_gid) << names[i].toStdString();
        EXPECT_EQ(after.st_mode, before[i].st_mode) << names[i].toStdString();
        // Said in words, not as "Error: 40 Too many levels of symbolic links".
        EXPECT_EQ(service.count(QStringLiteral("%1 is a symbolic link; files in the data folder are never "
                                               "reached through a link")
                                    .arg(names[i])),
                  1)
            << service.outputText();
        // Leaving a link alone is expected behaviour, so it must not also be logged as a failure
        // to set the file's security.
        EXPECT_EQ(
            service.count(
                QStringLiteral("Failed to set file security for file %1").arg(m_machine.dataPath(names[i]))),
            0)
            << service.outputText();
    }
}

TEST_F(ServiceProgram, ASecondInstanceIsRefusedAndAKilledFirstOneLeavesNoLock)
{
    Service first(m_machine);
    startWithBothJobs(first);

    // Works on the same data folder as the first, which is still running.
    Service second(m_machine);
    ASSERT_TRUE(second.start());
    EXPECT_TRUE(second.finish()) << second.outputText();
    // Being refused is not reported as an error: the second instance ends by itself with 0.
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(second.count(QStringLiteral("Can't start more than one instance of this service")), 1)
        << second.outputText();
    EXPECT_EQ(second.count(QStringLiteral("Ferrow started")), 0);

    // SIGKILL cannot be caught, so the first instance gets no chance to tidy up after itself.
    first.signal(SIGKILL);
    // Waits until the killed process is gone; otherwise the third could still meet its lock.
    first.finish();

    Service third(m_machine);
    // Must start although the first never released its lock itself, so the lock may not depend on
    // a regular end.
    startWithBothJobs(third);
    EXPECT_EQ(third.count(QStringLiteral("Can't start more than one instance")), 0);
    stop(third);
}

TEST_F(ServiceProgram, InPlaceEditsAndRenamesOfTheConfigurationReloadAndARemovedJobLosesExactlyItsFiles)
{
    // Files that start with the removed job's id but are not the service's stay.
    QDir(m_machine.dataFolder()).mkpath(kSecondJob + QStringLiteral("/staging"));
    ASSERT_TRUE(m_machine.writeInPlace(kSecondJob + QStringLiteral("/staging/part.wav"), "RIFF"));
    // Of these three only the -journal file belongs to the job's state and goes with it; the .csv
    // and the .sqlite.bak must survive.
    for (const QString& name :
         {kSecondJob + ".sqlite-journal", kSecondJob + ".csv", kSecondJob + ".sqlite.bak"})
        ASSERT_TRUE(m_machine.writeInPlace(name, "x"));

    Service service(m_machine);
    startWithBothJobs(service);
    const QString config = m_machine.dataPath(QStringLiteral("Config.xml"));
    const QString found = QStringLiteral("Found configuration at ") + config;

    // An editor that saves in place.
    QByteArray renamed = configuration();
    // Only the name changes. The job ids stay, so the monitors are updated and not replaced.
    renamed.replace("JobName=\"First\"", "JobName=\"First, renamed\"");
    ASSERT_TRUE(m_machine.writeInPlace(QStringLiteral("Config.xml"), renamed));
    // The first such line comes from the start-up, the second from the reload.
    ASSERT_TRUE(service.waitForLines(found, 2)) << service.outputText();
    // At least one, because a single save can be reported as several changes.
    EXPECT_GE(service.count(QStringLiteral("Detect file change at ") + config), 1);
    EXPECT_TRUE(service.waitForLines(QStringLiteral("Update monitoring"), 2)) << "both jobs stay";

    // A whole-file writer: a new file renamed over the old one, without the second job.
    const int reloads = service.count(found);
    // The rename puts a different file under the same name, unlike the edit in place above.
    ASSERT_TRUE(m_machine.writeByRename(QStringLiteral("Config.xml"), configurationWithoutSecondJob()));
    // The second job is gone from the new configuration, so its monitor is stopped and its files
    // are deleted.
    ASSERT_TRUE(service.waitForLines(QStringLiteral("Removing search monitor with id ") + kSecondJob))
        << service.outputText();
    EXPECT_GT(service.count(found), reloads);
    // The log line can come before the files are deleted, so the test waits for the database and
    // the folder to disappear.
    EXPECT_TRUE(ServiceTest::waitUntil(
        [&] { return !QFileInfo::exists(m_machine.dataPath(kSecondJob + ".sqlite")); }));
    EXPECT_TRUE(ServiceTest::waitUntil([&] { return !QFileInfo::exists(m_machine.dataPath(kSecondJob)); }));
    EXPECT_FALSE(QFileInfo::exists(m_machine.dataPath(kSecondJob + ".sqlite-journal")));
    EXPECT_TRUE(QFileInfo::exists(m_machine.dataPath(kSecondJob + ".csv")));
    EXPECT_TRUE(QFileInfo::exists(m_machine.dataPath(kSecondJob + ".sqlite.bak")));
    EXPECT_TRUE(QFileInfo::exists(m_machine.dataPath(kFirstJob + ".sqlite")));
    // The first job is in every version of the configuration, so none of the reloads may drop it.
    EXPECT_EQ(service.count(QStringLiteral("Removing search monitor with id ") + kFirstJob), 0);

    // The replacing file is watched again: a later in-place edit is seen too.
    const int afterRename = service.count(found);
    // Restores the original with both jobs. The second job is added once more, so its "Adding"
    // line, first seen at start-up, appears a second time.
    ASSERT_TRUE(m_machine.writeInPlace(QStringLiteral("Config.xml"), configuration()));
    ASSERT_TRUE(service.waitForLines(QStringLiteral("Adding search monitor with id ") + kSecondJob, 2))
        << service.outputText();
    EXPECT_GT(service.count(found), afterRename);
    stop(service);
}

TEST_F(ServiceProgram, AnUnreadableLanguageFileIsReadAgainWhenItChanges)
{
    // Broken before the start, so the service meets the error while it starts up.
    ASSERT_TRUE(m_machine.writeInPlace(QStringLiteral("Languages.xml"), "<Languages><broken"));
    Service service(m_machine);
    // Both jobs must start even though the language file cannot be read.
    startWithBothJobs(service);
    const QString path = m_machine.dataPath(QStringLiteral("Languages.xml"));
    EXPECT_EQ(service.count(QStringLiteral("Failed to read language file '%1'").arg(path)), 1);
    // No file may be reported as loaded while the XML is broken.
    EXPECT_EQ(service.count(QStringLiteral("Loaded ")), 0);

    // Nothing but this write prompts the second read: the service is neither restarted nor given a
    // new configuration, so it must watch a file it failed to read.
    ASSERT_TRUE(m_machine.writeInPlace(QStringLiteral("Languages.xml"),
                                       ServiceTest::readDataFile(QStringLiteral("Languages.xml"))));
    EXPECT_TRUE(service.waitForLines(QStringLiteral("Loaded 3 languages from ") + path))
        << service.outputText();
    stop(service);
}

TEST_F(ServiceProgram, AConfigurationFileNamedWithDashFIsUsedAndKeptInTheIniFile)
{
    // This file holds only the first job, so the number of monitors tells which configuration is
    // in use.
    const QString other = writeElsewhere();
    ASSERT_FALSE(other.isEmpty());

    Service service(m_machine);
    ASSERT_TRUE(service.start({QStringLiteral("-f"), other}));
    ASSERT_TRUE(service.waitForLines(QStringLiteral("Start monitoring"))) << service.outputText();
    EXPECT_EQ(
        service.count(QStringLiteral("Using parameter file ") + other + QStringLiteral(" from command line")),
        1);
    EXPECT_EQ(service.count(QStringLiteral("Found configuration at ") + other), 1);
    // Two would mean that the data folder's Config.xml was read.
    EXPECT_EQ(service.count(QStringLiteral("Adding search monitor with id ")), 1);
    stop(service);
    // Read after stop(), so the service has finished writing its settings. A later start can then
    // find the file's path without -f.
    EXPECT_EQ(QSettings(m_machine.dataPath(QStringLiteral("Zor.Ferrow.ini")), QSettings::IniFormat)
                  .value(QStringLiteral("ExportOptions/ConfigurationFile"))
                  .toString(),
              other);
}

TEST_F(ServiceProgram, HelpSaysWhatTheProgramIsAndWhereItWorks)
{
    Service service(m_machine);
    ASSERT_TRUE(service.start({QStringLiteral("--help")}));
    ASSERT_TRUE(service.finish()) << service.outputText();
    EXPECT_EQ(service.exitCode(), 0);
    const QString text = service.output();
    // The pattern is anchored, so the sentence has to start a line, and exactly one line may
    // match.
    EXPECT_TRUE(text.split(QLatin1Char('\n'))
                    .filter(QRegularExpression(QStringLiteral("^Zor\\.Ferrow: the export service")))
                    .size() == 1)
        << text.toStdString();
    // Compares the spacing as well, so a change to the width of the option column has to be made
    // here too.
    EXPECT_TRUE(text.contains(QStringLiteral("\n-f                  <FILE>\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("If this option is not given the data folder is used")))
        << text.toStdString();
    // The help names the folder this environment really leads to, not just a general default.
    EXPECT_TRUE(text.contains(QStringLiteral("Data folder: ") + m_machine.dataFolder()))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("ZOR_COMMON_APPDATA"))) << text.toStdString();
    // Log lines start with their date ("26-12-15 10:04:29,200   I [GLOBAL ...").
    EXPECT_FALSE(text.contains(
        QRegularExpression(QStringLiteral("^\\d\\d-\\d\\d-\\d\\d "), QRegularExpression::MultilineOption)))
        << "no log lines: " << text.toStdString();

    Service bogus(m_machine);
    ASSERT_TRUE(bogus.start({QStringLiteral("--bogus")}));
    ASSERT_TRUE(bogus.finish()) << bogus.outputText();
    EXPECT_EQ(bogus.exitCode(), 2) << "a usage error, as the configuration program's";
    EXPECT_TRUE(bogus.output().split(QLatin1Char('\n')).contains(QStringLiteral("Unknown option '--bogus'")))
        << bogus.outputText();
    // A wrong option must end the program before any monitor starts.
    EXPECT_EQ(bogus.count(QStringLiteral("Start monitoring")), 0);
}

TEST_F(ServiceProgram, DashFIsTakenBesideOtherSwitches)
{
    const QString other = writeElsewhere();
    ASSERT_FALSE(other.isEmpty());

    Service service(m_machine);
    // The switch before -f must not take "-f" or the file name as its own value.
    ASSERT_TRUE(service.start({QStringLiteral("-kb"), QStringLiteral("-f"), other}));
    ASSERT_TRUE(service.waitForLines(QStringLiteral("Start monitoring"))) << service.outputText();
    // The file given after -f was still the one read, although another switch came first.
    EXPECT_EQ(service.count(QStringLiteral("Found configuration at ") + other), 1);
    stop(service);
}

} // namespace
