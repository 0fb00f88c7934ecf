// Opening a configuration of 1,000 jobs in the configuration program: the main window reads the
// file and makes one job tab per job (offscreen). The reference is the service's own reader,
// config-dump, on the same file (a child process per run). `openjobs --rss` prints the window's
// peak RSS with every tab made.
#include "config/ConfigurationFile.h"
#include "window/FerrowConfigGUI.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTabWidget>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace
{
using namespace Zor::Vyr;
using ConfigurationFile::setValueText;

// Used both for writing the configuration and for checking the number of tabs, so the two cannot
// drift apart.
constexpr int JobCount = 1000;

// A fixed path under the temporary folder; prepare() clears it, so each run replaces the files of
// the one before.
QString scratch()
{
    return QDir::temp().filePath(QStringLiteral("zor-bench-openjobs"));
}

// Its parent is the folder main() puts into ZOR_COMMON_APPDATA; the two paths have to stay in
// step.
QString dataFolder()
{
    return scratch() + QStringLiteral("/appdata/ferrow");
}

QString configFile()
{
    return dataFolder() + QStringLiteral("/Config.xml");
}

// A job as the program saves one: every export option, two criteria, metadata and file-name parts.
Zor::Section job(int n)
{
    Zor::Section section("Job");
    setValueText(section, "JobName", QStringLiteral("Job %1").arg(n));
    // The number is padded with zeros to twelve digits, so job 7 ends in 000000000007 and every
    // job has its own id.
    setValueText(section, "JobID",
                 QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
    // Odd numbers are active, even ones are not: 500 of each.
    setValueText(section, "Status", n % 2 ? QStringLiteral("Activate") : QStringLiteral("Deactivate"));
    setValueText(section, "JobColor", QStringLiteral("#000000"));
    setValueText(section, "DriveType", QStringLiteral("Local"));
    Zor::Section options("ExportOptions");
    const std::pair<const char*, const char*> values[] = {{"CsvDelimiter", "Semikolon"},
                                                          {"ScheduleOccur", "Daily"},
                                                          {"Compression", "PCM16"},
                                                          {"WithAudio", "false"},
                                                          {"ExportItem", "WaveAndMetadata"},
                                                          {"MetadataFormat", "Flat"},
                                                          {"ExportFormat", "Wave"},
                                                          {"CsvFileName", "/srv/export/default.csv"},
                                                          {"ForceMono", "false"},
                                                          {"ResetLastExport", "true"},
                                                          {"ExportPath", "/srv/export"},
                                                          {"SubDirectory", "YMD"},
                                                          {"ExportSMS", "false"},
                                                          {"ExportChat", "false"},
                                                          {"ExportTranscriptions", "false"},
                                                          {"ScheduleStart", "1700000000000"},
                                                          {"ResetMode", "Resetted"}};
    for (const auto& [key, value] : values)
        setValueText(options, key, QLatin1String(value));
    section.add(options);
    Zor::Section items("SearchItems");
    // Each row holds the field, the operator index and the values; the operator's name is written
    // empty.
    const char* const criteria[][3] = {{"Participants", "7", "alice,bob,carol"}, {"StartTime", "16", "3"}};
    for (const auto& criterion : criteria)
    {
        Zor::Section item("SearchItem");
        setValueText(item, "Field", QLatin1String(criterion[0]));
        setValueText(item, "OperatorIndex", QLatin1String(criterion[1]));
        setValueText(item, "OperatorName", QString());
        setValueText(item, "Values", QLatin1String(criterion[2]));
        items.add(item);
    }
    section.add(items);
    Zor::Section metadata("Metadata");
    setValueText(metadata, "Values",
                 QStringLiteral("ConversationID,ParticipantViewID,ConversationDirection,ConversationType,"
                                "Participants,StartTime,EndTime,Duration,Comment,CustomerID"));
    section.add(metadata);
    Zor::Section filename("Filename");
    setValueText(filename, "Values", QStringLiteral("ConversationID,StartTime,Participants"));
    section.add(filename);
    return section;
}

// Has to run before any window is opened, as it lays out the folders and files the environment
// variables in main() point to.
void prepare()
{
    // Leftovers have to go first: QFile::copy does not overwrite, so old copies of the data files
    // would otherwise stay.
    QDir(scratch()).removeRecursively();
    QDir().mkpath(dataFolder());
    QDir().mkpath(scratch() + QStringLiteral("/home"));
    for (const char* name : {"Global.xml", "Languages.xml"})
        QFile::copy(QStringLiteral(ZOR_SOURCE_DIR "/Clients/Shared/data/") + QLatin1String(name),
                    dataFolder() + QLatin1Char('/') + QLatin1String(name));
    Zor::Section exportOptions("ExportOptions");
    setValueText(exportOptions, "LanguageCode", QStringLiteral("en_US"));
    Zor::Section connection("Connection");
    setValueText(connection, "Server", QStringLiteral("rec.example"));
    Zor::Section jobs("Jobs");
    for (int n = 0; n < JobCount; ++n)
        jobs.add(job(n));
    // The file is closed, and with that flushed, when it goes out of scope at the end of this
    // function, before anything reads it.
    QFile file(configFile());
    if (file.open(QIODevice::WriteOnly))
        file.write(ConfigurationFile::treeText(
            ConfigurationFile::buildConfiguration(exportOptions, connection, jobs)));
}

std::unique_ptr<FerrowConfigGUI> openWindow()
{
    // The start-up login waits for a user after the jobs are read; the opening is what is
    // measured, so the login is declined as soon as it shows.
    QTimer declineLogin;
    declineLogin.setInterval(5);
    // Connected before the window is constructed, because the login may already run its own event
    // loop inside the constructor. Timer events are delivered in that loop too, so the dialog is
    // found although openWindow itself is still waiting.
    QObject::connect(&declineLogin, &QTimer::timeout, [&declineLogin] {
        for (QWidget* widget : QApplication::topLevelWidgets())
        {
            // A dialog that exists but is not shown yet is passed over and looked at again 5 ms
            // later.
            if (widget->objectName() == QLatin1String("LoginDialog") && widget->isVisible())
            {
                // Stopped before the reject, so no further tick can reach a dialog that is already
                // closing.
                declineLogin.stop();
                static_cast<QDialog*>(widget)->reject();
            }
        }
    });
    declineLogin.start();
    auto window = std::make_unique<FerrowConfigGUI>();
    window->show();
    // Handles what show() has queued, so that work counts as part of the opening.
    QApplication::processEvents();
    return window;
}

// Gives 0 when there is no tab widget of that name, which the benchmark reports like any other
// wrong count.
int tabCount(FerrowConfigGUI& window)
{
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("JobTabs"));
    return tabs ? tabs->count() : 0;
}

void oursOpenJobs(benchmark::State& state)
{
    for (auto _ : state)
    {
        auto window = openWindow();
        if (tabCount(*window) != JobCount)
            state.SkipWithError("not every job has its tab");
        // Tearing down a window with a thousand tabs is not part of opening it. The reset is
        // explicit because the destructor would otherwise run at the end of the loop body, inside
        // the measured time.
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
}

void refOpenJobs(benchmark::State& state)
{
    for (auto _ : state)
    {
        QProcess dump;
        dump.start(QStringLiteral(ZOR_CONFIG_DUMP_PROGRAM), {configFile()});
        // Waits up to two minutes instead of QProcess's default of 30 seconds. While waiting, Qt
        // takes in the child's output, so the child does not block on a full pipe.
        if (!dump.waitForFinished(120000) || dump.exitCode() != 0)
            state.SkipWithError("config-dump failed");
        // The output is dropped, but reading it belongs to the measured time, as does starting the
        // process.
        dump.readAllStandardOutput();
    }
}

double peakRssMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB, so 204800 becomes 200.0 MiB. It is the peak over the whole
    // life of the process, not the current use.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Real time for both: the reference works in a child process.
BENCHMARK(oursOpenJobs)->Name("ours/openjobs")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(refOpenJobs)->Name("ref/openjobs")->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
    // Set before QApplication exists, since Qt picks its platform plugin during construction. The
    // other two keep the program's data and home folder inside the scratch folder.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("ZOR_COMMON_APPDATA", QFile::encodeName(scratch() + QStringLiteral("/appdata")));
    qputenv("HOME", QFile::encodeName(scratch() + QStringLiteral("/home")));
    prepare();
    QApplication app(argc, argv);
    // Handled before the benchmark library starts and left with a return, so no benchmark run adds
    // to the peak that is printed.
    if (argc > 1 && std::strcmp(argv[1], "--rss") == 0)
    {
        QElapsedTimer clock;
        clock.start();
        auto window = openWindow();
        std::printf("peak RSS openjobs %.1f MiB with %d job tabs (opened in %.1f s)\n", peakRssMiB(),
                    tabCount(*window), static_cast<double>(clock.elapsed()) / 1000.0);
        return 0;
    }
    // QApplication has already removed the arguments it knows; the library gets the rest.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
