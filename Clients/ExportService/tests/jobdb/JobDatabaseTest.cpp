#include "TestSupport.h"
#include "ThreadSleeps.h"
#include "monitor/SQLiteDatabase.h"
#include "monitor/WalCheckpointer.h"

#include <Zor/Vyr/JobDatabaseFiles.h>
#include <Zor/Vyr/ModelEnums.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QSqlQuery>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using FerrowTest::SqliteShell;
using Zor::Vyr::ModelStatusItem;
using Zor::Vyr::SQLiteDatabase;

namespace
{

const QStringList Tables = {QStringLiteral("DBInfo"), QStringLiteral("SearchResult"),
                            QStringLiteral("Statistics"), QStringLiteral("ErrorMessages")};

// The schema as the earlier programs left it after each step, written out here for the shell.
QString schemaAtVersion(int version, bool withInfoRow = true)
{
    QString sql = QStringLiteral(
        "CREATE TABLE DBInfo (SchemaVersion INT NOT NULL DEFAULT 0);\n"
        "CREATE TABLE SearchResult (ConversationID CHAR(36) NOT NULL, Exported INT NOT NULL DEFAULT 0, "
        "ExportTime INT NULL, DeleteTimePoint INT NULL, ErrorMessage VARCHAR(200) NULL, PRIMARY "
        "KEY(ConversationID));\n"
        "CREATE TABLE Statistics (CollectCount INT NOT NULL DEFAULT 0, CollectCurrent INT NOT NULL DEFAULT "
        "0, "
        "DownloadCount INT NOT NULL DEFAULT 0, DownloadCurrent INT NOT NULL DEFAULT 0, Errors INT NOT NULL "
        "DEFAULT 0, "
        "Succeeds INT NOT NULL DEFAULT 0, NextExecution BIGINT NOT NULL DEFAULT 0);\n"
        "CREATE TABLE ErrorMessages (Occured BIGINT NOT NULL, ErrorMessage VARCHAR(200) NOT NULL DEFAULT '', "
        "PRIMARY KEY(Occured));\n"
        "INSERT INTO Statistics(CollectCount) VALUES (5);\n"
        "INSERT INTO SearchResult(ConversationID, Exported) VALUES ('00000000-0000-0000-0000-0000000000aa', "
        "1);\n"
        "INSERT INTO ErrorMessages(Occured, ErrorMessage) VALUES (1700000000000, 'old error');\n");
    if (withInfoRow)
        sql += QStringLiteral("INSERT INTO DBInfo(SchemaVersion) VALUES (0);\n");
    const char* steps[] = {
        "",
        "ALTER TABLE Statistics ADD COLUMN MetadataFiles INT NOT NULL DEFAULT 0;"
        "ALTER TABLE Statistics ADD COLUMN CsvFiles INT NOT NULL DEFAULT 0;",
        "CREATE INDEX Idx_Exported_ErrorMessage ON SearchResult(Exported, ErrorMessage);",
        "ALTER TABLE DBInfo ADD COLUMN SearchActive INT NOT NULL DEFAULT 0;"
        "ALTER TABLE Statistics ADD COLUMN ConnectionStatus INT NOT NULL DEFAULT 0;",
        "ALTER TABLE ErrorMessages ADD COLUMN ErrorDescription VARCHAR(200) NOT NULL DEFAULT '';",
        "ALTER TABLE DBInfo ADD COLUMN CsvActive INT NOT NULL DEFAULT 0;"
        "ALTER TABLE DBInfo ADD COLUMN SingleFinished INT NOT NULL DEFAULT 0;"
        "ALTER TABLE DBInfo ADD COLUMN CsvFile VARCHAR(200) NOT NULL DEFAULT '';",
        "ALTER TABLE Statistics ADD COLUMN TTLChanges INT NOT NULL DEFAULT 0;",
        "CREATE INDEX Idx_Exported_ExportTime ON SearchResult(Exported, ExportTime IS NOT NULL, ExportTime);",
        "DROP INDEX Idx_Exported_ExportTime;"
        "CREATE INDEX Idx_NotExported_ExportTime ON SearchResult"
        "(Exported, ExportTime IS NOT NULL, ExportTime) WHERE Exported = 0;",
        "DROP INDEX Idx_NotExported_ExportTime;"
        "CREATE INDEX Idx_Retried_ExportTime ON SearchResult(Exported, ExportTime) "
        "WHERE Exported = 0 AND ExportTime IS NOT NULL;",
    };
    for (int step = 1; step <= version; ++step)
        sql += QString::fromLatin1(steps[step]) + QLatin1Char('\n');
    if (withInfoRow)
        sql += QStringLiteral("UPDATE DBInfo SET SchemaVersion=%1;\n").arg(version);
    return sql;
}

// Every table's columns and every index, as the shell reports them.
QString schemaReport(const QString& file)
{
    QString sql;
    for (const QString& table : Tables)
        sql += QStringLiteral("SELECT '%1'; PRAGMA table_info(%1);\n").arg(table);
    sql +=
        QStringLiteral("SELECT name, tbl_name, sql FROM sqlite_master WHERE type = 'index' ORDER BY name;\n");
    return SqliteShell::run(file, sql);
}

Zor::Uuid idNumber(uint64_t number)
{
    return Zor::Uuid(uint64_t(0x1234), number);
}

QString idText(uint64_t number)
{
    return QStringLiteral("00000000-0000-1234-%1-%2")
        .arg(number >> 48, 4, 16, QLatin1Char('0'))
        .arg(number & 0xFFFFFFFFFFFFull, 12, 16, QLatin1Char('0'));
}

QList<Zor::Uuid> idRange(uint64_t first, int count)
{
    QList<Zor::Uuid> ids;
    for (int i = 0; i < count; ++i)
        ids.append(idNumber(first + i));
    return ids;
}

class JobDatabaseTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Whatever a test did, every file it left is a sound database.
        const QStringList files = QDir(work.path()).entryList({QStringLiteral("*.sqlite")}, QDir::Files);
        for (const QString& name : files)
            EXPECT_EQ(SqliteShell::run(work.filePath(name), QStringLiteral("PRAGMA integrity_check;")),
                      QStringLiteral("ok"))
                << name.toStdString();
    }

    QString shell(const QString& sql)
    {
        return SqliteShell::run(work.filePath(QStringLiteral("job.sqlite")), sql);
    }

    FerrowTest::ScopedWorkDir work;
    FerrowTest::LogCapture log;
};

TEST_F(JobDatabaseTest, NewFileGetsEveryStepInOrderAndOneZeroStatisticsRow)
{
    {
        SQLiteDatabase db(QStringLiteral("job"));
        ASSERT_TRUE(db.open());
        EXPECT_EQ(db.schemaVersion(), 6);
    }
    QStringList steps;
    for (const QString& line : log.linesWith(QStringLiteral("Updating database scheme to version ")))
        steps.append(line.section(QStringLiteral("version "), 1).trimmed());
    EXPECT_EQ(steps, (QStringList{"1", "2", "3", "4", "5", "6"}));
    const QStringList opened = log.linesWith(QStringLiteral("Opened database connection to job"));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].contains(QStringLiteral("SQLiteDB/job"))) << opened[0].toStdString();
    EXPECT_FALSE(log.linesWith(QStringLiteral("Closed connection to job")).isEmpty());

    // The configuration program reads the counters by name in this order, and the error rows
    // with SELECT * in this column order.
    EXPECT_EQ(shell("SELECT CollectCount, CollectCurrent, DownloadCount, DownloadCurrent, Errors, Succeeds, "
                    "NextExecution, MetadataFiles, CsvFiles, ConnectionStatus, TTLChanges FROM Statistics;"),
              QStringLiteral("0|0|0|0|0|0|0|0|0|0|0"));
    EXPECT_EQ(shell("SELECT group_concat(name) FROM pragma_table_info('ErrorMessages');"),
              QStringLiteral("Occured,ErrorMessage,ErrorDescription"));
    EXPECT_EQ(shell("SELECT group_concat(name) FROM pragma_table_info('DBInfo');"),
              QStringLiteral("SchemaVersion,SearchActive,CsvActive,SingleFinished,CsvFile"));
    EXPECT_EQ(shell("SELECT * FROM DBInfo;"), QStringLiteral("6|0|0|0|"));
    EXPECT_EQ(shell("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name;"),
              QStringLiteral("Idx_Exported_ErrorMessage\nIdx_Retried_ExportTime"));

    // A second open changes nothing.
    log.clear();
    {
        SQLiteDatabase db(QStringLiteral("job"));
        ASSERT_TRUE(db.open());
    }
    EXPECT_TRUE(log.linesWith(QStringLiteral("Updating database scheme")).isEmpty());
    EXPECT_EQ(shell("SELECT count(*) FROM Statistics; SELECT count(*) FROM DBInfo;"), QStringLiteral("1\n1"));
}

