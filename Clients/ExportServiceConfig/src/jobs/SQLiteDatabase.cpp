#include "jobs/SQLiteDatabase.h"

#include <Zor/SharedFolder.h>
#include <Zor/Vyr/JobDatabaseFiles.h>
#include <Zor/Vyr/LogMessage.h>

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace Zor::Vyr
{

namespace
{
// The service's connection settings: the same user, the same (inert) password, the same wait for
// a lock the service holds.
QString connectionPassword()
{
    return QStringLiteral("%1%2%3").arg(QStringLiteral("Zf7"), QStringLiteral("qRw"), QStringLiteral("D4n"));
}
constexpr int s_nBusyTimeoutMs = 5000;

const QString s_statistics =
    QStringLiteral("SELECT CollectCount, CollectCurrent, DownloadCount, DownloadCurrent, Errors, Succeeds, "
                   "NextExecution, MetadataFiles, CsvFiles, ConnectionStatus, TTLChanges FROM Statistics;");
const QString s_deleteErrors = QStringLiteral("DELETE FROM ErrorMessages;");
const QString s_errorPage = QStringLiteral("SELECT * FROM ErrorMessages ORDER BY 1 LIMIT ? OFFSET ?;");
const QString s_errorAt = QStringLiteral("SELECT * FROM ErrorMessages LIMIT 1 OFFSET ?;");
const QString s_exportedErrors =
    QStringLiteral("SELECT count(*) FROM SearchResult WHERE exported=1 AND ErrorMessage IS NOT NULL;");
const QString s_exported = QStringLiteral("SELECT count(*) FROM SearchResult WHERE exported=1;");
// Conversations whose export failed and that are to be tried again: the service puts them back as
// not exported with the time of the try, and a run that tries them again keeps their failure's
// text while they are in work (2).
const QString s_retried =
    QStringLiteral("SELECT (SELECT count(*) FROM SearchResult WHERE exported=0 AND ExportTime IS NOT NULL) + "
                   "(SELECT count(*) FROM SearchResult WHERE exported=2 AND ErrorMessage IS NOT NULL);");
const QString s_setSingleFinished = QStringLiteral("UPDATE DBInfo SET SingleFinished=?;");
const QString s_clearSingleFinished =
    QStringLiteral("UPDATE DBInfo SET SingleFinished=0 WHERE SingleFinished<>0;");
const QString s_singleFinished = QStringLiteral("SELECT SingleFinished FROM DBInfo;");

const char* const s_statisticNames[] = {
    "CollectStatusCount",    "CollectStatusCurrent", "DownloadStatusCount",
    "DownloadStatusCurrent", "DownloadStatusErrors", "DownloadStatusSucceeds",
    "NextExecution",         "MetadataFiles",        "CsvFiles",
    "ConnectionStatus",      "TTLChanges",
};

QString statisticKey(const char* name)
{
    return QStringLiteral("FerrowStatus/") + QLatin1String(name);
}

// Runs a statement with bound values; false when it fails.
bool run(QSqlQuery& query, const QString& sql, const QList<QVariant>& values = {})
{
    if (!query.prepare(sql))
        return false;
    for (const QVariant& value : values)
        query.addBindValue(value);
    return query.exec();
}

// The statement failed because another connection holds the database (SQLITE_BUSY, SQLITE_LOCKED).
bool isBusy(const QSqlQuery& query)
{
    const QString code = query.lastError().nativeErrorCode();
    return code == QLatin1String("5") || code == QLatin1String("6");
}
} // namespace

SQLiteDatabase::SQLiteDatabase(const QString& name)
{
    QString fileName = name;
    m_connectionName = name;
    if (QFileInfo(name).suffix() != QLatin1String("sqlite"))
        fileName += QLatin1String(".sqlite");
    else
        m_connectionName.remove(QStringLiteral(".sqlite"));
    m_filePath = QDir::current().absoluteFilePath(fileName);
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    // The name is set at each open.
    m_db.setUserName(QStringLiteral("Ferrow"));
    m_db.setPassword(connectionPassword());
    m_db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(s_nBusyTimeoutMs));
}

SQLiteDatabase::~SQLiteDatabase()
{
    close();
    m_db = QSqlDatabase();
    m_logger = Zor::IRefObject<Zor::LogObject>();
}

