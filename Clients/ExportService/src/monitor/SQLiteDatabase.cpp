#include "monitor/SQLiteDatabase.h"

#include "common/BoundedText.h"
#include "monitor/BusyTimeout.h"
#include "monitor/WalCheckpointer.h"

#include <Zor/SharedFolder.h>
#include <Zor/Vyr/JobDatabaseFiles.h>
#include <Zor/Vyr/LogMessage.h>
#include <Zor/Vyr/ModelEnums.h>
#include <Zor/Vyr/StringConversion.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlRecord>

#include <sqlite3.h>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zor::Vyr
{

namespace
{

// The files are shared with the configuration program through the group, never with others.
constexpr mode_t DatabaseFileMode = 0660;
constexpr mode_t DatabaseFolderMode = 02770;

// Log pages past which the checkpointer thread copies the log into the file (SQLite's own
// default for the copy a commit would make), and past which the writer copies it itself: the
// thread is behind or could not open the file.
constexpr int CheckpointLogPages = 1000;
constexpr int WriterCheckpointLogPages = 16000;

// The connection under Qt's driver. Debian's driver uses the system SQLite library, the one this
// program links.
sqlite3* sqliteHandle(const QSqlDatabase& db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

// SQLite does not use the connection password; both programs still pass the same one, built
// from three pieces at run time.
QString connectionPassword()
{
    return QStringLiteral("%1%2%3").arg(QStringLiteral("Zf7"), QStringLiteral("qRw"), QStringLiteral("D4n"));
}

const QString CreateDBInfo =
    QStringLiteral("CREATE TABLE IF NOT EXISTS DBInfo (SchemaVersion INT NOT NULL DEFAULT 0);");
const QString CreateSearchResult =
    QStringLiteral("CREATE TABLE IF NOT EXISTS SearchResult (ConversationID CHAR(36) NOT NULL, Exported INT "
                   "NOT NULL DEFAULT 0, "
                   "ExportTime INT NULL, DeleteTimePoint INT NULL, ErrorMessage VARCHAR(200) NULL, PRIMARY "
                   "KEY(ConversationID));");
const QString CreateStatistics =
    QStringLiteral("CREATE TABLE IF NOT EXISTS Statistics (CollectCount INT NOT NULL DEFAULT 0, "
                   "CollectCurrent INT NOT NULL DEFAULT 0, "
                   "DownloadCount INT NOT NULL DEFAULT 0, DownloadCurrent INT NOT NULL DEFAULT 0, Errors INT "
                   "NOT NULL DEFAULT 0, "
                   "Succeeds INT NOT NULL DEFAULT 0, NextExecution BIGINT NOT NULL DEFAULT 0);");
const QString CreateErrorMessages = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS ErrorMessages (Occured BIGINT NOT NULL, ErrorMessage VARCHAR(200) NOT "
    "NULL DEFAULT '', PRIMARY KEY(Occured));");

// One statement of a schema step: a column added to a table, or (column null) an index created.
struct SchemaChange
{
    int step;
    const char* table;
    const char* column;     // name of the added column; null for an index
    const char* definition; // column definition, or the index's column list
    const char* index = nullptr;
};

const SchemaChange SchemaChanges[] = {
    {1, "Statistics", "MetadataFiles", "MetadataFiles INT NOT NULL DEFAULT 0"},
    {1, "Statistics", "CsvFiles", "CsvFiles INT NOT NULL DEFAULT 0"},
    {2, "SearchResult", nullptr, "Exported, ErrorMessage", "Idx_Exported_ErrorMessage"},
    {3, "DBInfo", "SearchActive", "SearchActive INT NOT NULL DEFAULT 0"},
    {3, "Statistics", "ConnectionStatus", "ConnectionStatus INT NOT NULL DEFAULT 0"},
    {4, "ErrorMessages", "ErrorDescription", "ErrorDescription VARCHAR(200) NOT NULL DEFAULT ''"},
    {5, "DBInfo", "CsvActive", "CsvActive INT NOT NULL DEFAULT 0"},
    {5, "DBInfo", "SingleFinished", "SingleFinished INT NOT NULL DEFAULT 0"},
    {5, "DBInfo", "CsvFile", "CsvFile VARCHAR(200) NOT NULL DEFAULT ''"},
    {6, "Statistics", "TTLChanges", "TTLChanges INT NOT NULL DEFAULT 0"},
};

// The indexes the take reads from, made at every open when missing: they need no schema step,
// so the file's version stays the one every reader of it knows.
struct TakeIndex
{
    const char* name;
    const char* columns;
    const char* where; // condition of a partial index, or null
};
const TakeIndex TakeIndexes[] = {
    // Ids never tried are taken through it in the order they were found (rowid ends every entry).
    {"Idx_Exported_ErrorMessage", "Exported, ErrorMessage", nullptr},
    // Only the ids tried before and waiting again, in the order they were tried: a take writes to
    // it only for those, and a long history does not grow it.
    {"Idx_Retried_ExportTime", "Exported, ExportTime", "Exported = 0 AND ExportTime IS NOT NULL"},
};
// Indexes of earlier builds that those replaced: each entry cost every take a write.
const char* const ReplacedIndexes[] = {"Idx_Exported_ExportTime", "Idx_NotExported_ExportTime"};
// Earlier builds recorded those indexes as versions 7 to 9; such a file goes back to the schema's
// version with every row kept (its tables are the same).
constexpr int LastIndexOnlyVersion = 9;

// Ids taken into work, each statement reading and marking its rows at once, so no other
// connection can take the same rows. Ids never tried come first, in the order they were found,
// then those tried longest ago: an id that keeps failing with "try again" does not hold back the
// others.
// The ids never tried after the last one this object took: the service writes every new id
// without an error text and rowids only grow, so the index walk starts where the last one ended
// instead of passing every id that went back to waiting.
const QString TakeNeverTried = QStringLiteral(
    "UPDATE SearchResult SET Exported = 2, ExportTime = :exporttime, ErrorMessage = NULL WHERE rowid IN "
    "(SELECT rowid FROM SearchResult WHERE Exported = 0 AND ErrorMessage IS NULL AND ExportTime IS NULL "
    "AND rowid > :after ORDER BY rowid LIMIT :limit) RETURNING rowid, ConversationID;");
// An id tried again keeps the text of its failure while in work: it counts as failed until it is
// exported (its result replaces the text).
const QString TakeRetried = QStringLiteral(
    "UPDATE SearchResult SET Exported = 2, ExportTime = :exporttime WHERE rowid IN "
    "(SELECT rowid FROM SearchResult WHERE Exported = 0 AND ExportTime IS NOT NULL ORDER BY ExportTime, "
    "rowid LIMIT :limit) RETURNING rowid, ConversationID;");
// Whatever else is not exported (an id never tried that carries an error text, or one written
// below the last rowid taken): taken once the others are, so no id waits for ever.
const QString TakeAnyOther = QStringLiteral(
    "UPDATE SearchResult SET Exported = 2, ExportTime = :exporttime, ErrorMessage = NULL WHERE rowid IN "
    "(SELECT rowid FROM SearchResult WHERE Exported = 0 LIMIT :limit) RETURNING rowid, ConversationID;");
const QString UpdateSearchResult =
    QStringLiteral("UPDATE SearchResult SET Exported = :exported, ExportTime = :exporttime, ErrorMessage = "
                   ":errormessage WHERE ConversationID = :conversationid;");
// The result of an id this object took: its row found by the rowid the take returned, one statement
// and no walk down the key index. Changes nothing unless the row is still that id's and in work.
const QString UpdateTakenSearchResult = QStringLiteral(
    "UPDATE SearchResult SET Exported = :exported, ExportTime = :exporttime, ErrorMessage = "
    ":errormessage WHERE rowid = :rowid AND ConversationID = :conversationid AND Exported = 2;");
// The counters a new search zeroes.
const char* const SearchStatisticsColumns =
    "CollectCount, CollectCurrent, DownloadCount, DownloadCurrent, Errors, "
    "Succeeds, MetadataFiles, CsvFiles, TTLChanges";
const QString InsertSearchResult =
    QStringLiteral("INSERT OR IGNORE INTO SearchResult(ConversationID) VALUES (:conversationid);");
// The error row takes the first free millisecond at or after now: a second error within the
// same millisecond is kept one millisecond later instead of being dropped.
const QString InsertErrorMessage = QStringLiteral(
    "INSERT INTO ErrorMessages(Occured, ErrorMessage, ErrorDescription) SELECT CASE WHEN NOT EXISTS "
    "(SELECT 1 FROM ErrorMessages WHERE Occured = :occurred1) THEN :occurred2 "
    "ELSE (SELECT min(a.Occured) + 1 FROM ErrorMessages a WHERE a.Occured >= :occurred3 "
    "AND NOT EXISTS (SELECT 1 FROM ErrorMessages b WHERE b.Occured = a.Occured + 1)) END, "
    ":errormessage, :errordescription;");

// The id's text form, 8-4-4-4-12 lower-case hexadecimal digits (also for the null id).
QString canonicalUuidText(const Zor::Uuid& id)
{
    static const char digits[] = "0123456789abcdef";
    QChar text[36];
    const uint64_t hi = id.getHi();
    const uint64_t lo = id.getLo();
    int out = 0;
    for (int nibble = 0; nibble < 32; ++nibble)
    {
        if (nibble == 8 || nibble == 12 || nibble == 16 || nibble == 20)
            text[out++] = QLatin1Char('-');
        const uint64_t half = nibble < 16 ? hi : lo;
        const int shift = 60 - 4 * (nibble % 16);
        text[out++] = QLatin1Char(digits[(half >> shift) & 0xF]);
    }
    return QString(text, 36);
}

// Every temporary table of a statement (the take's list of rows and the rows it returns) has a
// page cache of its own, which by default starts with one block of 20 pages. The heap takes such a
// block from the system at each take and gives it back at the statement's end; giving memory back
// interrupts every core that runs another thread of the process (the log copy, the export workers)
// to flush its TLB. Without the block, the cache takes its one or two pages from the heap's free
// lists. Only possible before SQLite is first used in the process; later it is left as it is.
void leaveOutPageCacheBlocks()
{
    [[maybe_unused]] static const int result = sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
}

// A non-null text: a null QString would be bound as SQL NULL.
QString nonNull(const QString& text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace

SQLiteDatabase::SQLiteDatabase(const QString& jobId)
{
    QString connectionName = jobId;
    if (QFileInfo(jobId).suffix() == QLatin1String("sqlite"))
        connectionName.remove(QStringLiteral(".sqlite"));
    setUp(jobId, connectionName);
}

SQLiteDatabase::SQLiteDatabase(const QString& jobId, const QString& connectionName)
{
    setUp(jobId, connectionName);
}

void SQLiteDatabase::setUp(const QString& jobId, const QString& connectionName)
{
    QString fileName = jobId;
    QString headerId = jobId;
    if (QFileInfo(jobId).suffix() == QLatin1String("sqlite"))
        headerId.remove(QStringLiteral(".sqlite"));
    else
        fileName += QStringLiteral(".sqlite");
    m_connectionName = connectionName;
    m_filePath = QDir::current().absoluteFilePath(fileName);
    m_logHeader = toZorString(QStringLiteral("SQLiteDB/") + headerId);
    m_clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    m_creatorThread = QThread::currentThread();

    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    // The name is set at each open: a URI that never reaches the file through a link.
    m_db.setUserName(QStringLiteral("Ferrow"));
    m_db.setPassword(connectionPassword());
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1;QSQLITE_OPEN_URI").arg(BusyTimeoutMsecs));
}

SQLiteDatabase::~SQLiteDatabase()
{
    close();
    // Unregister the connection when it is still ours and we are on its thread (Qt refuses to
    // look it up from another one); a later object for the same job then starts clean.
    if (QThread::currentThread() != m_creatorThread)
        return;
    bool ours = false;
    {
        QSqlDatabase registered = QSqlDatabase::database(m_connectionName, false);
        ours = registered.isValid() && registered.driver() == m_db.driver();
    }
    m_db = QSqlDatabase();
    if (ours)
        QSqlDatabase::removeDatabase(m_connectionName);
}

Zor::LogObject* SQLiteDatabase::logObject() const
{
    if (!m_logger.ptr())
        m_logger = Zor::IRefObject<Zor::LogObject>(Zor::LogObject::getLogObject(Zor::String("SQLiteDB")));
    return m_logger.ptr();
}

QByteArray SQLiteDatabase::logName() const
{
    return QByteArray(m_logHeader.c_str());
}

std::optional<SQLiteDatabase::OpenFailure> SQLiteDatabase::prepareFile()
{
    const QString folder = QFileInfo(m_filePath).absolutePath();
    if (!QDir(folder).exists())
    {
        if (!QDir().mkpath(folder) && !QDir(folder).exists())
            return OpenFailure{Zor::LOG_ALWAYS, QStringLiteral("Failed to create path ") + folder};
        // Its rights go to the folder made here, never to what a link in its place leads to.
        const int fd =
            ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0)
        {
            ::fchmod(fd, DatabaseFolderMode);
            ::close(fd);
        }
    }

    // The data folder is the group's: a member may put a link, a FIFO or a second name of another
    // file under the database's name or one SQLite gives its journal, log or log index. SQLite
    // never follows a link of them (the URI's file layer); what else they may hold is refused here.
    QString refusedName;
    const int refused = checkJobDatabaseFiles(m_filePath, &refusedName);
    if (refused != 0)
        return OpenFailure{Zor::LOG_ALWAYS,
                           QString::fromStdString(Zor::SharedFolder::refusal(refusedName.toStdString(),
                                                                             refused, "the data folder")) +
                               QStringLiteral("; the job stops until that name is a regular file or gone")};

    // SQLite would create the file with the process's umask; create it first with group
    // access, and take "other" access away from a file that has it. SQLite gives its journal
    // the file's mode.
    const std::string path = QFile::encodeName(m_filePath).toStdString();
    int error = 0;
    const int fd = Zor::SharedFolder::openFile(path, O_RDWR | O_CREAT | O_EXCL, DatabaseFileMode, error);
    if (fd >= 0)
    {
        ::fchmod(fd, DatabaseFileMode);
        const int rights = Zor::SharedFolder::giveFolderGroupRights(fd, path);
        ::close(fd);
        if (rights != 0)
            LogMessage(logObject(), m_logHeader, Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
                << "Failed to give " << m_filePath
                << " the group's rights: " << QString::fromStdString(Zor::SharedFolder::errorText(rights));
        return std::nullopt;
    }
    // An existing file (or a name taken since the check: SQLite's open refuses a link).
    struct stat info;
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IRWXO) != 0)
    {
        if (::fchmodat(AT_FDCWD, path.c_str(), info.st_mode & 07770, AT_SYMLINK_NOFOLLOW) != 0)
            LogMessage(logObject(), m_logHeader, Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
                << "Failed to take other users' access away from " << m_filePath << ": "
                << QString::fromLocal8Bit(std::strerror(errno));
    }
    return std::nullopt;
}

bool SQLiteDatabase::open()
{
    leaveOutPageCacheBlocks();
    // After a failure the SQL errors of the next try are held until it is known whether it fails
    // the same way: a file that stays refused is said once, not at every poll.
    QStringList heldErrors;
    if (!m_openFailure.isEmpty())
        m_heldSqlErrors = &heldErrors;
    m_lastSqlError.clear();
    const std::optional<OpenFailure> failure = openConnection();
    m_heldSqlErrors = nullptr;
    const bool news = !failure || failure->text + m_lastSqlError != m_openFailure;
    if (news)
        for (const QString& error : std::as_const(heldErrors))
            LogMessage(logObject(), m_logHeader, Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR) << error;
    if (failure)
    {
        if (news)
            LogMessage(logObject(), m_logHeader, failure->severity, Zor::LOG_TYPE_ERROR) << failure->text;
        m_openFailure = failure->text + m_lastSqlError;
        return false;
    }
    if (!m_openFailure.isEmpty())
        LogMessage(logObject(), m_logHeader, Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
            << "Opened " << QFileInfo(m_filePath).fileName() << " again";
    m_openFailure.clear();
    LogMessage(logObject(), m_logHeader, Zor::LOG_INFO, Zor::LOG_TYPE_INFO)
        << "Opened database connection to " << m_connectionName;
    return true;
}

std::optional<SQLiteDatabase::OpenFailure> SQLiteDatabase::openConnection()
{
    if (std::optional<OpenFailure> refused = prepareFile())
        return refused;
    m_db.setDatabaseName(jobDatabaseUri(m_filePath));
    if (!m_db.open())
    {
        logSqlError(m_db.lastError());
        return OpenFailure{Zor::LOG_INFO,
                           QStringLiteral("Failed to open database connection to ") + m_connectionName};
    }
    // WAL: readers (the configuration program) never wait for the writer, and a commit only
    // appends to the log. NORMAL syncs the log at checkpoints only: what must survive a power
    // loss (the files of exported conversations) is synced by the caller before its commit.
    exec(QStringLiteral("PRAGMA journal_mode=WAL;"));
    exec(QStringLiteral("PRAGMA synchronous=NORMAL;"));
    // Room for the key index of a long history (about 2 MB per 50,000 ids) besides the rows in
    // work: a result's lookup by id then stays in memory. Taken only as the file grows.
    exec(QStringLiteral("PRAGMA cache_size=-8192;"));
    // Before the log is copied on a thread of its own: until then SQLite copies it at its own
    // limit, and a file that is no database is closed with nothing else to end.
    if (!createTables())
    {
        m_cachedQueries.clear();
        m_db.close();
        return OpenFailure{Zor::LOG_ALWAYS, QStringLiteral("Failed to create tables")};
    }
    // The copy of the log into the file (a checkpoint: every page the log holds written and
    // synced) grows with the pages a job's history spreads its rows over. It runs on a thread of
    // its own, so that no commit of the export waits for it.
    if (sqlite3* handle = sqliteHandle(m_db))
    {
        // Reported from the checkpointer's thread: the logger is fetched here, the header made
        // there from its own copy of the text.
        Zor::LogObject* const log = logObject();
        const QString header = QString::fromUtf8(logName());
        const QString file = m_filePath;
        m_checkpointer = std::make_unique<WalCheckpointer>(
            // Opened with SQLITE_OPEN_NOFOLLOW, which refuses a link in any part of the path.
            QFile::encodeName(jobDatabaseRealPath(m_filePath)),
            [log, header, file](const QByteArray& message)
            {
                LogMessage(log, toZorString(header), Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
                    << "Cannot copy the log of " << file
                    << " on its own thread: " << QString::fromUtf8(message)
                    << "; the service copies it while it writes";
            });
        sqlite3_wal_hook(handle, &SQLiteDatabase::logCommitted, this);
    }
    refreshCounts();
    return std::nullopt;
}

void SQLiteDatabase::close()
{
    if (!m_db.isOpen())
        return;
    // An open group is rolled back with the connection: its rows stay in work.
    m_inGroup = false;
    m_cachedQueries.clear();
    m_takenRows.clear();
    if (m_checkpointer)
    {
        if (sqlite3* handle = sqliteHandle(m_db))
            sqlite3_wal_hook(handle, nullptr, nullptr);
        // Its connection closes first: the last one to close copies the whole log.
        m_checkpointer.reset();
    }
    m_db.close();
    LogMessage(logObject(), m_logHeader, Zor::LOG_INFO, Zor::LOG_TYPE_INFO)
        << "Closed connection to " << m_connectionName;
}

int SQLiteDatabase::logCopies() const
{
    return m_checkpointer ? m_checkpointer->completed() : 0;
}

int SQLiteDatabase::logCommitted(void* database, sqlite3* handle, const char* name, int logPages)
{
    auto* self = static_cast<SQLiteDatabase*>(database);
    if (logPages >= WriterCheckpointLogPages)
    {
        sqlite3_wal_checkpoint_v2(handle, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        return SQLITE_OK;
    }
    // One copy per CheckpointLogPages new pages: a copy that runs all the time keeps the writer
    // from starting the log again at its beginning.
    if (logPages < self->m_logPagesAtCheckpoint)
        self->m_logPagesAtCheckpoint = 0; // the log started again
    if (self->m_checkpointer && logPages - self->m_logPagesAtCheckpoint >= CheckpointLogPages)
    {
        self->m_logPagesAtCheckpoint = logPages;
        self->m_checkpointer->request();
    }
    return SQLITE_OK;
}

QSqlQuery* SQLiteDatabase::cachedQuery(const QString& statement)
{
    // These run several times per conversation: each is parsed once, not at every run.
    auto it = m_cachedQueries.find(statement);
    if (it != m_cachedQueries.end())
        return &it->second;
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.prepare(statement))
    {
        logSqlError(query.lastError());
        return nullptr;
    }
    return &m_cachedQueries.emplace(statement, std::move(query)).first->second;
}

bool SQLiteDatabase::exec(const QString& statement)
{
    QSqlQuery query(m_db);
    if (query.exec(statement))
        return true;
    logSqlError(query.lastError());
    return false;
}

void SQLiteDatabase::logSqlError(const QSqlError& error) const
{
    if (error.type() == QSqlError::NoError)
        return;
    m_lastSqlError =
        QStringLiteral("SQLError(%1) | %2 | %3")
            .arg(QString::number(static_cast<int>(error.type())), error.driverText(), error.databaseText());
    if (m_heldSqlErrors)
        m_heldSqlErrors->append(m_lastSqlError);
    else
        LogMessage(logObject(), m_logHeader, Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR) << m_lastSqlError;
}

bool SQLiteDatabase::runInTransaction(const std::function<bool()>& body)
{
    if (m_inGroup)
    {
        // All or nothing inside the group as well.
        if (!exec(QStringLiteral("SAVEPOINT step;")))
            return false;
        if (body())
            return exec(QStringLiteral("RELEASE step;"));
        exec(QStringLiteral("ROLLBACK TO step;"));
        exec(QStringLiteral("RELEASE step;"));
        return false;
    }
    // IMMEDIATE takes the write lock at once (waiting up to the busy timeout), so the body
    // never fails half-way for want of a lock.
    if (!exec(QStringLiteral("BEGIN IMMEDIATE;")))
        return false;
    if (body() && exec(QStringLiteral("COMMIT;")))
        return true;
    exec(QStringLiteral("ROLLBACK;"));
    return false;
}

bool SQLiteDatabase::beginGroup()
{
    if (m_inGroup)
        return true;
    if (!exec(QStringLiteral("BEGIN IMMEDIATE;")))
        return false;
    m_inGroup = true;
    return true;
}

bool SQLiteDatabase::commitGroup(const std::function<bool()>& beforeCommit)
{
    if (!m_inGroup)
        return true;
    m_inGroup = false;
    if ((!beforeCommit || beforeCommit()) && exec(QStringLiteral("COMMIT;")))
        return true;
    exec(QStringLiteral("ROLLBACK;"));
    refreshCounts();
    return false;
}

bool SQLiteDatabase::createTables()
{
    for (const QString* statement :
         {&CreateDBInfo, &CreateSearchResult, &CreateStatistics, &CreateErrorMessages})
        if (!exec(*statement))
            return false;

    upgrade();

    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("SELECT count(*) FROM Statistics;")))
    {
        logSqlError(query.lastError());
        return true;
    }
    if (query.next() && query.value(0).toInt() == 0)
    {
        query.finish();
        exec(QStringLiteral("INSERT OR IGNORE INTO Statistics(CollectCount) VALUES (0);"));
    }
    return true;
}

int SQLiteDatabase::schemaVersion()
{
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("SELECT SchemaVersion FROM DBInfo;")) || !query.next())
        return -1;
    return query.value(0).toInt();
}

void SQLiteDatabase::upgrade()
{
    {
        QSqlQuery query(m_db);
        if (query.exec(QStringLiteral("SELECT SchemaVersion FROM DBInfo;")) && !query.next())
        {
            query.finish();
            exec(QStringLiteral("INSERT INTO DBInfo(SchemaVersion) VALUES(0);"));
        }
    }

    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("SELECT SchemaVersion FROM DBInfo;")) || !query.next())
        return;
    const int version = query.value(0).toInt();
    query.finish();
    if (version > LastIndexOnlyVersion)
    {
        // A later build's file: its schema may differ in ways this build cannot know.
        LogMessage(logObject(), m_logHeader, Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
            << "Database scheme version " << version << " is newer than this build knows ("
            << CurrentSchemaVersion << "); the file's schema and indexes are left as they are";
        return;
    }
    if (version >= 0 && version < CurrentSchemaVersion)
    {
        for (int step = version + 1; step <= CurrentSchemaVersion; ++step)
            if (!applyUpgradeStep(step))
                break; // the file stays at the last complete step; the next open tries again
    }
    // The take's indexes rest on columns of the creating statement: made whatever the version.
    makeTakeIndexes(version);
}

