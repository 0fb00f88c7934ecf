/*
 * Runs ShareConnector against a Samba server on the local machine. The fixture starts one server
 * for all its tests and hands out logins and UNC paths for it; a test writes through the connector
 * and then checks the result by the peer's own fetch or in the exported folder on the disk, so the
 * connector does not vouch for itself. Path splitting and temporary names are checked without a
 * server. The last test starts a server of its own, because it kills it in the middle of a copy.
 */
#include "SambaPeer.h"

#include <Zor/Vyr/ShareConnector.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <thread>
#include <vector>

#include <sys/stat.h>

using Zor::Vyr::ShareConnector;
using Zor::Vyr::ShareLogin;

namespace
{

// The server and its export folder live as long as the suite, so files of one test are still there
// in the next. Each test therefore uses target names of its own, and listings are checked for
// single names, not for their full content.
class ShareConnectorTest : public testing::Test
{
protected:
    // A failed start is only kept here; SetUp() reports its text in each test.
    static void SetUpTestSuite()
    {
        s_samba = new ZorTest::SambaPeer();
        s_started = s_samba->start(&s_startError);
    }
    static void TearDownTestSuite()
    {
        delete s_samba;
        s_samba = nullptr;
    }
    // A fatal failure in SetUp() makes gtest skip the test body, so no test runs against a server
    // that did not start.
    void SetUp() override { ASSERT_TRUE(s_started) << s_startError.toStdString(); }

    // The server has to be written as in unc(): the connector refuses paths that are not on the
    // share of its login.
    static ShareLogin login(const QString& share = QStringLiteral("export"))
    {
        ShareLogin result;
        result.server = QStringLiteral("127.0.0.1");
        result.share = share;
        result.user = s_samba->user();
        result.password = s_samba->password();
        result.port = s_samba->port();
        return result;
    }
    static QString unc(const QString& path, const QString& share = QStringLiteral("export"))
    {
        return QStringLiteral("\\\\127.0.0.1\\") + share +
               (path.isEmpty() ? QString() : QStringLiteral("\\") + path);
    }
    // All values from 0 to 255 can occur, so a copy that stops at a zero byte or converts line
    // ends does not compare equal.
    static QByteArray randomBytes(qsizetype size)
    {
        QByteArray data(size, Qt::Uninitialized);
        for (char& c : data)
            c = char(QRandomGenerator::global()->bounded(256));
        return data;
    }
    // Reads from the export share through the peer and not through the connector under test. A
    // failed fetch fails the test even where the expected content is empty.
    static QByteArray fetch(const QString& path)
    {
        QByteArray content;
        QString error;
        EXPECT_TRUE(s_samba->fetch(QStringLiteral("export"), path, &content, &error)) << error.toStdString();
        return content;
    }

