#pragma once

#include <Zor/IRefObject.h>
#include <Zor/LogObject.h>
#include <Zor/LogTypes.h>
#include <Zor/String.h>
#include <Zor/Uuid.h>

#include <QByteArray>
#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

struct sqlite3;

namespace Zor::Vyr
{

class WalCheckpointer;

// The working state of one export job in an SQLite file of its own: the conversations its
// search found with their export state, one row of counters, the error list and the flags of
// the current run. The service creates and upgrades the file; the configuration program reads
// it and clears the error list and the single-run flag.
//
// Every value reaches SQL as a bound parameter; column names come only from fixed tables.
// One object per job, used by one thread at a time (the job's search monitor).
class SQLiteDatabase final
{
public:
    // Milliseconds since 1970 (UTC); tests replace it to fix the time.
    using Clock = std::function<qint64()>;

    // Export states of a found conversation (column SearchResult.Exported).
    enum ExportState
    {
        NotExported = 0,
        Exported = 1,
        InWork = 2,
    };

    // Schema version a file has after createTables (the take's indexes are not counted in it).
    static constexpr int CurrentSchemaVersion = 6;

    // The job's file "<job id>.sqlite" in the current directory (a name ending in ".sqlite" is
    // taken as the file name, the connection named without the suffix). Does not open.
    explicit SQLiteDatabase(const QString& jobId);
    // The same file under a connection name of the caller's choice: a second connection to it,
    // for example from another thread.
    SQLiteDatabase(const QString& jobId, const QString& connectionName);
    // Closes the connection.
    ~SQLiteDatabase();
    SQLiteDatabase(const SQLiteDatabase&) = delete;
    SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;

    // The logger "SQLiteDB", fetched on first use.
    virtual Zor::LogObject* logObject() const;
    // "SQLiteDB/<job id>", the header of every log line.
    virtual QByteArray logName() const;

    // Creates the folder and the file (group access only) when missing, opens the connection in
    // WAL mode with synchronous=NORMAL (a commit syncs nothing; a power loss may take back the
    // last commits, never leave the file broken), creates and upgrades the tables. The file and
    // SQLite's files beside it are reached only as they are in the folder: a link, a FIFO or a
    // file with another name under one of them is refused with a line that names it. Called
    // again after a failure, it says the same failure only once (the search monitor tries at
    // every poll until the file opens).
    bool open();
    // Closes the connection when it is open.
    void close();
    // Copies of the log into the file that the checkpointer thread finished (for tests).
    int logCopies() const;
    // Whether the connection is open.
    bool isOpen() const { return m_db.isOpen(); }
    // Runs one statement without values; a failure is logged.
    bool exec(const QString& statement);
    // Logs the error unless it is "no error".
    void logSqlError(const QSqlError& error) const;

    // A group of changes: the statements from beginGroup to commitGroup form one transaction,
    // so many results cost one commit. Reads of this connection see them at once, other
    // connections at the commit. Transactions of this object inside the group become savepoints.
    bool beginGroup();
    bool inGroup() const { return m_inGroup; }
    // Runs beforeCommit (it makes the files the changes speak of durable), then commits. When
    // beforeCommit fails the group is rolled back and the counts are read again. True when
    // there was no group.
    bool commitGroup(const std::function<bool()>& beforeCommit = {});

    // Creates the four tables when missing, upgrades them and adds the one Statistics row.
    bool createTables();
    // Applies the schema steps after the file's version, each in a transaction of its own, then
    // makes the take's indexes.
    void upgrade();
    // The file's SchemaVersion; -1 when it cannot be read.
    int schemaVersion();