bool SQLiteDatabase::makeTakeIndexes(int version)
{
    // Nothing is written (and no lock taken) when the file has them already: the configuration
    // program may hold the file at this moment.
    QSet<QString> present;
    {
        QSqlQuery query(m_db);
        if (!query.exec(QStringLiteral(
                "SELECT lower(name) FROM sqlite_master WHERE type = 'index' AND tbl_name = 'SearchResult';")))
        {
            logSqlError(query.lastError());
            return false;
        }
        while (query.next())
            present.insert(query.value(0).toString());
    }
    const bool versionBack = version > CurrentSchemaVersion && version <= LastIndexOnlyVersion;
    bool needed = versionBack;
    for (const char* name : ReplacedIndexes)
        needed = needed || present.contains(QString::fromLatin1(name).toLower());
    for (const TakeIndex& index : TakeIndexes)
        needed = needed || !present.contains(QString::fromLatin1(index.name).toLower());
    if (!needed)
        return true;
    if (versionBack)
        LogMessage(logObject(), m_logHeader, Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
            << "Setting database scheme version " << version << " of an earlier build back to "
            << CurrentSchemaVersion;
    return runInTransaction(
        [&]
        {
            for (const char* name : ReplacedIndexes)
                if (!exec(QStringLiteral("DROP INDEX IF EXISTS %1;").arg(QLatin1String(name))))
                    return false;
            for (const TakeIndex& index : TakeIndexes)
            {
                const QString where =
                    index.where ? QStringLiteral(" WHERE ") + QLatin1String(index.where) : QString();
                if (!exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON SearchResult(%2)%3;")
                              .arg(QLatin1String(index.name), QLatin1String(index.columns), where)))
                    return false;
            }
            if (!versionBack)
                return true;
            QSqlQuery query(m_db);
            query.prepare(QStringLiteral("UPDATE DBInfo SET SchemaVersion=:version;"));
            query.bindValue(QStringLiteral(":version"), CurrentSchemaVersion);
            if (query.exec())
                return true;
            logSqlError(query.lastError());
            return false;
        });
}