    // Owned by the suite: valid from SetUpTestSuite() to TearDownTestSuite().
    static ZorTest::SambaPeer* s_samba;
    static bool s_started;
    static QString s_startError;
};

ZorTest::SambaPeer* ShareConnectorTest::s_samba = nullptr;
bool ShareConnectorTest::s_started = false;
QString ShareConnectorTest::s_startError;

TEST(ShareConnectorPath, SplitsWindowsSharePaths)
{
    // The three parts are compared only where ok is true; after a refusal the outputs are not
    // looked at.
    struct Case
    {
        const char* path;
        bool ok;
        const char* server;
        const char* share;
        const char* relative;
    };
    // Either kind of slash separates, but two must lead. The relative part comes back with forward
    // slashes and without a leading one: \\fs01\export\2024\05\a b.wav gives "2024/05/a b.wav". A
    // "." is dropped, while ".." refuses the whole path, since it could climb from export into
    // another share.
    const Case cases[] = {
        {"\\\\fs01\\export", true, "fs01", "export", ""},
        {"\\\\fs01\\export\\", true, "fs01", "export", ""},
        {"\\\\fs01\\export\\2024\\05\\a b.wav", true, "fs01", "export", "2024/05/a b.wav"},
        {"//fs01/export/x.csv", true, "fs01", "export", "x.csv"},
        {"\\\\fs01\\export\\.\\x.csv", true, "fs01", "export", "x.csv"},
        {"\\\\fs01", false, "", "", ""},
        {"\\fs01\\export\\x", false, "", "", ""},
        {"C:\\export\\x", false, "", "", ""},
        {"\\\\fs01\\export\\..\\other\\x", false, "", "", ""},
    };
    for (const Case& c : cases)
    {
        QString server, share, relative;
        EXPECT_EQ(ShareConnector::splitUncPath(QString::fromUtf8(c.path), &server, &share, &relative), c.ok)
            << c.path;
        if (c.ok)
        {
            EXPECT_EQ(server, QString::fromUtf8(c.server)) << c.path;
            EXPECT_EQ(share, QString::fromUtf8(c.share)) << c.path;
            EXPECT_EQ(relative, QString::fromUtf8(c.relative)) << c.path;
        }
    }
    ShareLogin login;
    login.server = QStringLiteral("FS01");
    // The trailing backslash must vanish from the remote name. The case stays as given there, yet
    // isOnShare() has to ignore it, as the lower-case path below shows.
    login.share = QStringLiteral("Export\\");
    ShareConnector connector(login);
    EXPECT_EQ(connector.remoteName(), QStringLiteral("\\\\FS01\\Export"));
    EXPECT_TRUE(connector.isOnShare(QStringLiteral("\\\\fs01\\export\\a")));
    EXPECT_FALSE(connector.isOnShare(QStringLiteral("\\\\fs02\\export\\a")));
    EXPECT_FALSE(connector.isOnShare(QStringLiteral("\\\\fs01\\other\\a")));
}

TEST_F(ShareConnectorTest, RightPasswordConnectsAndWrongOnesAreRefusedWithAText)
{
    ShareConnector good(login());
    QString error;
    EXPECT_TRUE(good.connect(&error)) << error.toStdString();

    ShareLogin wrongPassword = login();
    wrongPassword.password = QStringLiteral("not the password");
    ShareLogin unknownUser = login();
    unknownUser.user = QStringLiteral("nosuchuser");
    // With name and password both empty this is a login without credentials, which the server must
    // not let in as a guest.
    ShareLogin noUser = login();
    noUser.user.clear();
    noUser.password.clear();
    ShareLogin noShare = login(QStringLiteral("nosuchshare"));
    // The login is good, but the share does not let the user list it.
    ShareLogin closed = login(QStringLiteral("closed"));
    for (const ShareLogin& bad : {wrongPassword, unknownUser, noUser, noShare, closed})
    {
        ShareConnector connector(bad);
        error.clear();
        EXPECT_FALSE(connector.connect(&error)) << bad.user.toStdString() << " " << bad.share.toStdString();
        EXPECT_FALSE(error.isEmpty());
        // The unknown user, the missing share and the closed one come with the right password, so
        // the text must not repeat that one either.
        EXPECT_FALSE(error.contains(s_samba->password()));
        // Every string contains the empty one, so without this condition the login without a
        // password would fail the check.
        if (!bad.password.isEmpty())
        {
            EXPECT_FALSE(error.contains(bad.password)) << error.toStdString();
        }
        // Nothing may have been written with a refused login.
        EXPECT_FALSE(connector.writeFile(unc(QStringLiteral("refused.txt")), "x", &error));
    }
    // Looks at the disk, so a file written under any of the five logins would be found.
    EXPECT_FALSE(QFile::exists(s_samba->exportFolder() + QStringLiteral("/refused.txt")));
}

TEST_F(ShareConnectorTest, CopiedFilesArriveWholeUnderTheirNameAndReplaceOldOnes)
{
    QTemporaryDir local;
    ASSERT_TRUE(local.isValid());
    ShareConnector connector(login());
    QString error;
    ASSERT_TRUE(connector.connect(&error)) << error.toStdString();

    struct Case
    {
        QString target;
        qsizetype size;
    };
    // The first size is 3145745 bytes, three whole MiB and a rest of 17, so the last piece is a
    // short one. The second target needs three folders that no one has made, and has characters
    // that are special in URLs. The empty file must still be created.
    const Case cases[] = {
        {QStringLiteral("plain.wav"), 3 * 1024 * 1024 + 17},
        {QStringLiteral("2024\\05\\31\\Anruf mit Ümläuten & 100%.xml"), 1000},
        {QStringLiteral("empty.csv"), 0},
    };
    for (const Case& c : cases)
    {
        const QByteArray data = randomBytes(c.size);
        const QString source = local.filePath(QStringLiteral("source"));
        QFile file(source);
        // All cases share one local name and the sizes shrink, so the bytes of the case before
        // have to go.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(data);
        // Closing flushes the buffer; copyFile() opens the file by its name and would otherwise
        // miss the tail.
        file.close();
        ASSERT_TRUE(connector.copyFile(source, unc(c.target), &error)) << error.toStdString();
        EXPECT_EQ(fetch(c.target), data) << c.target.toStdString();
    }

    // A second copy replaces the first, and no temporary file stays behind.
    const QByteArray second = randomBytes(5000);
    // 5000 bytes take the place of 3145745: overwriting in place without cutting the file would
    // leave the old tail behind.
    ASSERT_TRUE(connector.writeFile(unc(QStringLiteral("plain.wav")), second, &error)) << error.toStdString();
    EXPECT_EQ(fetch(QStringLiteral("plain.wav")), second);
    QStringList names;
    ASSERT_TRUE(connector.listFolder(unc(QString()), &names, &error)) << error.toStdString();
    for (const QString& name : names)
        EXPECT_FALSE(name.endsWith(QStringLiteral(".part"))) << name.toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("plain.wav"))) << names.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("2024")));

    // A missing local file is an error that names it.
    EXPECT_FALSE(
        connector.copyFile(local.filePath(QStringLiteral("missing")), unc(QStringLiteral("m")), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("missing"))) << error.toStdString();
}

