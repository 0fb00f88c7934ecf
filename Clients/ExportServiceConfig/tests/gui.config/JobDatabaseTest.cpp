// The job database reader against databases made by the sqlite3 program: the current schema and
// an older one.

#include "GuiTestEnvironment.h"

#include "jobs/SQLiteDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

using namespace Zor::Vyr;

namespace
{

// Feeds the SQL to the sqlite3 program's standard input and returns its trimmed output, so a
// one-value SELECT compares directly with a string such as "0". The checks are EXPECT because
// gtest's ASSERT macros need a function that returns void; after a failure the caller still gets
// whatever was printed.
QString runSqlite(const QString& path, const QString& sql)
{
    QProcess sqlite;
    sqlite.start("sqlite3", {path});
    sqlite.write(sql.toUtf8());
    // The end of input makes sqlite3 exit; with the channel left open the wait below would run to
    // its limit.
    sqlite.closeWriteChannel();
    EXPECT_TRUE(sqlite.waitForFinished(60000));
    EXPECT_EQ(sqlite.exitCode(), 0) << sqlite.readAllStandardError().constData();
    return QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed();
}

// The eleven statistics differ from each other so that a mixed-up column shows. Of the
// SearchResult rows, a and c are exported without a message, b is exported with one, d is
// untouched, and e has an export time without being exported. The recursion counts i from 0 to
// 249, which gives 250 messages keyed 1000 to 1249.
const char* const s_currentSchema = R"(
CREATE TABLE DBInfo (SchemaVersion INT NOT NULL DEFAULT 0, SearchActive INT NOT NULL DEFAULT 0,
  CsvActive INT NOT NULL DEFAULT 0, SingleFinished INT NOT NULL DEFAULT 0, CsvFile VARCHAR(200) NOT NULL DEFAULT '');
INSERT INTO DBInfo (SchemaVersion, SingleFinished) VALUES (6, 1);
CREATE TABLE SearchResult (ConversationID CHAR(36) NOT NULL, Exported INT NOT NULL DEFAULT 0, ExportTime INT NULL,
  DeleteTimePoint INT NULL, ErrorMessage VARCHAR(200) NULL, PRIMARY KEY(ConversationID));
CREATE TABLE Statistics (CollectCount INT NOT NULL DEFAULT 0, CollectCurrent INT NOT NULL DEFAULT 0,
  DownloadCount INT NOT NULL DEFAULT 0, DownloadCurrent INT NOT NULL DEFAULT 0, Errors INT NOT NULL DEFAULT 0,
  Succeeds INT NOT NULL DEFAULT 0, NextExecution INT NOT NULL DEFAULT 0, MetadataFiles INT NOT NULL DEFAULT 0,
  CsvFiles INT NOT NULL DEFAULT 0, ConnectionStatus INT NOT NULL DEFAULT 0, TTLChanges INT NOT NULL DEFAULT 0);
INSERT INTO Statistics VALUES (1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11);
CREATE TABLE ErrorMessages (Occured BIGINT NOT NULL, ErrorMessage VARCHAR(200) NOT NULL DEFAULT '',
  ErrorDescription VARCHAR(200) NOT NULL DEFAULT '', PRIMARY KEY(Occured));
INSERT INTO SearchResult VALUES ('a', 1, 0, 0, NULL), ('b', 1, 0, 0, 'failed'), ('c', 1, 0, 0, NULL),
  ('d', 0, NULL, 0, NULL), ('e', 0, 1700000000, 0, NULL);
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 249)
  INSERT INTO ErrorMessages SELECT 1000 + i, 'message ' || i, 'description ' || i FROM n;
)";

class JobDatabase : public testing::Test
{
protected:
    // Makes the folder the process's working directory, since the tests name their databases
    // without a path. Each test uses a file name of its own: CREATE TABLE fails where the table
    // already exists.
    void SetUp() override
    {
        folder = ZorTest::GuiTestEnvironment::testFolder() + "/db";
        QDir().mkpath(folder);
        QDir::setCurrent(folder);
    }
    QString folder;
};