TEST_F(JobDatabaseTest, FilesOfEveryEarlierVersionEndWithTheNewSchemaAndKeepTheirRows)
{
    {
        SQLiteDatabase fresh(QStringLiteral("fresh"));
        ASSERT_TRUE(fresh.open());
    }
    const QString expected = schemaReport(work.filePath(QStringLiteral("fresh.sqlite")));
    ASSERT_FALSE(expected.isEmpty());

    struct Case
    {
        int version;
        bool infoRow;
    };
    const Case cases[] = {{0, false}, {0, true}, {1, true}, {2, true}, {3, true}, {4, true},
                          {5, true},  {6, true}, {7, true}, {8, true}, {9, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "version " << c.version << (c.infoRow ? "" : " without DBInfo row"));
        const QString name = QStringLiteral("v%1%2").arg(c.version).arg(c.infoRow ? "" : "n");
        const QString file = work.filePath(name + QStringLiteral(".sqlite"));
        SqliteShell::run(file, schemaAtVersion(c.version, c.infoRow));
        log.clear();
        {
            SQLiteDatabase db(name);
            ASSERT_TRUE(db.open());
        }
        EXPECT_EQ(schemaReport(file), expected);
        // Earlier builds recorded their indexes of the take as versions 7 to 9: such a file is
        // at the version every reader knows again.
        EXPECT_EQ(SqliteShell::run(file, "SELECT SchemaVersion FROM DBInfo;"), QStringLiteral("6"));
        EXPECT_EQ(log.linesWith(QStringLiteral("Updating database scheme to version ")).size(),
                  std::max(6 - c.version, 0));
        EXPECT_EQ(
            log.linesWith(QStringLiteral("Setting database scheme version %1 of an earlier build back to 6")
                              .arg(c.version))
                .size(),
            c.version > 6 ? 1 : 0);
        if (c.version < 6)
        {
            EXPECT_EQ(
                log.linesWith(QStringLiteral("Updating database scheme to version %1").arg(c.version + 1))
                    .size(),
                1);
        }
        // The rows of the earlier program survive; the new columns take their defaults.
        EXPECT_EQ(SqliteShell::run(file, "SELECT CollectCount, MetadataFiles, TTLChanges FROM Statistics;"),
                  QStringLiteral("5|0|0"));
        EXPECT_EQ(SqliteShell::run(file, "SELECT * FROM ErrorMessages;"),
                  QStringLiteral("1700000000000|old error|"));
        EXPECT_EQ(SqliteShell::run(file, "SELECT ConversationID, Exported FROM SearchResult;"),
                  QStringLiteral("00000000-0000-0000-0000-0000000000aa|1"));
    }
}

TEST_F(JobDatabaseTest, AFileOfANewerVersionIsLeftUntouched)
{
    for (const int version : {10, 42})
    {
        SCOPED_TRACE(version);
        // A later build's file, without the take's indexes of this one.
        const QString name = QStringLiteral("newer%1").arg(version);
        const QString file = work.filePath(name + QStringLiteral(".sqlite"));
        SqliteShell::run(file,
                         schemaAtVersion(6) + QStringLiteral("DROP INDEX IF EXISTS Idx_Exported_ErrorMessage;"
                                                             "UPDATE DBInfo SET SchemaVersion=%1;")
                                                  .arg(version));
        const QString before = schemaReport(file);
        log.clear();
        {
            SQLiteDatabase db(name);
            ASSERT_TRUE(db.open());
        }
        EXPECT_EQ(schemaReport(file), before);
        EXPECT_EQ(SqliteShell::run(file, "SELECT SchemaVersion FROM DBInfo;"), QString::number(version));
        EXPECT_EQ(
            log.linesWith(QStringLiteral("Database scheme version %1 is newer than this build knows (6)")
                              .arg(version))
                .size(),
            1);
    }
}

TEST_F(JobDatabaseTest, FileLeftHalfUpgradedKeepsItsColumnsAndIsCompleted)
{
    {
        SQLiteDatabase fresh(QStringLiteral("fresh"));
        ASSERT_TRUE(fresh.open());
    }
    // An older program stopped after adding step 3's first column but before recording it.
    const QString file = work.filePath(QStringLiteral("half.sqlite"));
    SqliteShell::run(file, schemaAtVersion(2) +
                               "ALTER TABLE DBInfo ADD COLUMN SearchActive INT NOT NULL DEFAULT 0;");
    {
        SQLiteDatabase db(QStringLiteral("half"));
        ASSERT_TRUE(db.open());
    }
    EXPECT_EQ(schemaReport(file), schemaReport(work.filePath(QStringLiteral("fresh.sqlite"))));
    EXPECT_TRUE(log.linesWith(QStringLiteral("SQLError")).isEmpty()) << log.lines().join('\n').toStdString();
}

TEST_F(JobDatabaseTest, FailedUpgradeStepIsUndoneWholeAndRetriedAtTheNextOpen)
{
    const QString file = work.filePath(QStringLiteral("job.sqlite"));
    // Step 5 adds its three columns, then recording the version fails: as if the program had
    // stopped in the middle of the step.
    SqliteShell::run(file, schemaAtVersion(4) +
                               "CREATE TRIGGER stop_at_five BEFORE UPDATE OF SchemaVersion ON DBInfo "
                               "WHEN NEW.SchemaVersion = 5 BEGIN SELECT RAISE(ABORT, 'stopped'); END;");
    {
        SQLiteDatabase db(QStringLiteral("job"));
        EXPECT_TRUE(db.open());
        EXPECT_EQ(db.schemaVersion(), 4);
    }
    EXPECT_FALSE(log.linesWith(QStringLiteral("stopped")).isEmpty());
    EXPECT_EQ(shell("SELECT group_concat(name) FROM pragma_table_info('DBInfo');"),
              QStringLiteral("SchemaVersion,SearchActive"));
    EXPECT_EQ(shell("SELECT count(*) FROM pragma_table_info('Statistics') WHERE name = 'TTLChanges';"),
              QStringLiteral("0"));

    shell("DROP TRIGGER stop_at_five;");
    {
        SQLiteDatabase db(QStringLiteral("job"));
        ASSERT_TRUE(db.open());
        EXPECT_EQ(db.schemaVersion(), 6);
    }
    {
        SQLiteDatabase fresh(QStringLiteral("fresh"));
        ASSERT_TRUE(fresh.open());
    }
    EXPECT_EQ(schemaReport(file), schemaReport(work.filePath(QStringLiteral("fresh.sqlite"))));
}

TEST_F(JobDatabaseTest, FileAndConnectionNames)
{
    struct Case
    {
        const char* argument;
        const char* file;
        const char* connection;
    };
    const Case cases[] = {
        {"0f4e2c1a-0000-4000-8000-000000000001", "0f4e2c1a-0000-4000-8000-000000000001.sqlite",
         "0f4e2c1a-0000-4000-8000-000000000001"},
        {"job.sqlite", "job.sqlite", "job"},
        {"job.SQLITE", "job.SQLITE.sqlite", "job.SQLITE"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.argument);
        SQLiteDatabase db(QString::fromLatin1(c.argument));
        EXPECT_EQ(db.filePath(), work.filePath(QString::fromLatin1(c.file)));
        EXPECT_EQ(db.connectionName(), QString::fromLatin1(c.connection));
        EXPECT_EQ(db.connection().driverName(), QStringLiteral("QSQLITE"));
        EXPECT_EQ(db.connection().userName(), QStringLiteral("Ferrow"));
        EXPECT_EQ(db.connection().password().size(), 9);
        EXPECT_FALSE(db.isOpen());
        EXPECT_FALSE(QFileInfo::exists(db.filePath()));
    }
}