TEST_F(ShareConnectorTest, AppendedCsvRowsArriveInOrderWithOneHeader)
{
    // There is no connect() in this test: appendFile() has to make the connection itself.
    ShareConnector connector(login());
    QString error;
    const QString target = unc(QStringLiteral("csv\\export_2024-05-31.csv"));
    // Passed with every call, but written only by the one that creates the file. The first call
    // also has to make the csv folder.
    const QByteArray header = "Start;Caller;Ümlaut\r\n";
    bool created = false;
    ASSERT_TRUE(connector.appendFile(target, "1;a;ä\r\n", header, &created, &error)) << error.toStdString();
    EXPECT_TRUE(created);
    for (int row = 2; row <= 5; ++row)
    {
        ASSERT_TRUE(
            connector.appendFile(target, QByteArray::number(row) + ";b;ö\r\n", header, &created, &error))
            << error.toStdString();
        EXPECT_FALSE(created);
    }
    EXPECT_EQ(fetch(QStringLiteral("csv/export_2024-05-31.csv")),
              header + "1;a;ä\r\n2;b;ö\r\n3;b;ö\r\n4;b;ö\r\n5;b;ö\r\n");
}

// Four workers with a connector each append 20 rows to one file that does not exist at first, so
// they also compete for creating it and writing the header.
TEST_F(ShareConnectorTest, ParallelAppendsOfSeveralWorkersLoseNoRow)
{
    const QString target = unc(QStringLiteral("parallel.csv"));
    constexpr int workers = 4;
    constexpr int rowsEach = 20;
    std::vector<std::thread> threads;
    // One slot for each worker, sized before the threads start, so they write without a lock and
    // no slot moves. A worker stops at its first failure and its text stays here until after the
    // join.
    std::vector<QString> errors(workers);
    for (int w = 0; w < workers; ++w)
        threads.emplace_back(
            [&, w]
            {
                ShareConnector connector(login());
                for (int r = 0; r < rowsEach; ++r)
                    if (!connector.appendFile(target, QStringLiteral("%1;%2\r\n").arg(w).arg(r).toUtf8(),
                                              "W;R\r\n", nullptr, &errors[w]))
                        return;
            });
    for (std::thread& thread : threads)
        thread.join();
    for (const QString& error : errors)
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    const QList<QByteArray> lines = fetch(QStringLiteral("parallel.csv")).split('\n');
    // 1 header, 80 rows and the empty piece after the last line end make 82. A second header or a
    // lost row would change the number.
    ASSERT_EQ(lines.size(), 1 + workers * rowsEach + 1); // the text ends with a line end
    EXPECT_EQ(lines.first(), QByteArray("W;R\r"));
    // The set drops duplicates, so 80 entries among 80 lines mean that no row was written twice in
    // place of another.
    QSet<QByteArray> rows(lines.begin() + 1, lines.end() - 1);
    EXPECT_EQ(rows.size(), workers * rowsEach);
}

