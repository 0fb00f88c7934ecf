#pragma once

#include <QString>

namespace Zor::Vyr
{

// A job database "<job id>.sqlite" and the files SQLite keeps beside it lie in the data folder,
// which the group shares: a member may put a link, a FIFO or another name of some other file
// under any of those names. Both programs reach them only as they are there.

// The suffixes of the files SQLite keeps beside a database: its rollback journal, its
// write-ahead log and the log's index.
inline constexpr const char* JobDatabaseCompanions[] = {"-journal", "-wal", "-shm"};

// Looks at the database file and its companions in their folder without following a link and
// without opening them (closing a descriptor of the file would drop the locks SQLite holds on it
// for another connection of this process): each must be missing or a regular file with no other
// name. 0, or the refusal as SharedFolder names it (ELOOP, EISDIR, EMLINK, NotAFile; another
// errno when the folder cannot be read) with the file's name, without its folder, in
// Out_refusedName.
int checkJobDatabaseFiles(const QString& databasePath, QString* Out_refusedName);

// The URI (for Qt's driver option QSQLITE_OPEN_URI) under which SQLite opens the database: its
// folder by its real path, the file and its companions never through a link, as
// SQLITE_OPEN_NOFOLLOW would (an open flag Qt's driver cannot pass). parameters: further URI
// parameters such as "mode=rw".
QString jobDatabaseUri(const QString& databasePath, const QString& parameters = QString());

// The database's path with its folder's real path (the data folder itself may be a link that an
// administrator made), for SQLite's own open with SQLITE_OPEN_NOFOLLOW, which refuses a link in
// any part of the path.
QString jobDatabaseRealPath(const QString& databasePath);

} // namespace Zor::Vyr
