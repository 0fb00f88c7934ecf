/*
 * Tests the framework's file helpers on real files in temporary folders and compares several
 * results with what stat, md5sum, nproc and flock say. Helpers that run in this process have their
 * log texts checked through CapturedLog. Where permissions matter, runUnprivileged calls the
 * helper in a child and hands back its result and output, since root passes permission checks.
 * Folder provides the temporary space, and its destructor opens what shut has closed so that it
 * can be removed. Larger sets of inputs stand in tables, with SCOPED_TRACE naming the failing row.
 */
#include "CapturedLog.h"
#include "UnprivilegedChild.h"
#include "UnprivilegedLaunch.h"
#include "WaitLimit.h"

#include <Zor/Vyr/FileHelpers.h>
#include <Zor/Vyr/ScopeGuard.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

using ZorTest::CapturedLog;

namespace
{

// A fresh folder that everybody may enter (the unprivileged child must reach its files).
class Folder
{
public:
    // QTemporaryDir makes its folder with mode 0700, which would keep the child out, so the body
    // widens it to 0755.
    explicit Folder(const QString& base = QString::fromStdString(ZorTest::reachableTempBase()))
        : m_dir(base + QStringLiteral("/zorfh-XXXXXX"))
    {
        ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
    }
    // Tests shut folders to everybody but root: open them again, so that a test run by another
    // user can remove them.
    ~Folder()
    {
        // This runs before m_dir is destroyed, and it is the destructor of m_dir that removes the
        // tree, so the modes are open again in time.
        if (m_dir.isValid())
            openUp(m_dir.path());
    }
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.filePath(name); }
    bool valid() const { return m_dir.isValid(); }

private:
    static void openUp(const QString& folder)
    {
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        // The folder was opened before this listing, because its owner cannot list a folder with
        // mode 0000. Hidden folders are included, as they too could block the removal.
        for (const QString& name : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
            openUp(folder + QLatin1Char('/') + name);
    }

    QTemporaryDir m_dir;
};

// Shuts a folder to every user but root (who passes any permission check): the child may list
// it but not change it.
void shut(const QString& folder, mode_t mode = 0555)
{
    ::chmod(QFile::encodeName(folder).constData(), mode);
}

// The mode is set after the content is written, so that files with mode 0444 or 0000 can be filled
// at all. Setting it by chmod also makes it independent of the umask. The result is false when
// opening, writing or chmod fails.
bool writeFile(const QString& path, const QByteArray& content, mode_t mode = 0644)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return false;
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // The placeholder equals no content that the tests expect, so an unreadable file is not
    // mistaken for an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// lstat does not follow links, so a link shows its own mode and not that of its target. A path
// that cannot be read gives 0.
mode_t modeOf(const QString& path)
{
    struct stat info = {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// The first line a program prints, trimmed.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // A program that cannot be started or does not end in time gives an empty string. Callers that
    // split the result must therefore check the number of parts before they index them.
    if (!process.waitForFinished(ZorTest::s_nWaitLimitMs))
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).trimmed();
}

QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // The bytes start out uninitialized, and this loop sets each one. The bound is exclusive, so
    // the values run from 0 to 255.
    for (char& byte : bytes)
        byte = static_cast<char>(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// Gives the file to the user the child runs as (it is this process's own when that is not root).
bool ownedByTheChild(const QString& path)
{
    return ::geteuid() != 0 ||
           ::chown(QFile::encodeName(path).constData(), ZorTest::s_nNobodyId, ZorTest::s_nNobodyId) == 0;
}

} // namespace

// ---- moving ----

TEST(MoveFileW, ReplacesAnExistingTargetInOneStep)
{
    Folder folder;
    ASSERT_TRUE(writeFile(folder.file(QStringLiteral("source")), "new"));
    ASSERT_TRUE(writeFile(folder.file(QStringLiteral("target")), "old"));
    // The capture starts after the files are prepared, so what it holds comes from the move.
    CapturedLog log;
    EXPECT_TRUE(
        Zor::Vyr::MoveFileW(folder.file(QStringLiteral("source")), folder.file(QStringLiteral("target"))));
    EXPECT_TRUE(log.contains("Overwriting existing target file " +
                             folder.file(QStringLiteral("target")).toStdString()));
    EXPECT_EQ(readFile(folder.file(QStringLiteral("target"))), QByteArray("new"));
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("source"))));
}