bool SQLiteDatabase::open()
{
    if (m_db.isOpen())
        return true;
    // The data folder is the group's: a member may have put a link to one of this user's own
    // files, a FIFO or another name of some file in place of the database or a file SQLite keeps
    // beside it. Such a name is refused, said once while it stays.
    QString refusedName;
    if (const int refused = checkJobDatabaseFiles(m_filePath, &refusedName))
    {
        const QString refusal = QString::fromStdString(
            Zor::SharedFolder::refusal(refusedName.toStdString(), refused, "the data folder"));
        if (refusal != m_refusal)
            LogMessage(logObject(), logName(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
                << refusal << "; the job's statistics and errors are not read";
        m_refusal = refusal;
        return false;
    }
    m_refusal.clear();
    if (!QFileInfo(m_filePath).isFile())
        return false;
    // A URI that only opens an existing file (the service creates its databases, with the rights
    // it needs to write them), and that never reaches it or its companions through a link.
    m_db.setDatabaseName(jobDatabaseUri(m_filePath, QStringLiteral("mode=rw")));
    return m_db.open();
}

bool SQLiteDatabase::isOpen() const
{
    return m_db.isOpen();
}

void SQLiteDatabase::close()
{
    if (!m_db.isOpen())
        return;
    m_db.close();
    LogMessage(logObject(), logName(), Zor::LOG_INFO, Zor::LOG_TYPE_INFO)
        << "Closed connection to " << m_connectionName;
}

Zor::LogObject* SQLiteDatabase::logObject()
{
    if (m_logger.isNull())
        m_logger = Zor::IRefObject<Zor::LogObject>(Zor::LogObject::getLogObject(Zor::String("SQLiteDB")));
    return m_logger.ptr();
}

const Zor::String& SQLiteDatabase::logName() const
{
    static const Zor::String name;
    return name;
}

QSettingsMap SQLiteDatabase::readStatistics(bool* busy)
{
    QSettingsMap map;
    if (busy)
        *busy = false;
    if (!m_db.isOpen())
        return map;
    QSqlQuery query(m_db);
    // Each statement waits out the busy time-out: once one found the database locked, the
    // others would only wait as long again.
    const auto read = [&](const QString& sql)
    {
        if (run(query, sql))
            return query.next();
        if (busy && isBusy(query))
            *busy = true;
        return false;
    };
    if (read(s_statistics))
    {
        int column = 0;
        for (const char* name : s_statisticNames)
            map.insert(statisticKey(name), query.value(column++));
    }
    int errorsTotal = 0;
    if ((!busy || !*busy) && read(s_exportedErrors))
    {
        errorsTotal = query.value(0).toInt();
        map.insert(statisticKey("DownloadErrorsTotal"), errorsTotal);
    }
    if ((!busy || !*busy) && read(s_exported))
        map.insert(statisticKey("DownloadStatusTotal"), query.value(0).toInt() - errorsTotal);
    // A failing run puts its conversations back to be tried again: until one is exported, its
    // failed try counts as a failure.
    if ((!busy || !*busy) && read(s_retried))
    {
        const int retries = query.value(0).toInt();
        map.insert(statisticKey("DownloadRetries"), retries);
        map.insert(statisticKey("DownloadErrorsTotal"), errorsTotal + retries);
    }
    if ((!busy || !*busy) && read(s_singleFinished))
        map.insert(statisticKey("SingleFinished"), query.value(0).toBool());
    return map;
}

ErrorMap SQLiteDatabase::readErrors(const QString& sql, const QList<QVariant>& values)
{
    ErrorMap errors;
    if (!m_db.isOpen())
        return errors;
    QSqlQuery query(m_db);
    if (!run(query, sql, values))
        return errors;
    while (query.next())
        errors.insert(query.value(0).toLongLong(),
                      QStringList{query.value(1).toString(), query.value(2).toString()});
    return errors;
}

ErrorMap SQLiteDatabase::readErrorMessages(qlonglong offset)
{
    return readErrors(s_errorPage, {qlonglong(100), offset});
}

ErrorMap SQLiteDatabase::readErrorMessages(qlonglong count, qlonglong offset)
{
    return readErrors(s_errorPage, {count, offset});
}

bool SQLiteDatabase::hasErrorMessageAt(qlonglong offset)
{
    if (!m_db.isOpen())
        return false;
    QSqlQuery query(m_db);
    return run(query, s_errorAt, {offset}) && query.next();
}

bool SQLiteDatabase::setSingleFinished()
{
    if (!m_db.isOpen())
        return false;
    QSqlQuery query(m_db);
    return run(query, s_clearSingleFinished) && query.numRowsAffected() > 0;
}

void SQLiteDatabase::restoreSingleFinished()
{
    if (!m_db.isOpen())
        return;
    QSqlQuery query(m_db);
    run(query, s_setSingleFinished, {1});
}

bool SQLiteDatabase::clearErrorMessages()
{
    if (!m_db.isOpen())
        return false;
    QSqlQuery query(m_db);
    if (run(query, s_deleteErrors))
        return true;
    LogMessage(logObject(), logName(), Zor::LOG_INFO, Zor::LOG_TYPE_WARNING)
        << "The error list of " << m_connectionName << " could not be emptied: " << query.lastError().text();
    return false;
}

} // namespace Zor::Vyr