TEST_F(JobDatabaseTest, FileIsSharedWithTheGroupOnly)
{
    const mode_t saved = ::umask(022);
    struct stat info;
    {
        SQLiteDatabase db(QStringLiteral("job"));
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(db.storeSearchResults(idRange(1, 3)));
        // The write-ahead log and its index, which the configuration program writes too.
        EXPECT_EQ(shell("PRAGMA journal_mode;"), QStringLiteral("wal"));
        for (const char* companion : {"job.sqlite-wal", "job.sqlite-shm"})
        {
            ASSERT_EQ(::stat(QFile::encodeName(work.filePath(companion)).constData(), &info), 0) << companion;
            EXPECT_EQ(info.st_mode & 07777, 0660u) << companion;
        }
    }
    ::umask(saved);
    ASSERT_EQ(::stat(QFile::encodeName(work.filePath("job.sqlite")).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0660u);

    // A file someone made world-writable loses the access of others at the next open.
    ::chmod(QFile::encodeName(work.filePath("job.sqlite")).constData(), 0666);
    {
        SQLiteDatabase db(QStringLiteral("job"));
        ASSERT_TRUE(db.open());
    }
    ASSERT_EQ(::stat(QFile::encodeName(work.filePath("job.sqlite")).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0660u);
}

// A group of changes is one transaction: other connections see it only at its commit, which
// comes after the step before it (the files' sync); a failed step rolls the whole group back.
TEST_F(JobDatabaseTest, GroupOfChangesIsCommittedWholeAfterItsStepOrNotAtAll)
{
    SQLiteDatabase db(QStringLiteral("job"));
    ASSERT_TRUE(db.open());
    ASSERT_TRUE(db.storeSearchResults(idRange(1, 4)));
    ASSERT_EQ(db.takeNextItems(4).size(), 4);

    ASSERT_TRUE(db.beginGroup());
    EXPECT_TRUE(db.updateSearchResult(idNumber(1), SQLiteDatabase::Exported, QString()));
    EXPECT_TRUE(db.increaseStatistics(ModelStatusItem::DownloadCurrent, 1));
    // A transaction of its own inside the group.
    EXPECT_TRUE(db.returnItemsInWork({idNumber(2)}));
    EXPECT_EQ(db.notExportedCount(), 1);
    EXPECT_EQ(shell("SELECT count(*) FROM SearchResult WHERE Exported = 2;"), QStringLiteral("4"))
        << "not seen before the commit";
    QString seenAtStep;
    EXPECT_TRUE(db.commitGroup(
        [&]
        {
            seenAtStep = shell("SELECT count(*) FROM SearchResult WHERE Exported = 2;");
            return true;
        }));
    EXPECT_EQ(seenAtStep, QStringLiteral("4"));
    EXPECT_EQ(shell("SELECT Exported FROM SearchResult ORDER BY ConversationID;"),
              QStringLiteral("1\n0\n2\n2"));
    EXPECT_EQ(shell("SELECT DownloadCurrent FROM Statistics;"), QStringLiteral("1"));

    ASSERT_TRUE(db.beginGroup());
    EXPECT_TRUE(db.updateSearchResult(idNumber(3), SQLiteDatabase::Exported, QString()));
    EXPECT_TRUE(db.returnItemsInWork({idNumber(4)}));
    EXPECT_EQ(db.notExportedCount(), 2);
    EXPECT_FALSE(db.commitGroup([] { return false; }));
    EXPECT_FALSE(db.inGroup());
    EXPECT_EQ(shell("SELECT Exported FROM SearchResult ORDER BY ConversationID;"),
              QStringLiteral("1\n0\n2\n2"));
    EXPECT_EQ(db.notExportedCount(), 1) << "the kept counts follow the rollback";
    // Without a group there is nothing to commit; statements commit on their own again.
    EXPECT_TRUE(db.commitGroup([] { return false; }));
    EXPECT_TRUE(db.updateSearchResult(idNumber(3), SQLiteDatabase::Exported, QString()));
    EXPECT_EQ(shell("SELECT Exported FROM SearchResult WHERE Exported = 1;"), QStringLiteral("1\n1"));
}

TEST_F(JobDatabaseTest, TakeNextItemsMarksAtMostTheLimitInWork)
{
    struct Case
    {
        int notExported;
        int limit;
        int taken;
    };
    const Case cases[] = {{120, 50, 50}, {30, 50, 30}, {0, 50, 0}, {10, 0, 0}, {10, -1, 0}, {1, 1, 1}};
    int round = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.notExported << " rows, limit " << c.limit);
        const QString job = QStringLiteral("take%1").arg(round++);
        SQLiteDatabase db(job);
        ASSERT_TRUE(db.open());
        db.setClock([] { return qint64(1715940123456); });
        ASSERT_TRUE(db.storeSearchResults(idRange(1, c.notExported)));
        // Rows done or already in work are never handed out again.
        ASSERT_TRUE(db.storeSearchResults(idRange(1000, 3)));
        ASSERT_TRUE(
            db.updateSearchResult(idNumber(1000), SQLiteDatabase::Exported, QStringLiteral("failed")));
        ASSERT_TRUE(db.updateSearchResult(idNumber(1001), SQLiteDatabase::Exported, QString()));
        ASSERT_TRUE(db.updateSearchResult(idNumber(1002), SQLiteDatabase::InWork, QString()));
        // A row that still carries an old error text loses it when it is taken.
        const QString file = work.filePath(job + ".sqlite");
        SqliteShell::run(
            file, QStringLiteral("UPDATE SearchResult SET ErrorMessage = 'old' WHERE ConversationID = '%1';")
                      .arg(idText(1)));

        const QList<Zor::Uuid> taken = db.takeNextItems(c.limit);
        EXPECT_EQ(taken.size(), c.taken);
        EXPECT_EQ(SqliteShell::run(file, "SELECT count(*) FROM SearchResult WHERE Exported = 0;").toInt(),
                  c.notExported - c.taken);
        EXPECT_EQ(db.countNotExported(), c.notExported - c.taken);
        EXPECT_EQ(SqliteShell::run(file, "SELECT count(*) FROM SearchResult WHERE Exported = 2;").toInt(),
                  c.taken + 1);
        QSet<QString> texts;
        for (const Zor::Uuid& id : taken)
        {
            const QString text = idText(id.getLo());
            texts.insert(text);
            EXPECT_EQ(id.getHi(), 0x1234u);
            EXPECT_LE(id.getLo(), uint64_t(c.notExported));
            EXPECT_EQ(SqliteShell::run(
                          file, QStringLiteral("SELECT Exported, ExportTime, ErrorMessage IS NULL FROM "
                                               "SearchResult WHERE ConversationID = '%1';")
                                    .arg(text)),
                      QStringLiteral("2|1715940123|1"));
        }
        EXPECT_EQ(texts.size(), taken.size());
    }
}