TEST(MoveFileW, CreatesAMissingTargetFolder)
{
    Folder folder;
    ASSERT_TRUE(writeFile(folder.file(QStringLiteral("source")), "data"));
    // Neither a nor a/b exists yet, so two levels have to be made.
    const QString target = folder.file(QStringLiteral("a/b/target"));
    EXPECT_TRUE(Zor::Vyr::MoveFileW(folder.file(QStringLiteral("source")), target));
    EXPECT_EQ(readFile(target), QByteArray("data"));
}

TEST(MoveFileW, AcrossFileSystemsCopiesBesideTheTargetAndKeepsModeAndTime)
{
    // /dev/shm is a file system in memory, normally not the one that holds the temporary folders.
    // A rename cannot cross that border, so the helper has to copy.
    if (!QFileInfo(QStringLiteral("/dev/shm")).isWritable())
        GTEST_SKIP() << "no /dev/shm here";
    Folder from(QStringLiteral("/dev/shm"));
    Folder to;
    ASSERT_TRUE(from.valid() && to.valid());
    // Random content makes lost, repeated or swapped blocks visible, which a uniform filling would
    // hide.
    const QByteArray content = randomBytes(300000);
    const QString source = from.file(QStringLiteral("recording.wav"));
    const QString target = to.file(QStringLiteral("recording.wav"));
    // 0640 differs from the 0644 of the old target below, so the check of the mode can tell
    // whether it came from the source.
    ASSERT_TRUE(writeFile(source, content, 0640));
    ASSERT_TRUE(writeFile(target, "old"));
    // A time far in the past cannot be confused with the time of the copy, and whole seconds do
    // not depend on how finely the file system stores times.
    const QDateTime written = QDateTime::fromSecsSinceEpoch(1500000000);
    ASSERT_TRUE(Zor::Vyr::SetFileTime(source, QDateTime(), written, written));

    EXPECT_TRUE(Zor::Vyr::MoveFileW(source, target));
    EXPECT_FALSE(QFile::exists(source));
    EXPECT_EQ(readFile(target), content);
    EXPECT_EQ(modeOf(target), 0640u);
    EXPECT_EQ(QFileInfo(target).lastModified(), written);
    // Nothing of the copy is left over beside the target.
    EXPECT_EQ(QDir(to.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("recording.wav")});
}

TEST(MoveFileW, ReadOnlyTargetOrFolderIsNotReplaced)
{
    Folder folder;
    const QString source = folder.file(QStringLiteral("source"));
    ASSERT_TRUE(writeFile(source, "new"));
    ASSERT_TRUE(writeFile(folder.file(QStringLiteral("readonly")), "kept", 0444));
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("folder")));
    // A file without write bits and an existing folder are refused with the same message, and the
    // source has to survive both attempts.
    for (const QString& name : {QStringLiteral("readonly"), QStringLiteral("folder")})
    {
        CapturedLog log;
        const QString target = folder.file(name);
        // A rename needs write permission on the folder, not on the file it replaces. The system
        // alone would therefore let the read-only file be overwritten, so the refusal has to come
        // from the helper.
        EXPECT_FALSE(Zor::Vyr::MoveFileW(source, target));
        EXPECT_TRUE(log.contains("Failed to remove existing target file " + target.toStdString()));
        EXPECT_EQ(readFile(source), QByteArray("new"));
    }
    EXPECT_EQ(readFile(folder.file(QStringLiteral("readonly"))), QByteArray("kept"));
}