bool SQLiteDatabase::columnExists(const QString& table, const QString& column)
{
    // Table names come from the fixed list of schema changes only.
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("PRAGMA table_info(%1);").arg(table)))
        return false;
    while (query.next())
        if (query.value(1).toString().compare(column, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool SQLiteDatabase::applyUpgradeStep(int step)
{
    LogMessage(logObject(), m_logHeader, Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
        << "Updating database scheme to version " << step;
    // A step is all or nothing: a crash or a failure leaves the file at the step before. A
    // column that is already there (a file an older program left half-upgraded) is kept.
    return runInTransaction(
        [&]
        {
            for (const SchemaChange& change : SchemaChanges)
            {
                if (change.step != step)
                    continue;
                QString statement;
                if (change.column)
                {
                    if (columnExists(QLatin1String(change.table), QLatin1String(change.column)))
                        continue;
                    statement = QStringLiteral("ALTER TABLE %1 ADD COLUMN %2;")
                                    .arg(QLatin1String(change.table), QLatin1String(change.definition));
                }
                else
                {
                    statement = QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2(%3);")
                                    .arg(QLatin1String(change.index), QLatin1String(change.table),
                                         QLatin1String(change.definition));
                }
                if (!exec(statement))
                    return false;
            }
            QSqlQuery query(m_db);
            query.prepare(QStringLiteral("UPDATE DBInfo SET SchemaVersion=:version;"));
            query.bindValue(QStringLiteral(":version"), step);
            if (query.exec())
                return true;
            logSqlError(query.lastError());
            return false;
        });
}

QList<Zor::Uuid> SQLiteDatabase::takeNextItems(int limit, QList<Zor::Uuid>* neverTried)
{
    QList<Zor::Uuid> ids;
    // A negative LIMIT would mean no limit at all.
    if (limit <= 0)
        return ids;
    ids.reserve(limit);
    if (m_takenRows.size() > MaxTakenRows)
        m_takenRows.clear();
    const qint64 exportTime = nowMsecs() / 1000;
    // Appends the rows one statement took (also to `fresh` when given); false when it failed.
    const auto take = [&](const QString& statement, qint64* lastRowid, QList<Zor::Uuid>* fresh)
    {
        QSqlQuery* cached = cachedQuery(statement);
        if (!cached)
            return false;
        QSqlQuery& query = *cached;
        query.bindValue(QStringLiteral(":exporttime"), exportTime);
        query.bindValue(QStringLiteral(":limit"), limit - static_cast<int>(ids.size()));
        if (lastRowid)
            query.bindValue(QStringLiteral(":after"), *lastRowid);
        if (!query.exec())
        {
            logSqlError(query.lastError());
            return false;
        }
        while (query.next())
        {
            const Zor::Uuid id(query.value(1).toString().toLatin1().constData());
            const qint64 rowid = query.value(0).toLongLong();
            ids.append(id);
            if (fresh)
                fresh->append(id);
            m_takenRows[takenKey(id)] = rowid;
            if (lastRowid)
                *lastRowid = std::max(*lastRowid, rowid);
        }
        // The statement's changes are committed when it is reset.
        query.finish();
        return true;
    };
    // The rest may hold ids never tried too, but none can be told apart once taken: they count as
    // tried.
    if (take(TakeNeverTried, &m_lastNeverTriedRowid, neverTried) && ids.size() < limit &&
        take(TakeRetried, nullptr, nullptr) && ids.size() < limit)
        take(TakeAnyOther, nullptr, nullptr);
    adjustCount(m_notExportedCount, -static_cast<int>(ids.size()));
    return ids;
}

bool SQLiteDatabase::updateSearchResult(const Zor::Uuid& id, int exported, const QString& errorMessage)
{
    const QVariant boundError = errorMessage.isEmpty() ? QVariant(QMetaType::fromType<QString>())
                                                       : QVariant(boundedText(errorMessage));
    const auto taken = m_takenRows.find(takenKey(id));
    if (taken != m_takenRows.end())
    {
        const qint64 rowid = taken->second;
        m_takenRows.erase(taken);
        QSqlQuery* byRow = cachedQuery(UpdateTakenSearchResult);
        if (!byRow)
            return false;
        byRow->bindValue(QStringLiteral(":exported"), exported);
        byRow->bindValue(QStringLiteral(":exporttime"), nowMsecs() / 1000);
        byRow->bindValue(QStringLiteral(":errormessage"), boundError);
        byRow->bindValue(QStringLiteral(":rowid"), rowid);
        byRow->bindValue(QStringLiteral(":conversationid"), canonicalUuidText(id));
        if (!byRow->exec())
        {
            logSqlError(byRow->lastError());
            return false;
        }
        if (byRow->numRowsAffected() == 1)
        {
            // It was in work, so it counts as not exported only when it goes back.
            adjustCount(m_notExportedCount, exported == NotExported);
            return true;
        }
        // The row changed since the take (a reset, a return): the lookup by id below decides.
    }

    // The row's state before, for the count of rows not exported (a lookup by the key).
    int before = -1;
    if (m_notExportedCount >= 0)
    {
        QSqlQuery* state = cachedQuery(
            QStringLiteral("SELECT Exported FROM SearchResult WHERE ConversationID = :conversationid;"));
        if (state)
            state->bindValue(QStringLiteral(":conversationid"), canonicalUuidText(id));
        if (!state || !state->exec())
            m_notExportedCount = -1;
        else if (state->next())
            before = state->value(0).toInt();
        // Ends its read: a statement left active would keep the log from being checkpointed.
        if (state)
            state->finish();
    }
    QSqlQuery* cached = cachedQuery(UpdateSearchResult);
    if (!cached)
        return false;
    QSqlQuery& query = *cached;
    query.bindValue(QStringLiteral(":exported"), exported);
    query.bindValue(QStringLiteral(":exporttime"), nowMsecs() / 1000);
    query.bindValue(QStringLiteral(":errormessage"), boundError);
    query.bindValue(QStringLiteral(":conversationid"), canonicalUuidText(id));
    if (query.exec())
    {
        if (before >= 0)
            adjustCount(m_notExportedCount, (exported == NotExported) - (before == NotExported));
        return true;
    }
    logSqlError(query.lastError());
    return false;
}

bool SQLiteDatabase::putBackFailed(const Zor::Uuid& id, const QString& errorMessage)
{
    // Without a text the row would look like one never tried that went back unfinished.
    return updateSearchResult(id, NotExported,
                              errorMessage.isEmpty() ? QStringLiteral("Export failed; tried again later")
                                                     : errorMessage);
}

void SQLiteDatabase::refreshCounts()
{
    QSqlQuery query(m_db);
    m_storedCount = query.exec(QStringLiteral("SELECT count(*) FROM SearchResult;")) && query.next()
                        ? query.value(0).toInt()
                        : -1;
    m_notExportedCount =
        query.exec(QStringLiteral("SELECT count(*) FROM SearchResult WHERE Exported = 0;")) && query.next()
            ? query.value(0).toInt()
            : -1;
}

int SQLiteDatabase::storedCount()
{
    if (m_storedCount < 0)
        refreshCounts();
    return std::max(m_storedCount, 0);
}

int SQLiteDatabase::notExportedCount()
{
    if (m_notExportedCount < 0)
        refreshCounts();
    return std::max(m_notExportedCount, 0);
}

void SQLiteDatabase::adjustCount(int& count, int delta)
{
    // A count that went below zero missed a change: count again when it is next read.
    if (count >= 0)
        count = count + delta >= 0 ? count + delta : -1;
}

int SQLiteDatabase::countOf(const QString& statement)
{
    QSqlQuery query(m_db);
    if (!query.exec(statement))
    {
        logSqlError(query.lastError());
        return 0;
    }
    return query.next() ? query.value(0).toInt() : 0;
}

int SQLiteDatabase::countNotExported()
{
    return countOf(QStringLiteral("SELECT count(*) FROM SearchResult WHERE Exported = 0;"));
}

int SQLiteDatabase::countAll()
{
    return countOf(QStringLiteral("SELECT count(*) FROM SearchResult;"));
}

bool SQLiteDatabase::hasItemsInWork()
{
    return countInWork() > 0;
}

int SQLiteDatabase::countInWork()
{
    return countOf(QStringLiteral("SELECT count(*) FROM SearchResult WHERE Exported = 2;"));
}

QList<Zor::Uuid> SQLiteDatabase::idsInWork()
{
    QList<Zor::Uuid> ids;
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("SELECT ConversationID FROM SearchResult WHERE Exported = 2;")))
    {
        logSqlError(query.lastError());
        return ids;
    }
    while (query.next())
        ids.append(Zor::Uuid(query.value(0).toString().toLatin1().constData()));
    return ids;
}

bool SQLiteDatabase::resetItemsInWork()
{
    QSqlQuery query(m_db);
    if (query.exec(QStringLiteral("UPDATE SearchResult SET Exported = 0 WHERE Exported = 2;")))
    {
        adjustCount(m_notExportedCount, query.numRowsAffected());
        m_takenRows.clear();
        return true;
    }
    logSqlError(query.lastError());
    return false;
}

bool SQLiteDatabase::storeSearchResults(const QList<Zor::Uuid>& ids)
{
    // One transaction per page: all ids or none, and one sync of the file instead of one per id.
    int added = 0;
    if (!execForEachId(InsertSearchResult, ids, &added))
        return false;
    adjustCount(m_storedCount, added);
    adjustCount(m_notExportedCount, added);
    return true;
}

bool SQLiteDatabase::returnItemsInWork(const QList<Zor::Uuid>& ids)
{
    for (const Zor::Uuid& id : ids)
        m_takenRows.erase(takenKey(id));
    int returned = 0;
    if (!execForEachId(QStringLiteral("UPDATE SearchResult SET Exported = 0 WHERE ConversationID = "
                                      ":conversationid AND Exported = 2;"),
                       ids, &returned))
        return false;
    adjustCount(m_notExportedCount, returned);
    return true;
}

bool SQLiteDatabase::markInWork(const QList<Zor::Uuid>& ids)
{
    int marked = 0;
    if (!execForEachId(QStringLiteral("UPDATE SearchResult SET Exported = 2 WHERE ConversationID = "
                                      ":conversationid AND Exported = 0;"),
                       ids, &marked))
        return false;
    adjustCount(m_notExportedCount, -marked);
    return true;
}

bool SQLiteDatabase::execForEachId(const QString& statement, const QList<Zor::Uuid>& ids, int* changedRows)
{
    if (ids.isEmpty())
        return true;
    return runInTransaction(
        [&]
        {
            QSqlQuery query(m_db);
            if (!query.prepare(statement))
            {
                logSqlError(query.lastError());
                return false;
            }
            for (const Zor::Uuid& id : ids)
            {
                query.bindValue(0, canonicalUuidText(id));
                if (!query.exec())
                {
                    logSqlError(query.lastError());
                    return false;
                }
                if (changedRows)
                    *changedRows += std::max(query.numRowsAffected(), 0);
            }
            return true;
        });
}

bool SQLiteDatabase::deleteSearchResults()
{
    if (!exec(QStringLiteral("DELETE FROM SearchResult;")))
    {
        m_storedCount = m_notExportedCount = -1;
        return false;
    }
    m_storedCount = m_notExportedCount = 0;
    m_takenRows.clear();
    // New rows start again at rowid 1.
    m_lastNeverTriedRowid = 0;
    return true;
}

const char* SQLiteDatabase::statisticsColumn(int item)
{
    switch (item)
    {
    case ModelStatusItem::CollectCount:
        return "CollectCount";
    case ModelStatusItem::CollectCurrent:
        return "CollectCurrent";
    case ModelStatusItem::DownloadCount:
        return "DownloadCount";
    case ModelStatusItem::DownloadCurrent:
        return "DownloadCurrent";
    case ModelStatusItem::DownloadSucceeds:
        return "Succeeds";
    case ModelStatusItem::DownloadErrors:
        return "Errors";
    case ModelStatusItem::MetadataFiles:
        return "MetadataFiles";
    case ModelStatusItem::CsvFiles:
        return "CsvFiles";
    case ModelStatusItem::ConnectionStatus:
        return "ConnectionStatus";
    case ModelStatusItem::TTLChanges:
        return "TTLChanges";
    default: // NextExecution has a statement of its own
        return nullptr;
    }
}

const char* SQLiteDatabase::increasableStatisticsColumn(int item)
{
    if (item == ModelStatusItem::ConnectionStatus)
        return nullptr;
    return statisticsColumn(item);
}

bool SQLiteDatabase::setStatistics(int item, const QVariant& value)
{
    const char* column = statisticsColumn(item);
    if (!column)
        return false;
    QSqlQuery* cached =
        cachedQuery(QStringLiteral("UPDATE Statistics SET %1=:value;").arg(QLatin1String(column)));
    if (!cached)
        return false;
    QSqlQuery& query = *cached;
    query.bindValue(QStringLiteral(":value"), value);
    if (query.exec())
        return true;
    logSqlError(query.lastError());
    return false;
}

bool SQLiteDatabase::increaseStatistics(int item, int count)
{
    const char* column = increasableStatisticsColumn(item);
    if (!column)
        return false;
    QSqlQuery* cached =
        cachedQuery(QStringLiteral("UPDATE Statistics SET %1=%1+:count;").arg(QLatin1String(column)));
    if (!cached)
        return false;
    QSqlQuery& query = *cached;
    query.bindValue(QStringLiteral(":count"), count);
    if (query.exec())
        return true;
    logSqlError(query.lastError());
    return false;
}

bool SQLiteDatabase::resetCurrentStatistics()
{
    return exec(QStringLiteral("UPDATE Statistics SET CollectCurrent=0, DownloadCurrent=0;"));
}

bool SQLiteDatabase::resetSearchStatistics()
{
    m_statisticsBeforeSearch.clear();
    QSqlQuery query(m_db);
    if (query.exec(
            QStringLiteral("SELECT %1 FROM Statistics;").arg(QLatin1String(SearchStatisticsColumns))) &&
        query.next())
        for (int i = 0; i < query.record().count(); ++i)
            m_statisticsBeforeSearch.append(query.value(i));
    return exec(QStringLiteral("UPDATE Statistics SET CollectCount=0, CollectCurrent=0, DownloadCount=0, "
                               "DownloadCurrent=0, Errors=0, Succeeds=0, MetadataFiles=0, CsvFiles=0, "
                               "TTLChanges=0;"));
}

bool SQLiteDatabase::restoreSearchStatistics()
{
    const QStringList columns = QString::fromLatin1(SearchStatisticsColumns).split(QStringLiteral(", "));
    if (m_statisticsBeforeSearch.size() != columns.size())
        return false;
    QStringList assignments;
    for (const QString& column : columns)
        assignments.append(column + QStringLiteral("=?"));
    QSqlQuery query(m_db);
    if (!query.prepare(
            QStringLiteral("UPDATE Statistics SET %1;").arg(assignments.join(QStringLiteral(", ")))))
    {
        logSqlError(query.lastError());
        return false;
    }
    for (const QVariant& value : std::as_const(m_statisticsBeforeSearch))
        query.addBindValue(value);
    if (query.exec())
        return true;
    logSqlError(query.lastError());
    return false;
}

bool SQLiteDatabase::storeNextExecution(qint64 msecs)
{
    QSqlQuery query(m_db);
    if (!query.prepare(QStringLiteral("UPDATE Statistics SET NextExecution=:value;")))
    {
        logSqlError(query.lastError());
        return false;
    }
    query.bindValue(QStringLiteral(":value"), msecs);
    if (query.exec())
        return true;
    logSqlError(query.lastError());
    return false;
}

bool SQLiteDatabase::searchActive()
{
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("SELECT SearchActive FROM DBInfo;")) || !query.next())
        return false;
    return query.value(0).toBool();
}