TEST_F(JobDatabaseTest, FilesOfEarlierVersionsGetTheTakeIndexAndKeepEveryRow)
{
    // Version 6 took its batches with a sort, version 7 from an index over every row, version 8
    // from an index over every row not exported; version 9 has the indexes of today but recorded
    // them as schema steps.
    for (const int version : {6, 7, 8, 9})
    {
        SCOPED_TRACE(testing::Message() << "version " << version);
        log.clear();
        // The file as that program left it, with rows in every state and export times (some
        // tried, some never), written by the shell.
        const QString name = QStringLiteral("v%1").arg(version);
        const QString file = work.filePath(name + QStringLiteral(".sqlite"));
        QString sql = schemaAtVersion(version) + QStringLiteral("DELETE FROM SearchResult;\n");
        sql +=
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                           "INSERT INTO SearchResult(ConversationID, Exported, ExportTime, ErrorMessage) "
                           "SELECT printf('00000000-0000-1234-0000-%012x', i), i % 3, "
                           "CASE WHEN i % 5 = 0 THEN NULL ELSE 1700000000 + (i * 7919) % 3001 END, "
                           "CASE WHEN i % 3 = 1 THEN 'error ' || i END FROM n;\n");
        SqliteShell::run(file, sql);
        const QString rowsQuery = QStringLiteral(
            "SELECT count(*), sum(Exported), sum(ifnull(ExportTime, 0)), group_concat(ErrorMessage) FROM "
            "(SELECT * FROM SearchResult ORDER BY ConversationID);");
        const QString rowsBefore = SqliteShell::run(file, rowsQuery);
        ASSERT_TRUE(rowsBefore.startsWith(QStringLiteral("3000|"))) << rowsBefore.toStdString();
        // The order of the batches, as the earlier versions took them: the 200 ids never tried,
        // then those tried longest ago.
        const QString orderQuery = QStringLiteral(
            "SELECT group_concat(ConversationID) FROM (SELECT ConversationID FROM SearchResult "
            "WHERE Exported = 0 "
            "ORDER BY ExportTime IS NOT NULL, ExportTime, rowid LIMIT 250);");
        const QString firstBatch = SqliteShell::run(file, orderQuery);

        {
            SQLiteDatabase db(name);
            ASSERT_TRUE(db.open());
            EXPECT_EQ(db.schemaVersion(), 6);
            EXPECT_EQ(db.storedCount(), 3000);
            EXPECT_EQ(db.notExportedCount(), 1000);
        }
        // The indexes are no schema step: no step runs, and the version is 6 also in the file.
        EXPECT_TRUE(log.linesWith(QStringLiteral("Updating database scheme to version ")).isEmpty());
        EXPECT_EQ(SqliteShell::run(file, "SELECT SchemaVersion FROM DBInfo;"), QStringLiteral("6"));
        EXPECT_EQ(SqliteShell::run(file, rowsQuery), rowsBefore);
        EXPECT_EQ(SqliteShell::run(file, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT "
                                         "NULL ORDER BY name;"),
                  QStringLiteral("Idx_Exported_ErrorMessage\nIdx_Retried_ExportTime"));

        // Neither part of the take sorts: ids never tried come from the index of the file's own
        // schema, from the last rowid taken on, and ids tried before from their own index.
        const QString neverTried = SqliteShell::run(
            file, QStringLiteral("EXPLAIN QUERY PLAN SELECT rowid FROM SearchResult WHERE Exported = 0 AND "
                                 "ErrorMessage IS NULL AND ExportTime IS NULL AND rowid > 5 ORDER BY rowid "
                                 "LIMIT 40;"));
        EXPECT_TRUE(neverTried.contains(QStringLiteral("Idx_Exported_ErrorMessage (Exported=? AND "
                                                       "ErrorMessage=? AND rowid>?)")))
            << neverTried.toStdString();
        const QString retried = SqliteShell::run(
            file, QStringLiteral("EXPLAIN QUERY PLAN SELECT rowid FROM SearchResult WHERE Exported = 0 AND "
                                 "ExportTime IS NOT NULL ORDER BY ExportTime, rowid LIMIT 40;"));
        EXPECT_TRUE(retried.contains(QStringLiteral("Idx_Retried_ExportTime"))) << retried.toStdString();
        for (const QString& plan : {neverTried, retried})
            EXPECT_FALSE(plan.contains(QStringLiteral("TEMP B-TREE"))) << plan.toStdString();

        // And takes the same ids as before (within a batch they come by rowid); a row taken and
        // returned is found again, one finished is not.
        SQLiteDatabase db(name);
        ASSERT_TRUE(db.open());
        QStringList taken;
        const QList<Zor::Uuid> batch = db.takeNextItems(250);
        for (const Zor::Uuid& id : batch)
            taken.append(idText(id.getLo()));
        taken.sort();
        QStringList expected = firstBatch.split(QLatin1Char(','));
        expected.sort();
        EXPECT_EQ(taken, expected);
        ASSERT_EQ(batch.size(), 250);
        ASSERT_TRUE(db.updateSearchResult(batch[0], SQLiteDatabase::Exported, QString()));
        db.returnItemsInWork(batch.mid(1));
        EXPECT_EQ(SqliteShell::run(file, "SELECT count(*) FROM SearchResult WHERE Exported = 0;"),
                  QStringLiteral("999"));
        // Every id that went back is in the index of the ids tried before.
        EXPECT_EQ(SqliteShell::run(file,
                                   "SELECT count(*) FROM SearchResult INDEXED BY Idx_Retried_ExportTime "
                                   "WHERE Exported = 0 AND ExportTime IS NOT NULL;"),
                  QStringLiteral("999"));
        EXPECT_EQ(db.notExportedCount(), 999);
    }
}

TEST_F(JobDatabaseTest, IdsOutsideTheUsualOrderAreTakenOnceTheOthersAre)
{
    SQLiteDatabase db(QStringLiteral("job"));
    ASSERT_TRUE(db.open());
    db.setClock([] { return qint64(1715940123456); });
    const auto takeAll = [&](int limit)
    {
        QStringList numbers;
        for (const Zor::Uuid& id : db.takeNextItems(limit))
            numbers.append(QString::number(id.getLo()));
        return numbers.join(QLatin1Char(','));
    };
    ASSERT_TRUE(db.storeSearchResults(idRange(1, 10)));
    // An id never tried that carries an error text (written by another program) is not among the
    // ids found in order; it is still taken, after the others.
    shell(QStringLiteral("UPDATE SearchResult SET ErrorMessage = 'old' WHERE ConversationID = '%1';")
              .arg(idText(3)));
    const QList<Zor::Uuid> first = db.takeNextItems(4);
    ASSERT_EQ(first.size(), 4);
    ASSERT_TRUE(db.returnItemsInWork(first));
    EXPECT_EQ(takeAll(20), QStringLiteral("6,7,8,9,10,1,2,4,5,3"));
    EXPECT_EQ(takeAll(20), QString());
    EXPECT_EQ(db.notExportedCount(), 0);

    // Emptied, the table numbers its rows from 1 again: new ids are taken in the order found,
    // before one that was taken and went back.
    ASSERT_TRUE(db.deleteSearchResults());
    ASSERT_TRUE(db.storeSearchResults(idRange(21, 3)));
    const QList<Zor::Uuid> one = db.takeNextItems(1);
    ASSERT_EQ(one.size(), 1);
    ASSERT_TRUE(db.returnItemsInWork(one));
    EXPECT_EQ(takeAll(5), QStringLiteral("22,23,21"));
}

// An id whose try failed and is to be repeated carries the failure's text while it waits and
// while a run tries it again (the configuration program counts it as failed until it is
// exported); an id never tried that goes back unfinished carries none.
TEST_F(JobDatabaseTest, AFailedIdKeepsItsFailureUntilItIsExported)
{
    SQLiteDatabase db(QStringLiteral("job"));
    ASSERT_TRUE(db.open());
    ASSERT_TRUE(db.storeSearchResults(idRange(1, 4)));
    const QList<Zor::Uuid> first = db.takeNextItems(4);
    ASSERT_EQ(first.size(), 4);
    ASSERT_TRUE(db.putBackFailed(idNumber(1), QStringLiteral("no package")));
    ASSERT_TRUE(db.putBackFailed(idNumber(2), QString()));
    ASSERT_TRUE(db.putBackFailed(idNumber(3), QStringLiteral("no package")));
    ASSERT_TRUE(db.returnItemsInWork({idNumber(4)}));
    const auto rows = [this] {
        return shell(
            QStringLiteral("SELECT Exported, quote(ErrorMessage) FROM SearchResult ORDER BY rowid;"));
    };
    const QString failedText = QStringLiteral("'Export failed; tried again later'");
    EXPECT_EQ(rows(), QStringLiteral("0|'no package'\n0|%1\n0|'no package'\n0|NULL").arg(failedText));

    // A run tries them again: in work, with their failures.
    ASSERT_EQ(db.takeNextItems(4).size(), 4);
    EXPECT_EQ(rows(), QStringLiteral("2|'no package'\n2|%1\n2|'no package'\n2|NULL").arg(failedText));
    // Exported, failed for good, failed again, finished: only the exported one is clear.
    ASSERT_TRUE(db.updateSearchResult(idNumber(1), SQLiteDatabase::Exported, QString()));
    ASSERT_TRUE(db.updateSearchResult(idNumber(2), SQLiteDatabase::Exported, QStringLiteral("gone")));
    ASSERT_TRUE(db.putBackFailed(idNumber(3), QStringLiteral("still no package")));
    ASSERT_TRUE(db.updateSearchResult(idNumber(4), SQLiteDatabase::Exported, QString()));
    EXPECT_EQ(rows(), QStringLiteral("1|NULL\n1|'gone'\n0|'still no package'\n1|NULL"));
    EXPECT_EQ(db.notExportedCount(), 1);
}