TEST(MoveFileW, AFailedMoveKeepsTheOldTarget)
{
    // As an unprivileged user, into a folder that user may not write, on the same file system
    // and across file systems.
    Folder locked;
    Folder open;
    ::chmod(QFile::encodeName(open.path()).constData(), 0777);
    const QString target = locked.file(QStringLiteral("target"));
    // With mode 0666 the child could write into the target itself; it is the shut folder that
    // stops the move. Old content at the end thus also shows that the helper did not fall back on
    // overwriting the file in place.
    ASSERT_TRUE(writeFile(target, "old", 0666));
    shut(locked.path());
    QStringList sources{open.path()};
    Folder shm(QStringLiteral("/dev/shm"));
    // Without a usable /dev/shm the loop covers the same file system only.
    if (shm.valid())
    {
        ::chmod(QFile::encodeName(shm.path()).constData(), 0777);
        sources << shm.path();
    }
    for (const QString& sourceFolder : sources)
    {
        SCOPED_TRACE(sourceFolder.toStdString());
        const QString source = sourceFolder + QStringLiteral("/source");
        // The child writes the source itself and so owns it; a source made by root would bring a
        // second reason for the move to fail.
        const ZorTest::ChildOutput made =
            ZorTest::runUnprivileged(QStringLiteral("write"), {source, QStringLiteral("new")});
        ASSERT_TRUE(made.ran && made.result) << made.output.toStdString();
        const ZorTest::ChildOutput moved = ZorTest::runUnprivileged(QStringLiteral("move"), {source, target});
        // ran tells whether the child did its work, result what the helper returned. Checking ran
        // first keeps a failed launch from passing as the expected false.
        ASSERT_TRUE(moved.ran) << moved.output.toStdString();
        EXPECT_FALSE(moved.result);
        EXPECT_TRUE(moved.output.contains(QStringLiteral("Failed to move ") + source + QStringLiteral(": ")))
            << moved.output.toStdString();
        EXPECT_EQ(readFile(target), QByteArray("old"));
        EXPECT_EQ(readFile(source), QByteArray("new"));
        // One entry means that just the old target is there and no partial copy was left beside
        // it.
        EXPECT_EQ(
            QDir(locked.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1);
    }
}

// ---- access checks ----

TEST(AccessChecks, ReadableAndWritableAsAnUnprivilegedUser)
{
    Folder folder;
    const QString secret = folder.file(QStringLiteral("secret"));
    ASSERT_TRUE(writeFile(secret, "x", 0000));
    const QString closedFolder = folder.file(QStringLiteral("closed"));
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("closed")));
    shut(closedFolder, 0000);
    const QString openFolder = folder.file(QStringLiteral("open"));
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("open")));
    ::chmod(QFile::encodeName(openFolder).constData(), 0777);
    ASSERT_TRUE(writeFile(folder.file(QStringLiteral("public")), "x", 0644));
    // The folder is shut last, because without root nothing more could be created in it
    // afterwards.
    shut(folder.path());

    // One question put to the child: check names the helper call and path its argument. An empty
    // line means that the output is not searched for a message.
    struct Case
    {
        const char* check;
        QString path;
        bool expected;
        QString line;
    };
    // After shut the outer folder has mode 0555. It can therefore be read but not written, which
    // is why the same path is expected to pass isReadable and to fail both write checks.
    const Case cases[] = {
        {"isReadable", secret, false, QStringLiteral("No read-permissions for \"%1\"").arg(secret)},
        {"isReadable", closedFolder, false,
         QStringLiteral("No read-permissions for \"%1\"").arg(closedFolder)},
        {"isReadable", folder.path(), true, QString()},
        {"isReadable", folder.file(QStringLiteral("public")), true, QString()},
        {"allowRW", folder.path(), false, QString()},
        {"allowRWD", folder.path(), false, QString()},
        {"allowRW", openFolder, true, QString()},
        {"allowRWD", openFolder, true, QString()},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(std::string(entry.check) + " " + entry.path.toStdString());
        const ZorTest::ChildOutput child =
            ZorTest::runUnprivileged(QString::fromLatin1(entry.check), {entry.path});
        ASSERT_TRUE(child.ran) << child.output.toStdString();
        EXPECT_EQ(child.result, entry.expected) << child.output.toStdString();
        if (!entry.line.isEmpty())
        {
            EXPECT_TRUE(child.output.contains(entry.line)) << child.output.toStdString();
        }
    }
    // The probes leave nothing behind.
    EXPECT_TRUE(QDir(openFolder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST(AccessChecks, MissingPathIsReportedWithItsError)
{
    CapturedLog log;
    const QString missing = QStringLiteral("/nonexistent/zor/file");
    EXPECT_FALSE(Zor::Vyr::isReadable(missing));
    // Error 2 is ENOENT, the system's code for a path that does not exist, so a missing file is
    // reported differently from a forbidden one.
    EXPECT_TRUE(log.contains("Could not check whether \"/nonexistent/zor/file\" is readable (error: 2)"));
}

TEST(AccessChecks, WriteProbeNeverFollowsALinkNorReusesAName)
{
    Folder folder;
    Folder elsewhere;
    const QString victim = elsewhere.file(QStringLiteral("victim"));
    ASSERT_TRUE(writeFile(victim, "precious"));
    // Links under every name an older, predictable probe would have used.
    for (const QString& name : {QStringLiteral("writable.test"), QStringLiteral("writable")})
        ASSERT_TRUE(QFile::link(victim, folder.file(name)));
    // A probe that opened one of the two linked names would write through the link into victim,
    // and one that cleaned up by name would remove the link. The content and the count below catch
    // both.
    EXPECT_TRUE(Zor::Vyr::doesDirectoryAllowRW(folder.path()));
    EXPECT_TRUE(Zor::Vyr::doesDirectoryAllowRWD(folder.path()));
    EXPECT_EQ(readFile(victim), QByteArray("precious"));
    // The two links must be all that is left. QDir::System makes the listing include links whose
    // target is gone, so the count would not drop merely because the victim vanished.
    EXPECT_EQ(QDir(folder.path())
                  .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)
                  .size(),
              2);
}

// ---- deleting ----

TEST(DeleteFile, DeletesReadOnlyFilesAndToleratesMissingOnes)
{
    Folder folder;
    const QString readOnly = folder.file(QStringLiteral("readonly"));
    ASSERT_TRUE(writeFile(readOnly, "x", 0444));
    CapturedLog log;
    // Removing a file needs write permission on its folder, not on the file, so mode 0444 is no
    // obstacle here.
    EXPECT_TRUE(Zor::Vyr::_deleteFile(readOnly));
    EXPECT_FALSE(QFile::exists(readOnly));
    EXPECT_TRUE(Zor::Vyr::_deleteFile(folder.file(QStringLiteral("missing"))));
    // Deleting a read-only file and a missing one must both be silent. This has to be checked
    // before the unnamed file, which does write a line.
    EXPECT_TRUE(log.lines().empty());
    QFile unnamed;
    EXPECT_FALSE(Zor::Vyr::_deleteFile(unnamed));
    EXPECT_TRUE(log.contains("Tried to delete file with empty filename."));

    // The QFile form closes an open file first.
    QFile open(folder.file(QStringLiteral("open")));
    ASSERT_TRUE(open.open(QIODevice::WriteOnly));
    EXPECT_TRUE(Zor::Vyr::_deleteFile(open));
    // The caller's QFile object itself is closed, so it cannot go on writing to a file that no
    // longer has a name.
    EXPECT_FALSE(open.isOpen());
    EXPECT_FALSE(QFile::exists(open.fileName()));
}

TEST(DeleteFile, AFailedDeleteNeverOpensTheFileToOthers)
{
    // The user owns the file but may not write the folder: the delete fails, and the file keeps
    // its permission bits.
    Folder folder;
    const QString file = folder.file(QStringLiteral("owned"));
    ASSERT_TRUE(writeFile(file, "x", 0444));
    // As the owner, the child is allowed to change the mode. A helper that loosened the bits
    // before deleting and did not restore them would therefore show up in the last check.
    ASSERT_TRUE(ownedByTheChild(file));
    shut(folder.path());
    const ZorTest::ChildOutput child = ZorTest::runUnprivileged(QStringLiteral("delete"), {file});
    ASSERT_TRUE(child.ran) << child.output.toStdString();
    EXPECT_FALSE(child.result);
    EXPECT_TRUE(child.output.contains(QStringLiteral("Failed to delete file '%1' : ").arg(file)))
        << child.output.toStdString();
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(modeOf(file), 0444u);
}

TEST(DeleteFiles, RemovesMatchingFilesOnly)
{
    Folder folder;
    for (const char* name : {"a.tmp", ".hidden.tmp", "ab.log", "abc.log", "keep.txt"})
        ASSERT_TRUE(writeFile(folder.file(QString::fromLatin1(name)), "x"));
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("dir.tmp")));
    // "*.tmp" also takes the hidden file but not the folder dir.tmp. The question mark stands for
    // exactly one character, so "a?.log" takes ab.log and leaves abc.log.
    Zor::Vyr::DeleteFiles(folder.path(), {QStringLiteral("*.tmp"), QStringLiteral("a?.log")});
    QStringList left = QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral("abc.log"), QStringLiteral("dir.tmp"),
                                 QStringLiteral("keep.txt")}));
}