    // Takes at most limit not-exported ids and marks them in work; each statement reads and
    // marks its rows at once: two connections never take the same id. neverTried, when given,
    // receives those of them that were never taken since their search stored them.
    QList<Zor::Uuid> takeNextItems(int limit, QList<Zor::Uuid>* neverTried = nullptr);
    // Sets the id's export state, its export time (now) and its error text (NULL when empty).
    bool updateSearchResult(const Zor::Uuid& id, int exported, const QString& errorMessage);
    // A failed try to be repeated: the id goes back to not exported with the failure's text (a
    // fixed one when empty), which it keeps while it is tried again, so that it counts as failed
    // until it is exported.
    bool putBackFailed(const Zor::Uuid& id, const QString& errorMessage);
    // Found ids not exported yet; 0 on failure.
    int countNotExported();
    // The same two counts without reading every row: counted at open (and by refreshCounts),
    // then kept up to date by this object's own changes. Only the monitor's connection
    // changes the rows, so no other writer makes them drift.
    int storedCount();
    int notExportedCount();
    // Counts both again from the file.
    void refreshCounts();
    // All found ids; 0 on failure.
    int countAll();
    // Whether ids are in work (false on failure), and how many (0 on failure).
    bool hasItemsInWork();
    int countInWork();
    // The ids in work (empty on failure).
    QList<Zor::Uuid> idsInWork();
    // Puts ids in work back to not exported.
    bool resetItemsInWork();
    // Stores the found ids as not exported, all in one transaction; an id already stored keeps
    // its state.
    bool storeSearchResults(const QList<Zor::Uuid>& ids);
    // Forgets every found id (a user's reset).
    bool deleteSearchResults();
    // Puts those of the ids that are in work back to not exported, in one transaction (the
    // ids an export worker still held when it ended).
    bool returnItemsInWork(const QList<Zor::Uuid>& ids);
    // Marks those of the ids that are not exported in work, in one transaction (ids a worker
    // holds whose take a failed group took back).
    bool markInWork(const QList<Zor::Uuid>& ids);

    // Sets a counter (a ModelStatusItem::StatusItems number); NextExecution and numbers
    // outside the enumeration change nothing.
    bool setStatistics(int item, const QVariant& value);
    // Raises a counter by count; ConnectionStatus and NextExecution change nothing.
    bool increaseStatistics(int item, int count);
    // Zeroes the current counters (a user's reset).
    bool resetCurrentStatistics();
    // Zeroes every counter but the connection state and the next execution (a new search); the
    // values it zeroed are kept for restoreSearchStatistics.
    bool resetSearchStatistics();
    // Puts back the counters the last resetSearchStatistics zeroed; false when it kept none.
    bool restoreSearchStatistics();
    // Stores the next start, milliseconds since 1970 (UTC).
    bool storeNextExecution(qint64 msecs);

    // DBInfo.SearchActive as a boolean; false when it cannot be read.
    bool searchActive();
    // Sets DBInfo.SearchActive.
    bool setSearchActive(bool active);
    // Sets DBInfo.CsvActive.
    bool setCsvActive(bool active);
    // Sets DBInfo.CsvFile; an empty name clears it.
    bool setCsvFile(const QString& fileName);
    // Sets DBInfo.CsvFile to the new file of a run and counts it among the metadata files, both
    // or neither.
    bool startRunCsvFile(const QString& fileName);
    // DBInfo.CsvActive as a boolean; false when it cannot be read.
    bool csvActive();
    // DBInfo.CsvFile; empty when it cannot be read.
    QString csvFile();
    // DBInfo.SingleFinished as a boolean; false when it cannot be read.
    bool singleFinished();
    // Sets DBInfo.SingleFinished: 1 when a run-once job has finished, 0 when it runs again.
    bool setSingleFinished(bool finished = true);

    // Adds an error row stamped with the current time; a row already stamped with that
    // millisecond moves the new one to the next free millisecond, so both are kept.
    bool insertErrorMessage(const QString& message, const QString& description);

    // The Statistics column a counter's setStatistics writes; null when it writes none.
    static const char* statisticsColumn(int item);
    // The Statistics column a counter's increaseStatistics raises; null when it raises none.
    static const char* increasableStatisticsColumn(int item);