TEST_F(JobDatabaseTest, KeptCountsFollowEveryChangeOfTheRows)
{
    const QString file = work.filePath(QStringLiteral("job.sqlite"));
    auto expectCounts = [&](SQLiteDatabase& db, const char* step)
    {
        SCOPED_TRACE(step);
        EXPECT_EQ(db.storedCount(), shell("SELECT count(*) FROM SearchResult;").toInt());
        EXPECT_EQ(db.notExportedCount(),
                  shell("SELECT count(*) FROM SearchResult WHERE Exported = 0;").toInt());
    };
    {
        SQLiteDatabase db(QStringLiteral("job"));
        ASSERT_TRUE(db.open());
        expectCounts(db, "new file");
        ASSERT_TRUE(db.storeSearchResults(idRange(1, 100)));
        ASSERT_TRUE(db.storeSearchResults(idRange(90, 20))); // ten of them known already
        expectCounts(db, "stored");
        const QList<Zor::Uuid> batch = db.takeNextItems(30);
        ASSERT_EQ(batch.size(), 30);
        expectCounts(db, "taken");
        ASSERT_TRUE(db.updateSearchResult(batch[0], SQLiteDatabase::Exported, QString()));
        ASSERT_TRUE(db.updateSearchResult(batch[1], SQLiteDatabase::Exported, QStringLiteral("failed")));
        ASSERT_TRUE(db.updateSearchResult(batch[2], SQLiteDatabase::NotExported, QString())); // try again
        ASSERT_TRUE(db.updateSearchResult(batch[2], SQLiteDatabase::NotExported, QString())); // twice
        ASSERT_TRUE(db.updateSearchResult(idNumber(500), SQLiteDatabase::NotExported, QString())); // unknown
        ASSERT_TRUE(db.updateSearchResult(batch[0], SQLiteDatabase::NotExported, QString())); // done, again
        expectCounts(db, "results");
        ASSERT_TRUE(db.returnItemsInWork(batch.mid(3, 5)));
        ASSERT_TRUE(db.returnItemsInWork(batch.mid(3, 5))); // no longer in work: no change
        expectCounts(db, "returned");
        ASSERT_TRUE(db.resetItemsInWork());
        expectCounts(db, "reset in work");
        // A page that cannot be stored whole changes no count.
        shell(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON SearchResult WHEN NEW.ConversationID = "
                             "'%1' BEGIN SELECT RAISE(ABORT, 'refused'); END;")
                  .arg(idText(205)));
        EXPECT_FALSE(db.storeSearchResults(idRange(200, 10)));
        shell("DROP TRIGGER refuse;");
        expectCounts(db, "page refused");
        ASSERT_TRUE(db.deleteSearchResults());
        expectCounts(db, "deleted");
        ASSERT_TRUE(db.storeSearchResults(idRange(1, 10)));
    }
    // Rows changed while no monitor had the file open are counted again at the next open.
    shell(
        "UPDATE SearchResult SET Exported = 1 WHERE rowid % 2 = 0; INSERT INTO SearchResult(ConversationID) "
        "VALUES ('00000000-0000-1234-0000-00000000ffff');");
    SQLiteDatabase db(QStringLiteral("job"));
    ASSERT_TRUE(db.open());
    EXPECT_EQ(db.storedCount(), 11);
    EXPECT_EQ(db.notExportedCount(), 6);
    expectCounts(db, "reopened");
}

TEST_F(JobDatabaseTest, AResultReachesItsOwnRowWhenTheRowsChangedAfterTheTake)
{
    SQLiteDatabase db(QStringLiteral("job"));
    ASSERT_TRUE(db.open());
    ASSERT_TRUE(db.storeSearchResults(idRange(1, 4)));
    const QList<Zor::Uuid> batch = db.takeNextItems(4);
    ASSERT_EQ(batch.size(), 4);
    // Another connection moves the rows under the taker: the first id's row now holds another id
    // (its rowid given again), the second is back to not exported, the third is gone.
    shell(
        QStringLiteral("DELETE FROM SearchResult WHERE ConversationID = '%1'; INSERT INTO "
                       "SearchResult(rowid, ConversationID, Exported) VALUES (1, '%2', 2); UPDATE "
                       "SearchResult SET Exported = 0 WHERE ConversationID = '%3'; DELETE FROM SearchResult "
                       "WHERE ConversationID = '%4';")
            .arg(idText(1), idText(9), idText(2), idText(3)));
    db.refreshCounts();
    for (const Zor::Uuid& id : batch)
        ASSERT_TRUE(db.updateSearchResult(id, SQLiteDatabase::Exported, QStringLiteral("r")));
    EXPECT_EQ(shell("SELECT ConversationID, Exported, quote(ErrorMessage) FROM SearchResult ORDER BY "
                    "ConversationID;"),
              QStringLiteral("%1|1|'r'\n%2|1|'r'\n%3|2|NULL").arg(idText(2), idText(4), idText(9)));
    EXPECT_EQ(db.notExportedCount(), 0);
    EXPECT_EQ(db.storedCount(), 3);
}

TEST_F(JobDatabaseTest, StatementsKeptForEveryResultLeaveTheLogFreeAndTheFileClosable)
{
    const QString file = work.filePath(QStringLiteral("job.sqlite"));
    {
        SQLiteDatabase db(QStringLiteral("job"));
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(db.storeSearchResults(idRange(1, 5)));
        const QList<Zor::Uuid> batch = db.takeNextItems(5);
        ASSERT_EQ(batch.size(), 5);
        for (const Zor::Uuid& id : batch)
        {
            ASSERT_TRUE(db.updateSearchResult(id, SQLiteDatabase::Exported, QString()));
            ASSERT_TRUE(db.increaseStatistics(ModelStatusItem::DownloadSucceeds, 1));
            ASSERT_TRUE(db.setStatistics(ModelStatusItem::ConnectionStatus, 1));
        }
        // A read left open by a kept statement would hold its snapshot: the log could not be
        // emptied ("1|..." busy) while the service runs.
        EXPECT_EQ(shell("PRAGMA wal_checkpoint(TRUNCATE);"), QStringLiteral("0|0|0"));
        EXPECT_EQ(
            shell("SELECT count(*), (SELECT Succeeds FROM Statistics) FROM SearchResult WHERE Exported = 1;"),
            QStringLiteral("5|5"));
    }
    // The last connection closed whole (no statement kept it open) and took its log with it.
    EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral("-wal")));
}

TEST_F(JobDatabaseTest, TheLogIsCopiedIntoTheFileByAThreadOfItsOwn)
{
    const QString file = work.filePath(QStringLiteral("job.sqlite"));
    constexpr int Ids = 40000;
    {
        SQLiteDatabase db(QStringLiteral("job"));
        ASSERT_TRUE(db.open());
        const qint64 before = QFileInfo(file).size();
        // Some thousand log pages: past the point where a copy is asked for, far below the one
        // where the writer would copy the log itself.
        for (int first = 0; first < Ids; first += 500)
            ASSERT_TRUE(db.storeSearchResults(idRange(1 + first, 500)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return db.logCopies() > 0; }, 60000));
        // The copied pages reached the database file while the writer kept its connection.
        EXPECT_GT(QFileInfo(file).size(), before + 100 * 4096);
        EXPECT_EQ(db.countAll(), Ids);
    }
    SQLiteDatabase reopened(QStringLiteral("job"));
    ASSERT_TRUE(reopened.open());
    EXPECT_EQ(reopened.countAll(), Ids);
    EXPECT_EQ(reopened.countNotExported(), Ids);
}