TEST(RemoveEmptyDirectories, WalksUpToTheStopFolder)
{
    // One walk: start, stop and the lists are relative to the test folder. extraFiles are created
    // before the call, removed must be gone and logged, and kept must still exist.
    struct Case
    {
        const char* name;
        QString start;
        QString stop;
        QStringList extraFiles;
        bool result;
        QStringList removed;
        QStringList kept;
    };
    // In the first row c and then b are removed, and the walk ends at a without touching it. With
    // the file a/b/f it stops at b and returns false. A start that is already gone counts as
    // success, while one that does not lie below the stop folder fails and removes nothing.
    const Case cases[] = {
        {"empty chain",
         QStringLiteral("a/b/c"),
         QStringLiteral("a"),
         {},
         true,
         {QStringLiteral("a/b/c"), QStringLiteral("a/b")},
         {QStringLiteral("a")}},
        {"b holds a file",
         QStringLiteral("a/b/c"),
         QStringLiteral("a"),
         {QStringLiteral("a/b/f")},
         false,
         {QStringLiteral("a/b/c")},
         {QStringLiteral("a/b")}},
        {"start is stop", QStringLiteral("a"), QStringLiteral("a"), {}, true, {}, {QStringLiteral("a")}},
        {"start is gone",
         QStringLiteral("a/b/x"),
         QStringLiteral("a"),
         {},
         true,
         {},
         {QStringLiteral("a/b")}},
        {"start outside stop",
         QStringLiteral("a/b/c"),
         QStringLiteral("a/z"),
         {},
         false,
         {},
         {QStringLiteral("a/b/c")}},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.name);
        Folder folder;
        ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("a/b/c")));
        // a/z exists beside a/b so that the last row has a real stop folder that is not above its
        // start.
        ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("a/z")));
        for (const QString& file : entry.extraFiles)
            ASSERT_TRUE(writeFile(folder.file(file), "x"));
        CapturedLog log;
        EXPECT_EQ(Zor::Vyr::RemoveEmptyDirectories(folder.file(entry.start), folder.file(entry.stop)),
                  entry.result);
        for (const QString& gone : entry.removed)
        {
            EXPECT_FALSE(QFileInfo::exists(folder.file(gone))) << gone.toStdString();
            EXPECT_TRUE(log.contains("Removed empty directory " + folder.file(gone).toStdString()));
        }
        for (const QString& kept : entry.kept)
            EXPECT_TRUE(QFileInfo::exists(folder.file(kept))) << kept.toStdString();
        // This holds for the rows that return false as well: meeting a folder that is not empty is
        // an expected end of the walk and not logged as a failed removal.
        EXPECT_FALSE(log.contains("Failed to remove empty directory"));
    }
}

