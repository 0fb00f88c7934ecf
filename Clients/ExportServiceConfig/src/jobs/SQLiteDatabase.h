#pragma once

#include "config/SettingsMap.h"

#include <Zor/IRefObject.h>
#include <Zor/LogObject.h>

#include <QMap>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace Zor::Vyr
{

// One page of a job's error list: time stamp to (message, description), in time order.
using ErrorMap = QMap<qlonglong, QStringList>;

// The configuration program's side of a job database (the service writes it): statistics, the
// error list and the single-run flag. Never creates a database or a table: a job the service has
// not run yet simply has no statistics.
class SQLiteDatabase
{
public:
    // The job id, or a file name ending in ".sqlite"; relative to the current directory (the
    // data folder). Does not open the connection.
    explicit SQLiteDatabase(const QString& name);
    ~SQLiteDatabase();
    SQLiteDatabase(const SQLiteDatabase&) = delete;
    SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;

    // Opens the connection when it is not open; false when the database does not exist (yet) or
    // cannot be opened. The file and SQLite's files beside it are reached only as they are in the
    // folder: a link, a FIFO or a file with another name under one of them is refused (logged
    // once while it stays), so nothing is read from or written to a file elsewhere.
    bool open();
    void close();
    bool isOpen() const;

    // "FerrowStatus/<name>" to the value; a statement that fails leaves its keys out. When the
    // service holds the database locked past the busy time-out the reading stops there and busy
    // (when given) is set. Besides the Statistics row: "DownloadErrorsTotal" (conversations whose
    // export failed: for good, or to be tried again), "DownloadRetries" (those waiting for or in
    // another try), "DownloadStatusTotal" (exported without an error) and "SingleFinished".
    QSettingsMap readStatistics(bool* busy = nullptr);
    // At most 100 errors from the offset on.
    ErrorMap readErrorMessages(qlonglong offset);
    // At most count errors from the offset on (the error list's export).
    ErrorMap readErrorMessages(qlonglong count, qlonglong offset);
    // Whether an error row exists at the offset.
    bool hasErrorMessageAt(qlonglong offset);
    // Clears the single-run flag; true when it was set.
    bool setSingleFinished();
    // Sets the single-run flag again (a save that cleared it was not written).
    void restoreSingleFinished();
    // Empties the error list; false (logged) when the statement failed and the rows stay.
    bool clearErrorMessages();

    // The database file (absolute) and the connection name.
    const QString& filePath() const { return m_filePath; }
    const QString& connectionName() const { return m_connectionName; }

    virtual Zor::LogObject* logObject();
    virtual const Zor::String& logName() const;

private:
    ErrorMap readErrors(const QString& sql, const QList<QVariant>& values);

    Zor::IRefObject<Zor::LogObject> m_logger;
    QSqlDatabase m_db;
    QString m_filePath;
    QString m_connectionName;
    // The refusal last logged; empty once the names are plain again.
    QString m_refusal;
};

} // namespace Zor::Vyr