// Connecting needs only the right to list, so it succeeds here and the refusal comes with the
// first write.
TEST_F(ShareConnectorTest, ReadOnlyShareConnectsButRefusesWrites)
{
    ShareConnector connector(login(QStringLiteral("readonly")));
    QString error;
    ASSERT_TRUE(connector.connect(&error)) << error.toStdString();
    EXPECT_FALSE(
        connector.writeFile(unc(QStringLiteral("x.wav"), QStringLiteral("readonly")), "data", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(connector.appendFile(unc(QStringLiteral("x.csv"), QStringLiteral("readonly")), "row", "h",
                                      nullptr, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("x.csv"))) << error.toStdString();
    // Checked on the disk: the refused writes must not leave an empty file either.
    EXPECT_TRUE(QDir(s_samba->readonlyFolder()).isEmpty());
}

TEST_F(ShareConnectorTest, PathsOfOtherServersAreRefusedWithoutSendingTheLogin)
{
    ShareConnector connector(login());
    QString error;
    EXPECT_FALSE(connector.writeFile(QStringLiteral("\\\\otherhost\\export\\x"), "x", &error));
    // The text shows that the path itself was refused, not that a connection to otherhost failed.
    EXPECT_TRUE(error.contains(QStringLiteral("not a path on the share"))) << error.toStdString();
    EXPECT_FALSE(connector.writeFile(QStringLiteral("C:\\export\\x"), "x", &error));
}

TEST(ShareConnectorNames, TemporaryNamesOfCopiesAreToldApartStrictly)
{
    struct Case
    {
        const char* name;
        bool temporary;
    };
    // A name of ours is a dot, the target name, a dot, exactly 13 digits or lower-case letters,
    // and ".part" at the end. "0123456789abc" has 13, the two refused widths have 12 and 14. The
    // match has to be strict because removeLeftovers() deletes by it.
    const Case cases[] = {
        {".Anruf.wav.0123456789abc.part", true},
        {".a.b.xml.zzzzzzzzzzzzz.part", true},
        {".Anruf.wav.0123456789ab.part", false},   // not the width of ours
        {".Anruf.wav.0123456789abcd.part", false}, // nor this
        {".Anruf.wav.0123456789ABC.part", false},
        {"Anruf.wav.0123456789abc.part", false}, // not hidden
        {"..0123456789abc.part", false},         // no target name
        {".Anruf.wav.0123456789abc.part.xml", false},
        {".Anruf.wav.0123456789abc.PART", false},
        {".zor-download-0123456789abcdef.part", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShareConnector::isTemporaryName(QString::fromUtf8(c.name)), c.temporary) << c.name;
}

TEST_F(ShareConnectorTest, LeftoversOfCopiesAreRemovedByTheirNameAndOnlyBelowTheFolder)
{
    const QString root = s_samba->exportFolder() + QStringLiteral("/sweep");
    // Writes straight to the disk, past the connector, and makes the folders on the way. The
    // checks are EXPECT ones because gtest's ASSERT cannot be used in a function that returns a
    // value.
    auto plant = [&](const QString& path)
    {
        const QString full = root + QLatin1Char('/') + path;
        EXPECT_TRUE(QDir().mkpath(QFileInfo(full).absolutePath()));
        QFile file(full);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(100, 'p'));
        return full;
    };
    struct Plant
    {
        const char* path;
        bool removed;
    };
    // Just the first two may go: one directly in the folder and one three levels below it.
    const Plant plants[] = {
        {"calls/.Anruf.wav.0123456789abc.part", true},
        {"calls/2024/05/31/.x.xml.zzzzzzzzzzzzz.part", true},
        {"calls/.Anruf.wav.0123456789ab.part", false},
        {"calls/Anruf.wav.0123456789abc.part", false},
        {"calls/.Anruf.wav.0123456789abc.part.xml", false},
        {"calls/Anruf.wav", false},
        {"calls/.dir.0123456789abc.part/keep.wav", false}, // a folder with such a name stays
        {"other/.y.wav.0123456789abc.part", false},        // beside the folder, not below it
    };
    for (const Plant& p : plants)
        plant(QString::fromUtf8(p.path));
    // A link from the folder to one outside the share, holding a name of ours.
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString outsideLeftover = outside.filePath(QStringLiteral(".z.wav.0123456789abc.part"));
    ASSERT_TRUE(QFile(outsideLeftover).open(QIODevice::WriteOnly));
    // The file behind the link matches the pattern, so a sweep that went through the link would
    // delete it.
    ASSERT_TRUE(QFile::link(outside.path(), root + QStringLiteral("/calls/outside")));

    ShareConnector connector(login());
    QString error;
    ASSERT_TRUE(connector.connect(&error)) << error.toStdString();
    // Starts at a value that no sweep returns, so a count that was not set shows.
    int removed = -1;
    ASSERT_TRUE(connector.removeLeftovers(unc(QStringLiteral("sweep\\calls")), &removed, &error))
        << error.toStdString();
    EXPECT_EQ(removed, 2);
    for (const Plant& p : plants)
        EXPECT_EQ(QFile::exists(root + QLatin1Char('/') + QString::fromUtf8(p.path)), !p.removed) << p.path;
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/calls/.dir.0123456789abc.part")).isDir());
    EXPECT_TRUE(QFile::exists(outsideLeftover));

    // A folder that is not there holds nothing to remove.
    EXPECT_TRUE(connector.removeLeftovers(unc(QStringLiteral("sweep\\missing")), &removed, &error))
        << error.toStdString();
    // The variable still held 2 from the first sweep, so 0 has to be written even when there is no
    // folder.
    EXPECT_EQ(removed, 0);
}

// Uses its own server, so that killing it does not disturb the tests of the fixture.
TEST(ShareConnectorCutOff, ACopyCutOffByTheServersDeathLeavesNoTemporaryFileAfterTheNextConnect)
{
    // The dead server's socket must not end the test program.
    std::signal(SIGPIPE, SIG_IGN);
    ZorTest::SambaPeer samba;
    QString error;
    ASSERT_TRUE(samba.start(&error)) << error.toStdString();
    ShareLogin login;
    login.server = QStringLiteral("127.0.0.1");
    login.share = QStringLiteral("export");
    login.user = samba.user();
    login.password = samba.password();
    login.port = samba.port();

    // The package arrives through a pipe, so that the server can die in the middle of the copy.
    QTemporaryDir local;
    ASSERT_TRUE(local.isValid());
    const QString pipe = local.filePath(QStringLiteral("package"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    ShareConnector connector(login);
    ASSERT_TRUE(connector.connect(&error)) << error.toStdString();
    // Starts as true so that only the result of copyFile() can make it false. It is read after the
    // join.
    bool copied = true;
    QString copyError;
    // Opening a pipe blocks until its other end is opened too, so the copy needs a thread of its
    // own while this one opens the writing end.
    std::thread copy(
        [&] {
            copied =
                connector.copyFile(pipe, QStringLiteral("\\\\127.0.0.1\\export\\calls\\cut.wav"), &copyError);
        });
    QFile writer(pipe);
    // Unbuffered, so that the chunk reaches the pipe at once and does not wait in QFile.
    ASSERT_TRUE(writer.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    // The copy reads the package in pieces of 1 MiB.
    const QByteArray chunk(1024 * 1024, 'w');
    // The pipe stays open after this chunk, so the copy waits for more and cannot finish before
    // the server is killed.
    ASSERT_EQ(writer.write(chunk), chunk.size());

    const QDir calls(samba.exportFolder() + QStringLiteral("/calls"));
    // Lists the folder anew at each call. Hidden is needed because the temporary names begin with
    // a dot.
    auto temporaries = [&]
    { return calls.entryInfoList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden); };
    const QDeadlineTimer deadline(120000);
    // Waits up to two minutes for a temporary file with content, which shows that data has reached
    // the server. If the time runs out, the checks below fail.
    while ((temporaries().isEmpty() || temporaries().first().size() == 0) && !deadline.hasExpired())
        QThread::msleep(10);
    ASSERT_EQ(temporaries().size(), 1) << "the copy is under way";
    ASSERT_GT(temporaries().first().size(), 0);

    // The kill has to come before the pipe is closed: the end of the pipe would otherwise let the
    // copy finish and rename its file. The 1000 bytes and the close then wake the waiting copy,
    // which finds its server gone.
    samba.kill();
    writer.write(chunk.left(1000));
    writer.close();
    copy.join();
    EXPECT_FALSE(copied);
    ASSERT_EQ(temporaries().size(), 1) << "the server died before the copy could take its file away";
    EXPECT_TRUE(ShareConnector::isTemporaryName(temporaries().first().fileName()))
        << temporaries().first().fileName().toStdString();

    // The server is back: the next connect of the process to the share removes it.
    ASSERT_TRUE(samba.restart(&error)) << error.toStdString();
    // The login still holds the port and password read before the kill, so restart() has to bring
    // the server back with the same ones.
    ShareConnector next(login);
    ASSERT_TRUE(next.connect(&error)) << error.toStdString();
    EXPECT_TRUE(temporaries().isEmpty());
    // The cut copy must not appear under its target name at any point, neither from the failed
    // copy nor from the cleaning.
    EXPECT_FALSE(QFile::exists(calls.filePath(QStringLiteral("cut.wav"))));
}

} // namespace