    // The connection's registered name.
    const QString& connectionName() const { return m_connectionName; }
    // Absolute path of the file.
    const QString& filePath() const { return m_filePath; }
    // The connection (for statements of the owner that this class does not offer).
    QSqlDatabase& connection() { return m_db; }
    // Replaces the clock (tests).
    void setClock(Clock clock) { m_clock = std::move(clock); }

private:
    // A failure of open: its line and the severity it is logged with.
    struct OpenFailure
    {
        Zor::LogSeverity severity = Zor::LOG_ALWAYS;
        QString text;
    };

    void setUp(const QString& jobId, const QString& connectionName);
    // Checks the names, creates the folder and the file when missing; the refusal when it fails.
    std::optional<OpenFailure> prepareFile();
    // The steps of open; the failure when one fails (the connection then is closed).
    std::optional<OpenFailure> openConnection();
    bool columnExists(const QString& table, const QString& column);
    bool applyUpgradeStep(int step);
    // Creates the indexes the take reads from when missing and drops those they replaced; a file
    // at a version that earlier builds gave those indexes goes back to CurrentSchemaVersion. One
    // transaction, and none when there is nothing to do.
    bool makeTakeIndexes(int version);
    bool runInTransaction(const std::function<bool()>& body);
    // Runs the statement once per id (bound as its only value) in one transaction.
    // changedRows, when given, is raised by the rows the statements changed.
    bool execForEachId(const QString& statement, const QList<Zor::Uuid>& ids, int* changedRows = nullptr);
    static void adjustCount(int& count, int delta);
    qint64 nowMsecs() const { return m_clock(); }
    int countOf(const QString& statement);
    // The statement prepared once for the open connection (those run for every conversation);
    // null when it cannot be prepared (the error is logged).
    QSqlQuery* cachedQuery(const QString& statement);

    // Called by SQLite after each commit with the pages the log holds.
    static int logCommitted(void* database, sqlite3* handle, const char* name, int logPages);

    mutable Zor::IRefObject<Zor::LogObject> m_logger;
    // The last failure of open that was logged, with the SQL error before it; empty after a
    // successful open.
    QString m_openFailure;
    // The text of the last SQL error.
    mutable QString m_lastSqlError;
    // While a file that failed before is opened again: its SQL errors, logged only when the
    // outcome is news.
    mutable QStringList* m_heldSqlErrors = nullptr;
    QSqlDatabase m_db;
    // Copies the log back into the file off this thread; null when the driver gives no handle.
    std::unique_ptr<WalCheckpointer> m_checkpointer;
    // The log's pages when the last copy was asked for.
    int m_logPagesAtCheckpoint = 0;
    Zor::String m_logHeader;
    QString m_connectionName;
    QString m_filePath;
    QThread* m_creatorThread = nullptr;
    Clock m_clock;
    // -1: not known, counted at the next read.
    int m_storedCount = -1;
    int m_notExportedCount = -1;
    bool m_inGroup = false;
    // Emptied when the connection closes: a statement belongs to the connection that prepared it.
    std::map<QString, QSqlQuery> m_cachedQueries;
    // The rowid of each id this object took and has not recorded a result for (a hint only: the
    // update by rowid also checks the id and the state). An id leaves it with its result or its
    // return; dropped whole when it grows this large all the same.
    static constexpr size_t MaxTakenRows = 100000;
    using TakenKey = std::pair<uint64_t, uint64_t>;
    static TakenKey takenKey(const Zor::Uuid& id) { return {id.getHi(), id.getLo()}; }
    std::map<TakenKey, qint64> m_takenRows;
    // The highest rowid of an id never tried that this object took: the next take of new ids
    // starts after it.
    qint64 m_lastNeverTriedRowid = 0;
    // The counters the last new search zeroed, in the order of SearchStatisticsColumns; empty
    // when none were read.
    QList<QVariant> m_statisticsBeforeSearch;
};

} // namespace Zor::Vyr