TEST_F(JobDatabase, CurrentSchemaStatisticsAndErrorPages)
{
    runSqlite(folder + "/abc.sqlite", s_currentSchema);
    SQLiteDatabase database("abc");
    EXPECT_EQ(database.connectionName(), "abc");
    ASSERT_TRUE(database.open());
    const QSettingsMap statistics = database.readStatistics();
    // The first eleven values are the Statistics row in column order. The last three are counted
    // from SearchResult: errors are b and e (2), retries are e alone (1), and the total is the
    // rows exported without a message, a and c (2).
    const std::pair<const char*, int> expected[] = {
        {"CollectStatusCount", 1},    {"CollectStatusCurrent", 2}, {"DownloadStatusCount", 3},
        {"DownloadStatusCurrent", 4}, {"DownloadStatusErrors", 5}, {"DownloadStatusSucceeds", 6},
        {"NextExecution", 7},         {"MetadataFiles", 8},        {"CsvFiles", 9},
        {"ConnectionStatus", 10},     {"TTLChanges", 11},          {"DownloadErrorsTotal", 2},
        {"DownloadRetries", 1},       {"DownloadStatusTotal", 2}};
    for (const auto& [name, value] : expected)
        EXPECT_EQ(statistics.value(QStringLiteral("FerrowStatus/") + name).toInt(), value) << name;
    EXPECT_EQ(statistics.value("FerrowStatus/SingleFinished"), QVariant(true));
    EXPECT_EQ(statistics.size(), 15);

    // A page starts at the given offset and holds at most 100 messages: of 250, offsets 0 and 100
    // give full pages and 200 gives the remaining 50, from key 1000 + 200 on.
    EXPECT_EQ(database.readErrorMessages(0).size(), 100);
    EXPECT_EQ(database.readErrorMessages(100).size(), 100);
    const ErrorMap last = database.readErrorMessages(200);
    ASSERT_EQ(last.size(), 50);
    EXPECT_EQ(last.firstKey(), 1200);
    EXPECT_EQ(last.first(), QStringList({"message 200", "description 200"}));
    EXPECT_TRUE(database.hasErrorMessageAt(249));
    EXPECT_FALSE(database.hasErrorMessageAt(250));

    // Despite its name the call stores 0 over the 1 the schema inserted. A separate process reads
    // it back, so the value must have reached the file while this connection is still open.
    database.setSingleFinished();
    EXPECT_EQ(runSqlite(folder + "/abc.sqlite", "SELECT SingleFinished FROM DBInfo;"), "0");
}

// This schema has one Statistics column and no ErrorMessages table. The database still opens, but
// even CollectCount, which exists, is left out of the result; the counts from SearchResult and the
// flag remain.
TEST_F(JobDatabase, OlderSchemaGivesTheCountsOnly)
{
    runSqlite(folder + "/old.sqlite", R"(
CREATE TABLE DBInfo (SchemaVersion INT NOT NULL DEFAULT 0, SingleFinished INT NOT NULL DEFAULT 0);
INSERT INTO DBInfo VALUES (4, 0);
CREATE TABLE SearchResult (ConversationID CHAR(36) NOT NULL, Exported INT NOT NULL DEFAULT 0, ExportTime INT NULL,
  DeleteTimePoint INT NULL, ErrorMessage VARCHAR(200) NULL, PRIMARY KEY(ConversationID));
INSERT INTO SearchResult VALUES ('a', 1, 0, 0, NULL);
CREATE TABLE Statistics (CollectCount INT NOT NULL DEFAULT 0);
INSERT INTO Statistics VALUES (1);)");
    SQLiteDatabase database("old.sqlite");
    EXPECT_EQ(database.connectionName(), "old");
    ASSERT_TRUE(database.open());
    const QSettingsMap statistics = database.readStatistics();
    EXPECT_EQ(statistics.keys(),
              QStringList({"FerrowStatus/DownloadErrorsTotal", "FerrowStatus/DownloadRetries",
                           "FerrowStatus/DownloadStatusTotal", "FerrowStatus/SingleFinished"}));
    EXPECT_EQ(statistics.value("FerrowStatus/DownloadStatusTotal").toInt(), 1);
}

TEST_F(JobDatabase, MissingDatabaseIsNotCreated)
{
    // SQLite by default creates an absent file when it opens one for writing, so open() has to
    // refuse by itself. Reads after the refusal give empty results.
    SQLiteDatabase database("missing");
    EXPECT_FALSE(database.open());
    EXPECT_TRUE(database.readStatistics().isEmpty());
    EXPECT_TRUE(database.readErrorMessages(0).isEmpty());
    EXPECT_FALSE(QFile::exists(folder + "/missing.sqlite"));
}

