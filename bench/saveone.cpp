// Saving one job into a configuration of 1,000 jobs, as the configuration program's "save all
// jobs" does once per job: lock, read, decipher, merge, write both files whole. The reference is
// xmllint --format reading and writing the same Config.xml (a child process per run).
#include "config/ConfigurationFile.h"
#include "config/ConfigurationStore.h"

#include <Zor/Vyr/SideFileCipher.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace
{
using namespace Zor::Vyr;

constexpr int JobCount = 1000;

// Pads n to the 12 digits of the last group: 42 gives a final group of 000000000042, so different
// jobs get different IDs.
QString jobId(int n)
{
    return QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

// The same n gives the same job each time, so the benchmark can save again exactly what folder()
// stored.
Zor::Section job(int n)
{
    Zor::Section section("Job");
    ConfigurationFile::setValueText(section, "JobID", jobId(n));
    ConfigurationFile::setValueText(section, "JobName", QStringLiteral("job %1").arg(n));
    ConfigurationFile::setValueText(section, "DriveType", QStringLiteral("Share"));
    ConfigurationFile::setValueText(section, "SaveJob", QStringLiteral("true"));
    Zor::Section options("ExportOptions");
    for (const char* key : {"ExportPath", "ExportItem", "MetadataFormat", "ScheduleOccur", "SubDirectory"})
        ConfigurationFile::setValueText(options, key, QStringLiteral("value %1").arg(n));
    section.add(options);
    Zor::Section connection("Connection");
    ConfigurationFile::setValueText(connection, "ShareServer", QStringLiteral("server"));
    // Contains n, so no two jobs have the same password text.
    ConfigurationFile::setValueText(connection, "SharePassword", QStringLiteral("password %1").arg(n));
    section.add(connection);
    return section;
}

// The folder with a configuration of 1,000 share jobs and their secrets.
const QString& folder()
{
    // Static, so the folder outlives both benchmarks and is removed when the process ends.
    static QTemporaryDir dir;
    static bool made = false;
    if (!made)
    {
        // Set before the work, so the configuration is built at most once, even though the library
        // may call the benchmark functions several times.
        made = true;
        QString error;
        // Has to come before the first save, because the jobs carry passwords.
        SideFileKey::use(QString(), &error);
        const auto paths = ConfigurationFile::pathsFor(dir.filePath(QStringLiteral("Config.xml")));
        // Goes through the same save as the measured one, a job at a time, so the last call meets
        // 999 earlier jobs.
        for (int n = 0; n < JobCount; ++n)
        {
            ConfigurationStore::SaveRequest request;
            request.exportOptions = {{QStringLiteral("Loglevel"), QStringLiteral("Info")}};
            request.connection = {{QStringLiteral("Server"), QStringLiteral("host")}};
            request.job = job(n);
            ConfigurationStore::Failure failure;
            ConfigurationStore::save(*paths, request, &failure);
        }
    }
    static const QString path = dir.path();
    return path;
}

void oursSaveOne(benchmark::State& state)
{
    // Calling folder() here keeps the building of the 1,000 jobs out of the timed loop.
    const auto paths = ConfigurationFile::pathsFor(folder() + QStringLiteral("/Config.xml"));
    ConfigurationStore::SaveRequest request;
    request.exportOptions = {{QStringLiteral("Loglevel"), QStringLiteral("Info")}};
    request.connection = {{QStringLiteral("Server"), QStringLiteral("host")}};
    int n = 0;
    for (auto _ : state)
    {
        // Runs through 0 to 999 and starts over, so the IDs are ones already saved and not new.
        // Building the job is part of the time.
        request.job = job(n++ % JobCount);
        ConfigurationStore::Failure failure;
        if (!ConfigurationStore::save(*paths, request, &failure))
            state.SkipWithError("save failed");
    }
}

void refSaveOne(benchmark::State& state)
{
    // Also builds the configuration when this benchmark is run alone.
    const QString config = folder() + QStringLiteral("/Config.xml");
    // A separate output file leaves Config.xml unchanged for the next run.
    const QString copy = folder() + QStringLiteral("/Formatted.xml");
    for (auto _ : state)
    {
        QProcess xmllint;
        xmllint.start(QStringLiteral("xmllint"),
                      {QStringLiteral("--format"), QStringLiteral("--output"), copy, config});
        // The wait gives false when the process does not start or takes over 60 seconds; only
        // after that is the exit code meaningful.
        if (!xmllint.waitForFinished(60000) || xmllint.exitCode() != 0)
            state.SkipWithError("xmllint failed");
    }
}

// Real time for both: the reference works in a child process.
BENCHMARK(oursSaveOne)->Name("ours/saveone")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(refSaveOne)->Name("ref/saveone")->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
    // Written out instead of BENCHMARK_MAIN so that the application object exists before Qt code
    // such as QProcess runs.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