// ---- sizes, sums, space ----

TEST(FileMeasures, SizeOnDiskAndChecksumAgreeWithStatAndMd5sum)
{
    Folder folder;
    struct Case
    {
        const char* name;
        QByteArray content;
    };
    // The sizes run from nothing through a single byte to 1048576 bytes; 5000 is no multiple of a
    // usual block size, so its length and its size on disk differ.
    const Case cases[] = {
        {"empty", QByteArray()},
        {"one", QByteArray("a")},
        {"five-thousand", randomBytes(5000)},
        {"megabyte", randomBytes(1 << 20)},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.name);
        const QString path = folder.file(QString::fromLatin1(entry.name));
        ASSERT_TRUE(writeFile(path, entry.content));
        // %b is the number of allocated blocks and %B the size of each in bytes. On a file system
        // with blocks of 4096 bytes, 5000 bytes take two of them, which stat shows as 16 blocks of
        // 512, or 8192 bytes.
        const QStringList blocks =
            run(QStringLiteral("stat"), {QStringLiteral("-c"), QStringLiteral("%b %B"), path})
                .split(QLatin1Char(' '));
        // When stat fails, run gives an empty string, which splits into one part; the assertion
        // stops the test before blocks[1] is read.
        ASSERT_EQ(blocks.size(), 2);
        EXPECT_EQ(Zor::Vyr::GetFileSizeOnDisk(path), blocks[0].toLongLong() * blocks[1].toLongLong());
        // md5sum prints the sum, then the file name, so the text before the first space is the
        // sum.
        EXPECT_EQ(Zor::Vyr::GetFileCheckSum(path),
                  run(QStringLiteral("md5sum"), {path}).section(QLatin1Char(' '), 0, 0));
    }
    // The MD5 sum of zero bytes is a fixed value, so this check does not depend on the md5sum
    // program.
    EXPECT_EQ(Zor::Vyr::GetFileCheckSum(folder.file(QStringLiteral("empty"))),
              QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));

    // A sparse file takes less than its length.
    const QString sparse = folder.file(QStringLiteral("sparse"));
    {
        QFile file(sparse);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // resize sets the length to 10485760 bytes without writing data, which leaves a hole. The
        // inner scope closes the file before it is measured.
        ASSERT_TRUE(file.resize(10 << 20));
    }
    const QStringList blocks =
        run(QStringLiteral("stat"), {QStringLiteral("-c"), QStringLiteral("%b %B"), sparse})
            .split(QLatin1Char(' '));
    EXPECT_EQ(Zor::Vyr::GetFileSizeOnDisk(sparse), blocks[0].toLongLong() * blocks[1].toLongLong());
}