// The data folder is the group's: a member may put a link to one of the desktop user's own files
// (here a database with the same tables) or to a name that does not exist in place of a job
// database or a file SQLite keeps beside it. None is opened, so neither is read nor written by
// clearing the error list or the single-run flag, and no missing name is made; with the link gone
// the job's own database opens.
TEST_F(JobDatabase, LinksInPlaceOfItsFilesReachNothing)
{
    // WAL mode is stored in the file, so later connections use -wal and -shm files as well. SQLite
    // removes both when the last connection closes, which leaves those names free for the links
    // below.
    runSqlite(folder + "/linked.sqlite", QString(s_currentSchema) + "PRAGMA journal_mode=WAL;");
    const QString own = folder + "/own";
    QDir().mkpath(own);
    const QString ownDatabase = own + "/user.sqlite";
    runSqlite(ownDatabase, s_currentSchema);
    const auto content = [](const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray ownBefore = content(ownDatabase);
    const QString missing = own + "/missing";

    // Eight rounds: four names, each linked to an existing database and to a name that does not
    // exist. For the empty suffix the real database is moved aside first; for the others it stays,
    // so a link at a side file alone must be enough to refuse.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        for (const QString& target : {ownDatabase, missing})
        {
            const QString planted = folder + "/linked.sqlite" + suffix;
            SCOPED_TRACE(planted.toStdString() + " -> " + target.toStdString());
            const bool main = *suffix == '\0';
            if (main)
            {
                ASSERT_TRUE(QFile::rename(planted, planted + ".kept"));
            }
            ASSERT_TRUE(QFile::link(target, planted));
            {
                // The inner block destroys the reader before the link is removed and the real file
                // is put back.
                SQLiteDatabase database("linked");
                EXPECT_FALSE(database.open());
                EXPECT_FALSE(database.clearErrorMessages());
                EXPECT_FALSE(database.setSingleFinished());
                database.restoreSingleFinished();
            }
            ASSERT_TRUE(QFile::remove(planted));
            if (main)
            {
                ASSERT_TRUE(QFile::rename(planted + ".kept", planted));
            }
            EXPECT_EQ(content(ownDatabase), ownBefore);
            EXPECT_FALSE(QFileInfo::exists(missing));
        }

    SQLiteDatabase database("linked");
    ASSERT_TRUE(database.open());
    EXPECT_TRUE(database.clearErrorMessages());
    EXPECT_TRUE(database.setSingleFinished());
    database.close();
    EXPECT_EQ(runSqlite(folder + "/linked.sqlite", "SELECT count(*) FROM ErrorMessages;"), "0");
    EXPECT_EQ(runSqlite(ownDatabase, "SELECT count(*) FROM ErrorMessages;"), "250");
    EXPECT_EQ(runSqlite(ownDatabase, "SELECT SingleFinished FROM DBInfo;"), "1");
}

TEST_F(JobDatabase, ReadWaitsForTheServicesLock)
{
    runSqlite(folder + "/busy.sqlite", s_currentSchema);
    SQLiteDatabase database("busy");
    ASSERT_TRUE(database.open());
    // The writer holds the database's lock for a second, as the service does during a write.
    QProcess holder;
    // The word "held" is printed after BEGIN EXCLUSIVE has succeeded, so waiting for output means
    // the lock is taken. The sleep delays the COMMIT on the same pipe, which keeps the transaction
    // open meanwhile.
    holder.start("bash",
                 {"-c", "(echo \"BEGIN EXCLUSIVE; UPDATE Statistics SET CollectCount = 42; SELECT 'held';\"; "
                        "sleep 1; echo 'COMMIT;') | sqlite3 '" +
                            folder + "/busy.sqlite'"});
    ASSERT_TRUE(holder.waitForReadyRead(60000));
    // The schema inserted 1 and the 42 becomes visible with the COMMIT, so this value shows that
    // the read waited instead of failing on the busy database.
    EXPECT_EQ(database.readStatistics().value("FerrowStatus/CollectStatusCount").toInt(), 42);
    holder.waitForFinished(60000);
}

} // namespace