TEST_F(JobDatabaseTest, ACheckpointerThatCannotOpenItsFileSaysWhy)
{
    std::mutex mutex;
    QByteArray reported;
    {
        Zor::Vyr::WalCheckpointer checkpointer(
            QFile::encodeName(work.filePath(QStringLiteral("missing.sqlite"))),
            [&](const QByteArray& message)
            {
                const std::lock_guard<std::mutex> lock(mutex);
                reported = message;
            });
        checkpointer.request();
        ASSERT_TRUE(QTest::qWaitFor(
            [&]
            {
                const std::lock_guard<std::mutex> lock(mutex);
                return !reported.isEmpty();
            },
            60000));
        EXPECT_EQ(checkpointer.completed(), 0);
    }
    EXPECT_TRUE(reported.contains("unable to open")) << reported.toStdString();
    // Opened, never created.
    EXPECT_FALSE(QFileInfo::exists(work.filePath(QStringLiteral("missing.sqlite"))));
}

TEST_F(JobDatabaseTest, TwoThreadsTakingAtOnceNeverGetTheSameId)
{
    constexpr int Rows = 3000;
    {
        SQLiteDatabase db(QStringLiteral("job"));
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(db.storeSearchResults(idRange(1, Rows)));
    }

    std::mutex gate;
    std::condition_variable opened;
    int ready = 0;
    std::vector<uint64_t> takenBy[2];
    std::atomic<int> handedOut{0};
    auto worker = [&](int index)
    {
        SQLiteDatabase db(QStringLiteral("job"), QStringLiteral("job-worker-%1").arg(index));
        const bool ok = db.open();
        {
            // Both start taking only when both are open.
            std::unique_lock<std::mutex> lock(gate);
            ++ready;
            opened.notify_all();
            opened.wait_for(lock, std::chrono::seconds(60), [&] { return ready == 2; });
        }
        if (!ok)
            return;
        // Under load one side can starve past the busy timeout and get an empty batch: it
        // simply tries again until every id is out.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (handedOut.load() < Rows && std::chrono::steady_clock::now() < deadline)
        {
            const QList<Zor::Uuid> batch = db.takeNextItems(7);
            for (const Zor::Uuid& id : batch)
                takenBy[index].push_back(id.getLo());
            handedOut += int(batch.size());
        }
    };
    std::thread first(worker, 0);
    std::thread second(worker, 1);
    first.join();
    second.join();

    QSet<uint64_t> all;
    for (const auto& ids : takenBy)
        for (uint64_t id : ids)
            EXPECT_FALSE(all.contains(id)) << "id " << id << " was handed out twice";
    for (const auto& ids : takenBy)
        for (uint64_t id : ids)
            all.insert(id);
    EXPECT_EQ(all.size(), Rows);
    EXPECT_EQ(takenBy[0].size() + takenBy[1].size(), size_t(Rows));
    EXPECT_EQ(shell("SELECT Exported, count(*) FROM SearchResult GROUP BY Exported;"),
              QStringLiteral("2|3000"));
}

TEST_F(JobDatabaseTest, ExportResultsStoreStateTimeAndErrorText)
{
    SQLiteDatabase db(QStringLiteral("job"));
    ASSERT_TRUE(db.open());
    db.setClock([] { return qint64(1715940123999); });
    ASSERT_TRUE(db.storeSearchResults(idRange(1, 3)));
    ASSERT_TRUE(db.updateSearchResult(idNumber(1), SQLiteDatabase::Exported, QString()));
    ASSERT_TRUE(
        db.updateSearchResult(idNumber(2), SQLiteDatabase::Exported, QStringLiteral("it's gone'; --")));
    ASSERT_TRUE(db.updateSearchResult(idNumber(3), SQLiteDatabase::Exported, QStringLiteral("")));
    EXPECT_EQ(
        shell("SELECT Exported, ExportTime, quote(ErrorMessage), DeleteTimePoint IS NULL FROM SearchResult "
              "ORDER BY ConversationID;"),
        QStringLiteral("1|1715940123|NULL|1\n1|1715940123|'it''s gone''; --'|1\n1|1715940123|NULL|1"));
    // What the configuration program counts: exported, and exported with an error text.
    EXPECT_EQ(shell("SELECT count(*) FROM SearchResult WHERE exported=1; "
                    "SELECT count(*) FROM SearchResult WHERE exported=1 AND ErrorMessage IS NOT NULL;"),
              QStringLiteral("3\n1"));
    // An id that is not stored changes nothing and is no failure.
    EXPECT_TRUE(db.updateSearchResult(idNumber(99), SQLiteDatabase::Exported, QString()));
    EXPECT_EQ(db.countAll(), 3);
}

TEST_F(JobDatabaseTest, PageOfFoundIdsIsStoredWholeOrNotAtAll)
{
    SQLiteDatabase db(QStringLiteral("job"));
    ASSERT_TRUE(db.open());
    ASSERT_TRUE(db.storeSearchResults(idRange(1, 500)));
    ASSERT_TRUE(db.updateSearchResult(idNumber(7), SQLiteDatabase::Exported, QStringLiteral("done")));
    // Found again: the row keeps its state.
    ASSERT_TRUE(db.storeSearchResults(idRange(5, 10)));
    EXPECT_EQ(db.countAll(), 500);
    EXPECT_EQ(db.countNotExported(), 499);
    EXPECT_EQ(
        shell(QStringLiteral("SELECT Exported, ErrorMessage FROM SearchResult WHERE ConversationID = '%1';")
                  .arg(idText(7))),
        QStringLiteral("1|done"));

    // The 300th id of the next page cannot be stored: none of the page is.
    shell(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON SearchResult WHEN NEW.ConversationID = '%1' "
                         "BEGIN SELECT RAISE(ABORT, 'refused'); END;")
              .arg(idText(800)));
    EXPECT_FALSE(db.storeSearchResults(idRange(501, 500)));
    EXPECT_FALSE(log.linesWith(QStringLiteral("refused")).isEmpty());
    EXPECT_EQ(db.countAll(), 500);
    // And the connection is usable afterwards (no transaction left open).
    EXPECT_TRUE(db.storeSearchResults(idRange(2001, 2)));
    EXPECT_EQ(shell("SELECT count(*) FROM SearchResult;"), QStringLiteral("502"));
}

TEST_F(JobDatabaseTest, StatisticsItemsWriteTheirOwnColumnOnly)
{
    SQLiteDatabase db(QStringLiteral("job"));
    ASSERT_TRUE(db.open());
    const QString columns =
        QStringLiteral("CollectCount, CollectCurrent, DownloadCount, DownloadCurrent, Errors, "
                       "Succeeds, NextExecution, MetadataFiles, CsvFiles, ConnectionStatus, "
                       "TTLChanges");
    const QStringList names = columns.split(QStringLiteral(", "));
    auto row = [&] { return shell(QStringLiteral("SELECT %1 FROM Statistics;").arg(columns)).split('|'); };

    struct Case
    {
        int item;
        const char* column; // null: the item changes nothing
        bool increases;
    };
    const Case cases[] = {
        {ModelStatusItem::CollectCount, "CollectCount", true},
        {ModelStatusItem::CollectCurrent, "CollectCurrent", true},
        {ModelStatusItem::DownloadCount, "DownloadCount", true},
        {ModelStatusItem::DownloadCurrent, "DownloadCurrent", true},
        {ModelStatusItem::DownloadSucceeds, "Succeeds", true},
        {ModelStatusItem::DownloadErrors, "Errors", true},
        {ModelStatusItem::NextExecution, nullptr, false},
        {ModelStatusItem::MetadataFiles, "MetadataFiles", true},
        {ModelStatusItem::CsvFiles, "CsvFiles", true},
        {ModelStatusItem::ConnectionStatus, "ConnectionStatus", false},
        {ModelStatusItem::TTLChanges, "TTLChanges", true},
        {11, nullptr, false},
        {-1, nullptr, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "item " << c.item);
        shell("UPDATE Statistics SET CollectCount=0, CollectCurrent=0, DownloadCount=0, DownloadCurrent=0, "
              "Errors=0, "
              "Succeeds=0, NextExecution=0, MetadataFiles=0, CsvFiles=0, ConnectionStatus=0, TTLChanges=0;");
        QStringList expected = row();
        const int index = c.column ? int(names.indexOf(QString::fromLatin1(c.column))) : -1;

        EXPECT_EQ(db.setStatistics(c.item, QVariant(7)), c.column != nullptr);
        if (index >= 0)
            expected[index] = QStringLiteral("7");
        EXPECT_EQ(row(), expected);

        EXPECT_EQ(db.increaseStatistics(c.item, 3), c.increases);
        if (c.increases)
            expected[index] = QStringLiteral("10");
        EXPECT_EQ(row(), expected);
    }
    EXPECT_TRUE(log.linesWith(QStringLiteral("SQLError")).isEmpty());
}