TEST(FileMeasures, MissingFilesAreReported)
{
    CapturedLog log;
    const QString missing = QStringLiteral("/nonexistent/zor/file");
    // The result is -1 and not 0, so a missing file cannot be taken for one that occupies no
    // space.
    EXPECT_EQ(Zor::Vyr::GetFileSizeOnDisk(missing), -1);
    EXPECT_TRUE(log.contains("The file  /nonexistent/zor/file doesn't exist"));
    // One call writes both lines checked below: the helper reports the missing file, then still
    // tries to open it and reports that as well.
    EXPECT_EQ(Zor::Vyr::GetFileCheckSum(missing), QString());
    EXPECT_TRUE(log.contains("The file '/nonexistent/zor/file' doesn't exits: failed to get the checksum"));
    EXPECT_TRUE(log.contains("Cannot open file '/nonexistent/zor/file': failed to get the checksum"));
}

TEST(FileMeasures, DiskSpaceAgreesWithStatfsAndProcessorsWithNproc)
{
    Folder folder;
    quint64 freeBytes = 0;
    quint64 totalBytes = 0;
    ASSERT_TRUE(Zor::Vyr::GetAvailableDiskSpace(folder.path(), freeBytes, totalBytes));
    // %a counts the free blocks that ordinary users may take, %b the blocks in total, and %S is
    // the block size for both. Blocks reserved for root are thus not part of the free space
    // compared here.
    const QStringList fields = run(QStringLiteral("stat"), {QStringLiteral("-f"), QStringLiteral("-c"),
                                                            QStringLiteral("%a %b %S"), folder.path()})
                                   .split(QLatin1Char(' '));
    ASSERT_EQ(fields.size(), 3);
    const quint64 block = fields[2].toULongLong();
    EXPECT_EQ(totalBytes, fields[1].toULongLong() * block);
    // Other programs write meanwhile: the free space agrees within 256 MiB.
    const qint64 difference =
        static_cast<qint64>(freeBytes) - static_cast<qint64>(fields[0].toULongLong() * block);
    // The difference is signed because the free space may have grown or shrunk between the two
    // calls. The limit is 268435456 bytes.
    EXPECT_LT(std::llabs(difference), 256LL << 20);

    // The two values are marks: a failed call must leave its output parameters as they were, so 7
    // and 9 have to come back.
    quint64 untouchedFree = 7;
    quint64 untouchedTotal = 9;
    EXPECT_FALSE(
        Zor::Vyr::GetAvailableDiskSpace(QStringLiteral("/nonexistent/zor"), untouchedFree, untouchedTotal));
    EXPECT_EQ(untouchedFree, 7u);
    EXPECT_EQ(untouchedTotal, 9u);

    // nproc counts the processors this process may use, which can be fewer than the machine has.
    EXPECT_EQ(Zor::Vyr::GetNumberOfProcessors(), run(QStringLiteral("nproc"), {}).toInt());
}

