// A job database's busiest path: 100,000 found ids stored in pages of 500, then taken into
// work in batches of 500. Ours (the service's job database over Qt's SQLite driver) against
// the same statements run through the SQLite C API, one transaction per page.
//
// jobdb_scale: the database's part of exporting a batch of conversations (the take, and per
// conversation its result, its counters and the counts of the "Database contains" line) with
// 50,000 ids stored (ours) against the same with 1,000 (ref), the results of a batch in one group
// as the search monitor commits them. Each round takes ids never taken before. The time per
// conversation must not grow with the job's history: the goal is a speedup of at least 0.83
// (within 1.2 times).
#include "monitor/SQLiteDatabase.h"

#include <Zor/Vyr/ModelEnums.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

constexpr int TotalIds = 100000;
constexpr int PageSize = 500;
constexpr int BatchSize = 500;

std::vector<Zor::Uuid> makeIds()
{
    std::vector<Zor::Uuid> ids;
    ids.reserve(TotalIds);
    for (int i = 0; i < TotalIds; ++i)
        ids.push_back(Zor::Uuid::createUuid());
    return ids;
}

const std::vector<Zor::Uuid>& sampleIds()
{
    static const std::vector<Zor::Uuid> ids = makeIds();
    return ids;
}

void oursStoreAndTake(benchmark::State& state)
{
    const std::vector<Zor::Uuid>& ids = sampleIds();
    int round = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString previous = QDir::currentPath();
        QDir::setCurrent(dir.path());
        {
            Zor::Vyr::SQLiteDatabase db(QStringLiteral("bench%1").arg(round++));
            if (!db.open())
            {
                state.SkipWithError("open failed");
                break;
            }
            QList<QList<Zor::Uuid>> pages;
            for (int first = 0; first < TotalIds; first += PageSize)
                pages.append(QList<Zor::Uuid>(ids.begin() + first, ids.begin() + first + PageSize));
            state.ResumeTiming();

            for (const QList<Zor::Uuid>& page : pages)
                if (!db.storeSearchResults(page))
                    state.SkipWithError("store failed");
            int taken = 0;
            for (;;)
            {
                const QList<Zor::Uuid> batch = db.takeNextItems(BatchSize);
                if (batch.isEmpty())
                    break;
                taken += int(batch.size());
            }
            if (taken != TotalIds)
                state.SkipWithError("not every id was taken");

            state.PauseTiming();
        }
        QDir::setCurrent(previous);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * TotalIds);
}

// The schema as the service leaves it, then the same statements through the C API.
bool execC(sqlite3* db, const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) == SQLITE_OK)
        return true;
    std::fprintf(stderr, "%s\n", error ? error : "?");
    sqlite3_free(error);
    return false;
}

void refStoreAndTake(benchmark::State& state)
{
    const std::vector<Zor::Uuid>& ids = sampleIds();
    std::vector<std::string> texts;
    texts.reserve(ids.size());
    for (const Zor::Uuid& id : ids)
        texts.emplace_back(id.toString().c_str());

    for (auto _ : state)
    {
        state.PauseTiming();
        QTemporaryDir dir;
        const std::string path = (dir.path() + QStringLiteral("/ref.sqlite")).toStdString();
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        sqlite3_busy_timeout(db, 5000);
        execC(db,
              "CREATE TABLE SearchResult (ConversationID CHAR(36) NOT NULL, Exported INT NOT NULL DEFAULT 0, "
              "ExportTime INT NULL, DeleteTimePoint INT NULL, ErrorMessage VARCHAR(200) NULL, "
              "PRIMARY KEY(ConversationID));"
              "CREATE INDEX Idx_Exported_ErrorMessage ON SearchResult(Exported, ErrorMessage);");
        state.ResumeTiming();

        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO SearchResult(ConversationID) VALUES (?1);", -1, &insert,
                           nullptr);
        for (int first = 0; first < TotalIds; first += PageSize)
        {
            execC(db, "BEGIN IMMEDIATE;");
            for (int i = first; i < first + PageSize; ++i)
            {
                sqlite3_bind_text(insert, 1, texts[i].data(), int(texts[i].size()), SQLITE_STATIC);
                if (sqlite3_step(insert) != SQLITE_DONE)
                    state.SkipWithError("insert failed");
                sqlite3_reset(insert);
            }
            execC(db, "COMMIT;");
        }
        sqlite3_finalize(insert);

        sqlite3_stmt* take = nullptr;
        sqlite3_prepare_v2(
            db,
            "UPDATE SearchResult SET Exported = 2, ExportTime = ?1, ErrorMessage = NULL WHERE rowid IN "
            "(SELECT rowid FROM SearchResult WHERE Exported = 0 LIMIT ?2) RETURNING ConversationID;",
            -1, &take, nullptr);
        int taken = 0;
        for (;;)
        {
            sqlite3_bind_int64(take, 1, sqlite3_int64(time(nullptr)));
            sqlite3_bind_int(take, 2, BatchSize);
            int inBatch = 0;
            while (sqlite3_step(take) == SQLITE_ROW)
            {
                Zor::Uuid id(reinterpret_cast<const char*>(sqlite3_column_text(take, 0)));
                benchmark::DoNotOptimize(id);
                ++inBatch;
            }
            sqlite3_reset(take);
            if (inBatch == 0)
                break;
            taken += inBatch;
        }
        sqlite3_finalize(take);
        if (taken != TotalIds)
            state.SkipWithError("not every id was taken");

        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * TotalIds);
}