bool SQLiteDatabase::singleFinished()
{
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("SELECT SingleFinished FROM DBInfo;")) || !query.next())
        return false;
    return query.value(0).toBool();
}

bool SQLiteDatabase::csvActive()
{
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("SELECT CsvActive FROM DBInfo;")) || !query.next())
        return false;
    return query.value(0).toBool();
}

QString SQLiteDatabase::csvFile()
{
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("SELECT CsvFile FROM DBInfo;")) || !query.next())
        return QString();
    return query.value(0).toString();
}

bool SQLiteDatabase::setSearchActive(bool active)
{
    return exec(active ? QStringLiteral("UPDATE DBInfo SET SearchActive=1;")
                       : QStringLiteral("UPDATE DBInfo SET SearchActive=0;"));
}

bool SQLiteDatabase::setCsvActive(bool active)
{
    return exec(active ? QStringLiteral("UPDATE DBInfo SET CsvActive=1;")
                       : QStringLiteral("UPDATE DBInfo SET CsvActive=0;"));
}

bool SQLiteDatabase::setCsvFile(const QString& fileName)
{
    QSqlQuery query(m_db);
    if (!query.prepare(QStringLiteral("UPDATE DBInfo SET CsvFile=:csvfile;")))
    {
        logSqlError(query.lastError());
        return false;
    }
    query.bindValue(QStringLiteral(":csvfile"), nonNull(fileName));
    if (query.exec())
        return true;
    logSqlError(query.lastError());
    return false;
}