// ---- locks, times, attributes ----

TEST(TryLockFile, LockKeepsOutOtherLockersUntilTheFileIsClosed)
{
    Folder folder;
    const QString path = folder.file(QStringLiteral("lock"));
    ASSERT_TRUE(writeFile(path, "x"));
    QFile first(path);
    // A second, separate opening of the same file in the same process. It must be refused, so the
    // lock has to belong to the open file; a lock owned by the process would let it through.
    QFile second(path);
    // The file is not open yet, so there is no descriptor to lock; a null pointer is likewise
    // answered with false.
    EXPECT_FALSE(Zor::Vyr::TryLockFile(&first));
    EXPECT_FALSE(Zor::Vyr::TryLockFile(nullptr));
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    ASSERT_TRUE(second.open(QIODevice::ReadOnly));
    EXPECT_TRUE(Zor::Vyr::TryLockFile(&first));
    EXPECT_FALSE(Zor::Vyr::TryLockFile(&second));
    // Another process that asks for the lock (util-linux flock) does not get it either.
    QProcess flock;
    // -n makes flock give up at once with exit code 1 instead of waiting for the lock; had it got
    // the lock, it would run "true" and exit with 0.
    flock.start(QStringLiteral("flock"), {QStringLiteral("-n"), path, QStringLiteral("true")});
    ASSERT_TRUE(flock.waitForFinished(ZorTest::s_nWaitLimitMs));
    EXPECT_EQ(flock.exitCode(), 1);
    first.close();
    // Closing the first file released the lock, and the refused attempt before does not stop the
    // second file from taking it now.
    EXPECT_TRUE(Zor::Vyr::TryLockFile(&second));
}