constexpr int ScaleBatch = 50; // the default ProcessingListSize

void exportBatches(benchmark::State& state, int storedIds)
{
    using Zor::Vyr::ModelStatusItem;
    using Zor::Vyr::SQLiteDatabase;
    const std::vector<Zor::Uuid>& ids = sampleIds();
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    {
        SQLiteDatabase db(QStringLiteral("scale"));
        if (!db.open())
        {
            state.SkipWithError("open failed");
            QDir::setCurrent(previous);
            return;
        }
        for (int first = 0; first < storedIds; first += PageSize)
            db.storeSearchResults(
                QList<Zor::Uuid>(ids.begin() + first, ids.begin() + std::min(first + PageSize, storedIds)));
        for (auto _ : state)
        {
            const QList<Zor::Uuid> batch = db.takeNextItems(ScaleBatch);
            if (batch.size() != ScaleBatch)
            {
                state.SkipWithError("too few ids to take");
                break;
            }
            // As the search monitor records them: the batch's results in one group.
            db.beginGroup();
            for (const Zor::Uuid& id : batch)
            {
                db.updateSearchResult(id, SQLiteDatabase::Exported, QString());
                db.increaseStatistics(ModelStatusItem::DownloadCurrent, 1);
                db.increaseStatistics(ModelStatusItem::DownloadSucceeds, 1);
                benchmark::DoNotOptimize(db.storedCount());
                benchmark::DoNotOptimize(db.notExportedCount());
            }
            if (!db.commitGroup())
            {
                state.SkipWithError("commit failed");
                break;
            }
            state.PauseTiming();
            // The round's rows make room for as many new ids: the number stored stays the same and
            // every round takes ids never taken before on both sides (a row grows when it is first
            // marked, ids taken back would not). One transaction, as the service writes a batch.
            QList<Zor::Uuid> found;
            for (int i = 0; i < ScaleBatch; ++i)
                found.append(Zor::Uuid::createUuid());
            db.beginGroup();
            db.exec(QStringLiteral("DELETE FROM SearchResult WHERE Exported = 1;"));
            db.storeSearchResults(found);
            if (!db.commitGroup())
            {
                state.SkipWithError("replacing the round's rows failed");
                break;
            }
            // The counts in memory are left as they are (the one stored drifts up by the deleted
            // rows; no measured step depends on its value): counting again would read every
            // stored row each round, the work the counts in memory spare the service, and at
            // 50,000 ids its reads would push the pages of the next take out of the processor's
            // caches.
            state.ResumeTiming();
        }
        state.SetItemsProcessed(state.iterations() * ScaleBatch);
    }
    QDir::setCurrent(previous);
}

void oursScale(benchmark::State& state)
{
    exportBatches(state, 50000);
}

void refScale(benchmark::State& state)
{
    exportBatches(state, 1000);
}

} // namespace

BENCHMARK(oursScale)->Name("ours/jobdb_scale")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(refScale)->Name("ref/jobdb_scale")->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(oursStoreAndTake)
    ->Name("ours/JobDbStoreAndTake")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(refStoreAndTake)
    ->Name("ref/JobDbStoreAndTake")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

int main(int argc, char** argv)
{
    // Qt loads its SQL driver plugin through the core application.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