TEST_F(JobDatabaseTest, StatisticsValuesAndFileNamesAreValuesNeverSql)
{
    SQLiteDatabase db(QStringLiteral("job"));
    ASSERT_TRUE(db.open());
    // A number given as text is stored as a number, as the column's type asks.
    EXPECT_TRUE(db.setStatistics(ModelStatusItem::CollectCount, QVariant(QStringLiteral("42"))));
    EXPECT_EQ(shell("SELECT CollectCount, typeof(CollectCount) FROM Statistics;"),
              QStringLiteral("42|integer"));
    // Text that would be SQL stays a value.
    EXPECT_TRUE(
        db.setStatistics(ModelStatusItem::CollectCurrent, QVariant(QStringLiteral("0; DELETE FROM DBInfo"))));
    const QString csv = QStringLiteral("it's; DROP TABLE SearchResult; --.csv");
    EXPECT_TRUE(db.setCsvFile(csv));
    EXPECT_EQ(
        shell("SELECT CsvFile FROM DBInfo; SELECT count(*) FROM DBInfo; SELECT count(*) FROM sqlite_master "
              "WHERE name = 'SearchResult';"),
        csv + QStringLiteral("\n1\n1"));
    EXPECT_TRUE(db.setCsvFile(QString()));
    EXPECT_EQ(shell("SELECT quote(CsvFile) FROM DBInfo;"), QStringLiteral("''"));
}

TEST_F(JobDatabaseTest, MonitorStatementsOnCountersAndRows)
{
    SQLiteDatabase db(QStringLiteral("job"));
    ASSERT_TRUE(db.open());
    ASSERT_TRUE(db.storeSearchResults(idRange(1, 10)));
    EXPECT_FALSE(db.hasItemsInWork());
    EXPECT_EQ(db.takeNextItems(4).size(), 4);
    EXPECT_TRUE(db.hasItemsInWork());
    EXPECT_TRUE(db.resetItemsInWork());
    EXPECT_FALSE(db.hasItemsInWork());
    EXPECT_EQ(db.countNotExported(), 10);

    for (int item = ModelStatusItem::CollectCount; item <= ModelStatusItem::TTLChanges; ++item)
        db.setStatistics(item, 5);
    EXPECT_TRUE(db.storeNextExecution(Q_INT64_C(1715940000000)));
    EXPECT_TRUE(db.resetCurrentStatistics());
    EXPECT_EQ(shell("SELECT * FROM Statistics;"), QStringLiteral("5|0|5|0|5|5|1715940000000|5|5|5|5"));
    EXPECT_TRUE(db.resetSearchStatistics());
    EXPECT_EQ(shell("SELECT * FROM Statistics;"), QStringLiteral("0|0|0|0|0|0|1715940000000|0|0|5|0"));

    EXPECT_TRUE(db.deleteSearchResults());
    EXPECT_EQ(db.countAll(), 0);
}

TEST_F(JobDatabaseTest, ErrorRowsOfTheSameMillisecondAreAllKept)
{
    SQLiteDatabase db(QStringLiteral("job"));
    ASSERT_TRUE(db.open());
    qint64 now = 1715940123000;
    db.setClock([&] { return now; });
    ASSERT_TRUE(db.insertErrorMessage(QStringLiteral("first"), QStringLiteral("a")));
    ASSERT_TRUE(db.insertErrorMessage(QStringLiteral("second"), QStringLiteral("b")));
    ASSERT_TRUE(db.insertErrorMessage(QStringLiteral("third"), QString()));
    now = 1715940123001; // taken by "second": the next free one
    ASSERT_TRUE(db.insertErrorMessage(QStringLiteral("fourth"), QStringLiteral("d")));
    now = 1715940123010;
    ASSERT_TRUE(db.insertErrorMessage(QString(), QStringLiteral("no message")));
    // The configuration program pages through them with SELECT * in time order.
    EXPECT_EQ(shell("SELECT * FROM ErrorMessages ORDER BY 1 LIMIT 100 OFFSET 0;"),
              QStringLiteral("1715940123000|first|a\n1715940123001|second|b\n1715940123002|third|\n"
                             "1715940123003|fourth|d\n1715940123010||no message"));

    // The configuration program empties the list while the service writes on.
    shell("DELETE FROM ErrorMessages;");
    ASSERT_TRUE(db.insertErrorMessage(QStringLiteral("after"), QString()));
    EXPECT_EQ(shell("SELECT * FROM ErrorMessages;"), QStringLiteral("1715940123010|after|"));
}

TEST_F(JobDatabaseTest, RunFlags)
{
    SQLiteDatabase db(QStringLiteral("job"));
    ASSERT_TRUE(db.open());
    EXPECT_FALSE(db.searchActive());
    EXPECT_FALSE(db.singleFinished());
    db.setSearchActive(true);
    db.setCsvActive(true);
    db.setCsvFile(QStringLiteral("/exports/run 1.csv"));
    db.setSingleFinished();
    EXPECT_TRUE(db.searchActive());
    EXPECT_TRUE(db.singleFinished());
    EXPECT_EQ(shell("SELECT SearchActive, CsvActive, SingleFinished, CsvFile FROM DBInfo;"),
              QStringLiteral("1|1|1|/exports/run 1.csv"));
    // The configuration program clears the single-run flag with its own statement.
    shell("UPDATE DBInfo SET SingleFinished=0;");
    EXPECT_FALSE(db.singleFinished());
    db.setSearchActive(false);
    db.setCsvActive(false);
    EXPECT_EQ(shell("SELECT SearchActive, CsvActive FROM DBInfo;"), QStringLiteral("0|0"));
}

// A run's new CSV file is recorded with its count among the metadata files: both or neither, also
// inside a group that fails.
TEST_F(JobDatabaseTest, ARunsCsvFileIsRecordedWithItsCount)
{
    SQLiteDatabase db(QStringLiteral("job"));
    ASSERT_TRUE(db.open());
    ASSERT_TRUE(db.startRunCsvFile(QStringLiteral("/exports/run_1.csv")));
    EXPECT_EQ(shell("SELECT CsvFile, MetadataFiles FROM DBInfo, Statistics;"),
              QStringLiteral("/exports/run_1.csv|1"));
    ASSERT_TRUE(db.beginGroup());
    EXPECT_TRUE(db.startRunCsvFile(QStringLiteral("/exports/run_2.csv")));
    EXPECT_FALSE(db.commitGroup([] { return false; }));
    EXPECT_EQ(shell("SELECT CsvFile, MetadataFiles FROM DBInfo, Statistics;"),
              QStringLiteral("/exports/run_1.csv|1"));

    // The ids in work, as a crash leaves them.
    ASSERT_TRUE(db.storeSearchResults(idRange(1, 5)));
    const QList<Zor::Uuid> taken = db.takeNextItems(3);
    const QList<Zor::Uuid> inWork = db.idsInWork();
    ASSERT_EQ(inWork.size(), 3);
    for (const Zor::Uuid& id : taken)
        EXPECT_TRUE(inWork.contains(id));
}