TEST(SetFileTime, SetsAccessAndWriteTimesAndIgnoresCreation)
{
    Folder folder;
    const QString path = folder.file(QStringLiteral("timed"));
    ASSERT_TRUE(writeFile(path, "x"));
    // The two times differ in both seconds and milliseconds, so swapped arguments or lost
    // fractions would show in the output of stat, which prints three decimals here.
    const QDateTime access = QDateTime::fromMSecsSinceEpoch(1400000000250LL, Qt::UTC);
    const QDateTime written = QDateTime::fromMSecsSinceEpoch(1300000000500LL, Qt::UTC);
    CapturedLog log;
    EXPECT_TRUE(Zor::Vyr::SetFileTime(path, QDateTime::currentDateTime(), access, written));
    EXPECT_TRUE(log.contains("Successfully set creation date '"));
    EXPECT_EQ(run(QStringLiteral("stat"), {QStringLiteral("-c"), QStringLiteral("%.3X %.3Y"), path}),
              QStringLiteral("1400000000.250 1300000000.500"));

    // An invalid date-time leaves that time as it was.
    const QDateTime later = QDateTime::fromSecsSinceEpoch(1600000000);
    // Just the write time is valid, so it moves to 1600000000, while the access time keeps the
    // 1400000000 set above.
    EXPECT_TRUE(Zor::Vyr::SetFileTime(path, QDateTime(), QDateTime(), later));
    EXPECT_EQ(run(QStringLiteral("stat"), {QStringLiteral("-c"), QStringLiteral("%X %Y"), path}),
              QStringLiteral("1400000000 1600000000"));

    EXPECT_FALSE(Zor::Vyr::SetFileTime(folder.file(QStringLiteral("missing")), QDateTime(), later, later));
    EXPECT_TRUE(log.contains("Cannot open file to set file time for file '" +
                             folder.file(QStringLiteral("missing")).toStdString() + "'"));
}

TEST(SetFileAttribute, ReadOnlyMapsToTheWriteBits)
{
    Folder folder;
    const QString path = folder.file(QStringLiteral("attributes"));
    // The group may write as well, so the test can see which write bits go and which come back.
    ASSERT_TRUE(writeFile(path, "x", 0664));
    const int readOnly = Zor::Vyr::FileAttributeReadOnly;
    CapturedLog log;

    EXPECT_TRUE(Zor::Vyr::SetFileAttribute(path, readOnly, true));
    // Read-only takes the write bit from owner and group alike: 0664 becomes 0444.
    EXPECT_EQ(modeOf(path), 0444u);
    EXPECT_TRUE(log.contains("Sucessfully set file attribute '1' for file '" + path.toStdString() + "'"));
    // Already set: nothing to write, still a success.
    EXPECT_TRUE(Zor::Vyr::SetFileAttribute(path, readOnly, true));
    EXPECT_EQ(modeOf(path), 0444u);
    EXPECT_TRUE(Zor::Vyr::SetFileAttribute(path, readOnly, false));
    // Clearing it gives the write bit back to the owner alone, so 0444 becomes 0644. The group's
    // bit from the original 0664 is not remembered.
    EXPECT_EQ(modeOf(path), 0644u);

    // Hidden (2) has no counterpart here.
    EXPECT_FALSE(Zor::Vyr::SetFileAttribute(path, 2, true));
    EXPECT_TRUE(log.contains("Cannot set file attribute '2' for file '" + path.toStdString() + "'; Error: "));
    // Clearing an attribute that can never be set is a success, because the file is already in the
    // wanted state.
    EXPECT_TRUE(Zor::Vyr::SetFileAttribute(path, 2, false));

    EXPECT_FALSE(Zor::Vyr::SetFileAttribute(folder.file(QStringLiteral("missing")), readOnly, true));
    // The space after the 2 belongs to the text, so an error number that merely begins with 2 does
    // not match.
    EXPECT_TRUE(log.contains("Failed to get file attributes for file '" +
                             folder.file(QStringLiteral("missing")).toStdString() + "'; Error: 2 "));
}

TEST(ScopeGuard, RunsAtTheEndOfItsScopeUnlessFinished)
{
    int runs = 0;
    {
        Zor::Vyr::ScopeGuard guard([&] { ++runs; });
    }
    EXPECT_EQ(runs, 1);
    {
        Zor::Vyr::ScopeGuard guard([&] { ++runs; });
        guard.finished();
        // The copy is made after finished, so it takes over the finished state. Neither guard runs
        // the function when the scope ends, and the count stays at 1.
        Zor::Vyr::ScopeGuard copy(guard);
    }
    EXPECT_EQ(runs, 1);
}
