// The configuration program's poll of its job databases: one round (open when not open, the
// statistics, the first error page) over 1,000 job databases made by the service's own writer
// (jobdb-fixture), as the job overview pages run it on the GUI thread every few seconds. A job
// keeps its connection open from its first poll on, so the connections are opened before the
// rounds are timed. Ours
// (the program's reader over Qt's SQLite driver) against the same statements through the SQLite
// C API. Goal: a speedup of at least 0.5 and a round under 1 s.
#include "jobs/SQLiteDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace
{

constexpr int JobCount = 1000;

// The folder of the databases, made once: one database by the fixture, copied for every job.
QString folder()
{
    static QTemporaryDir* dir = []
    {
        auto* made = new QTemporaryDir();
        const QString first = made->filePath(QStringLiteral("job0.sqlite"));
        QProcess fixture;
        fixture.start(QStringLiteral(ZOR_JOBDB_FIXTURE_PROGRAM),
                      {first, QStringLiteral("--stat"), QStringLiteral("CollectCount=800"),
                       QStringLiteral("--stat"), QStringLiteral("CollectCurrent=400"),
                       QStringLiteral("--stat"), QStringLiteral("DownloadCount=800"),
                       QStringLiteral("--stat"), QStringLiteral("DownloadCurrent=390"),
                       QStringLiteral("--errors"), QStringLiteral("150"), QStringLiteral("--exported"),
                       QStringLiteral("400"), QStringLiteral("--exported-errors"), QStringLiteral("20")});
        if (!fixture.waitForFinished(600000) || fixture.exitCode() != 0)
        {
            std::fprintf(stderr, "jobdb-fixture failed: %s\n", fixture.readAllStandardError().constData());
            std::exit(1);
        }
        for (int i = 1; i < JobCount; ++i)
            QFile::copy(first, made->filePath(QStringLiteral("job%1.sqlite").arg(i)));
        return made;
    }();
    return dir->path();
}

void oursPoll(benchmark::State& state)
{
    const QString previous = QDir::currentPath();
    QDir::setCurrent(folder());
    std::vector<std::unique_ptr<Zor::Vyr::SQLiteDatabase>> jobs;
    for (int i = 0; i < JobCount; ++i)
    {
        jobs.push_back(std::make_unique<Zor::Vyr::SQLiteDatabase>(QStringLiteral("job%1").arg(i)));
        jobs.back()->open();
    }
    qint64 rows = 0;
    const auto round = [&]
    {
        for (const auto& job : jobs)
        {
            if (!job->open())
                return false;
            rows += job->readStatistics().size();
            rows += job->readErrorMessages(100, 0).size();
        }
        return true;
    };
    // The first round reads each database's schema; the program does that once per job.
    round();
    for (auto _ : state)
        if (!round())
        {
            state.SkipWithError("open failed");
            break;
        }
    benchmark::DoNotOptimize(rows);
    jobs.clear();
    QDir::setCurrent(previous);
}

struct RefJob
{
    sqlite3* db = nullptr;
    ~RefJob() { sqlite3_close(db); }
};

// Runs the statement and visits each row's columns; false when it fails.
bool query(sqlite3* db, const char* sql, int64_t* sink, const std::vector<int64_t>& bind = {})
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
        return false;
    for (size_t i = 0; i < bind.size(); ++i)
        sqlite3_bind_int64(statement, int(i + 1), bind[i]);
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
    {
        for (int c = 0; c < sqlite3_column_count(statement); ++c)
        {
            if (sqlite3_column_type(statement, c) == SQLITE_TEXT)
                *sink += sqlite3_column_bytes(statement, c) + (sqlite3_column_text(statement, c) != nullptr);
            else
                *sink += sqlite3_column_int64(statement, c);
        }
    }
    sqlite3_finalize(statement);
    return rc == SQLITE_DONE;
}

void refPoll(benchmark::State& state)
{
    std::vector<std::unique_ptr<RefJob>> jobs;
    for (int i = 0; i < JobCount; ++i)
        jobs.push_back(std::make_unique<RefJob>());
    const auto open = [](RefJob& job, int index)
    {
        const std::string path =
            QDir(folder()).absoluteFilePath(QStringLiteral("job%1.sqlite").arg(index)).toStdString();
        if (sqlite3_open_v2(path.c_str(), &job.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            return false;
        sqlite3_busy_timeout(job.db, 5000);
        return true;
    };
    for (int i = 0; i < JobCount; ++i)
        open(*jobs[size_t(i)], i);
    int64_t sink = 0;
    const auto round = [&]
    {
        int index = 0;
        for (const auto& job : jobs)
        {
            if (!job->db && !open(*job, index))
                return false;
            ++index;
            query(job->db,
                  "SELECT CollectCount, CollectCurrent, DownloadCount, DownloadCurrent, Errors, Succeeds, "
                  "NextExecution, MetadataFiles, CsvFiles, ConnectionStatus, TTLChanges FROM Statistics;",
                  &sink);
            query(job->db, "SELECT count(*) FROM SearchResult WHERE exported=1 AND ErrorMessage IS NOT NULL;",
                  &sink);
            query(job->db, "SELECT count(*) FROM SearchResult WHERE exported=1;", &sink);
            query(job->db, "SELECT SingleFinished FROM DBInfo;", &sink);
            query(job->db, "SELECT * FROM ErrorMessages ORDER BY 1 LIMIT ? OFFSET ?;", &sink, {100, 0});
        }
        return true;
    };
    round();
    for (auto _ : state)
        if (!round())
        {
            state.SkipWithError("open failed");
            break;
        }
    benchmark::DoNotOptimize(sink);
}

// Every job keeps its database open: more than the usual 1,024 files.
void raiseOpenFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 4096 && limit.rlim_max > limit.rlim_cur)
    {
        limit.rlim_cur = limit.rlim_max < 4096 ? limit.rlim_max : 4096;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace

BENCHMARK(oursPoll)->Name("ours/jobpoll")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(refPoll)->Name("ref/jobpoll")->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    raiseOpenFileLimit();
    // Qt loads its SQL driver plugin through the core application.
    QCoreApplication app(argc, argv);
    // Made before either side runs, so that neither meets them fresh from the copy.
    folder();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