TEST_F(JobDatabaseTest, WaitsForTheLockOfAnotherProgram)
{
    {
        SQLiteDatabase db(QStringLiteral("job"));
        ASSERT_TRUE(db.open());
    }

    // The configuration program holds the write lock while clearing the list, until the insert
    // below is seen waiting for it.
    QProcess other;
    other.start(SqliteShell::program(),
                {QStringLiteral("-batch"), work.filePath(QStringLiteral("job.sqlite"))});
    ASSERT_TRUE(other.waitForStarted(ZorTest::s_nWaitLimitMs));
    // Its commit waits for the insert's passing read locks, as the configuration program's does.
    other.write(".timeout 60000\nBEGIN IMMEDIATE;\nDELETE FROM ErrorMessages;\nSELECT 'locked';\n");
    QByteArray output;
    while (!output.contains("locked") && other.waitForReadyRead(ZorTest::s_nWaitLimitMs))
        output += other.readAllStandardOutput();
    ASSERT_TRUE(output.contains("locked")) << other.readAllStandardError().toStdString();

    // A connection of its own in the thread that uses it.
    std::atomic<pid_t> writerId{0};
    std::atomic<int> inserted{-1};
    std::thread writer(
        [&]
        {
            SQLiteDatabase db(QStringLiteral("job"), QStringLiteral("job-writer"));
            const bool opened = db.open();
            writerId = ZorTest::currentThreadId();
            inserted = opened && db.insertErrorMessage(QStringLiteral("written after the wait"), QString());
        });
    while (writerId.load() == 0 && inserted.load() < 0)
        std::this_thread::yield();
    EXPECT_TRUE(ZorTest::waitUntilThreadSleeps(writerId.load())) << "the insert waits for the lock";
    EXPECT_EQ(inserted.load(), -1) << "the insert did not wait";
    other.write("COMMIT;\n");
    EXPECT_TRUE(other.waitForBytesWritten(ZorTest::s_nWaitLimitMs));
    other.closeWriteChannel();
    writer.join();
    EXPECT_EQ(inserted.load(), 1);
    EXPECT_TRUE(other.waitForFinished(ZorTest::s_nWaitLimitMs));
    EXPECT_EQ(other.exitCode(), 0);
    EXPECT_EQ(shell("SELECT ErrorMessage FROM ErrorMessages;"), QStringLiteral("written after the wait"));
}

TEST_F(JobDatabaseTest, FailuresAreLoggedAndReportedAsEmptyResults)
{
    SQLiteDatabase db(QStringLiteral("job"));
    ASSERT_TRUE(db.open());
    ASSERT_TRUE(db.storeSearchResults(idRange(1, 3)));
    shell("DROP TABLE SearchResult; DROP TABLE DBInfo;");
    log.clear();
    EXPECT_EQ(db.countNotExported(), 0);
    EXPECT_TRUE(db.takeNextItems(10).isEmpty());
    EXPECT_FALSE(db.updateSearchResult(idNumber(1), SQLiteDatabase::Exported, QString()));
    EXPECT_FALSE(db.searchActive());
    const QStringList errors = log.linesWith(QStringLiteral("SQLError("));
    EXPECT_GE(errors.size(), 3);
    for (const QString& line : errors)
        EXPECT_TRUE(line.contains(QStringLiteral("no such table"))) << line.toStdString();
    // The object stays usable.
    EXPECT_TRUE(db.insertErrorMessage(QStringLiteral("still here"), QString()));
    EXPECT_TRUE(db.exec(QStringLiteral("SELECT 1;")));
}

// The data folder is shared with a group: any member may put a link, a FIFO, a folder or another
// name of some file under the database's name or one of SQLite's names beside it. The file is
// refused with one line however often it is tried, nothing the name leads to is made or written,
// and it opens once the name is plain again.
TEST_F(JobDatabaseTest, NamesThatAreNoPlainFileAreRefusedOnceAndOpenWhenPlainAgain)
{
    {
        SQLiteDatabase made(QStringLiteral("job"));
        ASSERT_TRUE(made.open());
        ASSERT_TRUE(made.storeSearchResults(idRange(1, 2)));
    }
    const QString outside = work.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkdir(outside));
    const QString target = outside + QStringLiteral("/own.file");
    const QByteArray content("the user's own file\n");
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    const QString missing = outside + QStringLiteral("/missing");
    const QByteArray targetPath = QFile::encodeName(target);
    const QByteArray missingPath = QFile::encodeName(missing);

    // The database of "job" exists; "new" has none yet.
    struct Case
    {
        const char* job;
        const char* suffix;
        const char* why;
        std::function<int(const char*)> plant;
        int rows;
    };
    const char* const isLink =
        "is a symbolic link; files in the data folder are never reached through a link";
    const Case cases[] = {
        {"new", "", isLink, [&](const char* at) { return ::symlink(missingPath.constData(), at); }, 0},
        {"job", "-wal", isLink, [&](const char* at) { return ::symlink(targetPath.constData(), at); }, 2},
        {"job", "-shm", "is not a regular file (a FIFO, a socket or a device)",
         [](const char* at) { return ::mkfifo(at, 0666); }, 2},
        {"job", "-journal", "has other names (hard links)",
         [&](const char* at) { return ::link(targetPath.constData(), at); }, 2},
        {"job", "-wal", "is a folder where a file should be",
         [](const char* at) { return ::mkdir(at, 0700); }, 2},
    };
    for (const Case& c : cases)
    {
        const QString file = QString::fromLatin1(c.job) + QStringLiteral(".sqlite");
        const QString name = file + QLatin1String(c.suffix);
        SCOPED_TRACE(name.toStdString() + " " + c.why);
        const QByteArray planted = QFile::encodeName(work.filePath(name));
        ASSERT_EQ(c.plant(planted.constData()), 0) << std::strerror(errno);
        log.clear();
        SQLiteDatabase db(QString::fromLatin1(c.job));
        EXPECT_FALSE(db.open());
        EXPECT_FALSE(db.open()) << "tried again while it stays";
        EXPECT_FALSE(db.isOpen());
        EXPECT_EQ(log.linesWith(name + QLatin1Char(' ') + QLatin1String(c.why)).size(), 1)
            << log.lines().join('\n').toStdString();
        EXPECT_EQ(
            log.linesWith(QStringLiteral("the job stops until that name is a regular file or gone")).size(),
            1);

        ASSERT_EQ(::remove(planted.constData()), 0);
        ASSERT_TRUE(db.open());
        EXPECT_EQ(db.countAll(), c.rows);
        EXPECT_EQ(log.linesWith(QStringLiteral("Opened ") + file + QStringLiteral(" again")).size(), 1);
    }
    EXPECT_FALSE(QFileInfo::exists(missing));
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), content);
    EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
              QStringList{QStringLiteral("own.file")});

    // A name that becomes a link after the check: SQLite's own open does not follow it either.
    ASSERT_EQ(::symlink(missingPath.constData(), QFile::encodeName(work.filePath("late.sqlite")).constData()),
              0);
    {
        QSqlDatabase late = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("late"));
        late.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
        late.setDatabaseName(Zor::Vyr::jobDatabaseUri(work.filePath(QStringLiteral("late.sqlite"))));
        const bool opened = late.open();
        EXPECT_FALSE(opened && QSqlQuery(late).exec(QStringLiteral("CREATE TABLE t(x);")));
        late.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("late"));
    EXPECT_FALSE(QFileInfo::exists(missing));
    QFile::remove(work.filePath(QStringLiteral("late.sqlite")));
}

TEST_F(JobDatabaseTest, OpenFailsWhereTheFileCannotBeADatabase)
{
    // A file that is no database is reported and left as it is.
    const QString garbagePath = work.filePath(QStringLiteral("garbage.sqlite"));
    const QByteArray garbage(8192, 'x');
    {
        QFile file(garbagePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(garbage);
    }
    {
        SQLiteDatabase other(QStringLiteral("garbage"));
        EXPECT_FALSE(other.open());
    }
    EXPECT_EQ(log.linesWith(QStringLiteral("Failed to create tables")).size(), 1);
    QFile file(garbagePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), garbage);
    file.close();
    QFile::remove(garbagePath);
}

} // namespace