bool SQLiteDatabase::startRunCsvFile(const QString& fileName)
{
    return runInTransaction(
        [&] { return setCsvFile(fileName) && increaseStatistics(ModelStatusItem::MetadataFiles, 1); });
}

bool SQLiteDatabase::setSingleFinished(bool finished)
{
    return exec(QStringLiteral("UPDATE DBInfo SET SingleFinished=%1;").arg(finished ? 1 : 0));
}

bool SQLiteDatabase::insertErrorMessage(const QString& message, const QString& description)
{
    QSqlQuery query(m_db);
    if (!query.prepare(InsertErrorMessage))
    {
        logSqlError(query.lastError());
        return false;
    }
    const qint64 occurred = nowMsecs();
    query.bindValue(QStringLiteral(":occurred1"), occurred);
    query.bindValue(QStringLiteral(":occurred2"), occurred);
    query.bindValue(QStringLiteral(":occurred3"), occurred);
    // Texts from a peer may be as long as its answer; the configuration program reads them all.
    query.bindValue(QStringLiteral(":errormessage"), nonNull(boundedText(message)));
    query.bindValue(QStringLiteral(":errordescription"), nonNull(boundedText(description)));
    if (query.exec())
        return true;
    logSqlError(query.lastError());
    return false;
}

} // namespace Zor::Vyr
