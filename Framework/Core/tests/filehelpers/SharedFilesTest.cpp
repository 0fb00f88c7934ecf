#include <Zor/Vyr/SharedFiles.h>

#include "BoundedCall.h"
#include "FileProbes.h"
#include "PlantedNames.h"
#include "WithoutFileRights.h"

#include <Zor/SharedFolder.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

using Zor::Vyr::SharedFiles;

bool makeFile(const QString& path, mode_t mode)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool changed = ::fchmod(fd, mode) == 0;
    ::close(fd);
    return changed;
}

// A folder the group shares (2770) and a private one (0700).
class SharedFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("shared")));
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("private")));
        ASSERT_EQ(::chmod(QFile::encodeName(shared(QString())).constData(), 02770), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(m_dir.filePath(QStringLiteral("private"))).constData(), 0700), 0);
    }
    QString shared(const QString& name) const { return m_dir.filePath(QStringLiteral("shared/") + name); }
    QString personal(const QString& name) const { return m_dir.filePath(QStringLiteral("private/") + name); }

    // Opens the lock file under the umask, as a program does; the descriptor's result.
    bool openUnder(mode_t mask, const QString& path)
    {
        const mode_t saved = ::umask(mask);
        const int fd = SharedFiles::openLockFile(path);
        ::umask(saved);
        if (fd < 0)
            return false;
        ::close(fd);
        return true;
    }

    QTemporaryDir m_dir;
};

TEST_F(SharedFilesTest, ALockFileGetsItsFolderGroupsRightsWhateverTheUmask)
{
    for (const mode_t mask : {mode_t(022), mode_t(077), mode_t(007)})
    {
        SCOPED_TRACE(mask);
        const QString name = QStringLiteral("made-%1.lock").arg(mask, 3, 8, QLatin1Char('0'));
        ASSERT_TRUE(openUnder(mask, shared(name)));
        EXPECT_EQ(ZorTest::modeOf(shared(name)), mode_t(0660));
        // Outside a shared folder the umask decides, as for any file.
        ASSERT_TRUE(openUnder(mask, personal(name)));
        EXPECT_EQ(ZorTest::modeOf(personal(name)), mode_t(0660 & ~mask));
    }
}

TEST_F(SharedFilesTest, ItsOwnerRepairsAnOldFileAndOthersLoseTheirRights)
{
    const struct
    {
        const char* name;
        mode_t before;
        mode_t after;
    } cases[] = {
        {"made-under-022", 0640, 0660},
        {"owner-only", 0600, 0660},
        {"world-readable", 0664, 0660},
        // One rule for every file of a shared folder: the group's 0660, nothing kept besides.
        {"executable-owner", 0740, 0660},
    };
    for (const auto& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        const QString path = shared(QLatin1String(testCase.name));
        ASSERT_TRUE(makeFile(path, testCase.before));
        EXPECT_TRUE(SharedFiles::giveFolderGroupAccess(path));
        EXPECT_EQ(ZorTest::modeOf(path), testCase.after);
    }
    EXPECT_FALSE(SharedFiles::giveFolderGroupAccess(shared(QStringLiteral("missing"))));
    EXPECT_FALSE(QFile::exists(shared(QStringLiteral("missing"))));

    // A file with another name elsewhere (a hard link) is left as it is.
    const QString elsewhere = m_dir.filePath(QStringLiteral("private/elsewhere"));
    ASSERT_TRUE(makeFile(elsewhere, 0600));
    ASSERT_EQ(::link(QFile::encodeName(elsewhere).constData(),
                     QFile::encodeName(shared(QStringLiteral("linked.lock"))).constData()),
              0);
    EXPECT_FALSE(SharedFiles::giveFolderGroupAccess(shared(QStringLiteral("linked.lock"))));
    EXPECT_EQ(ZorTest::modeOf(elsewhere), mode_t(0600));
}

TEST_F(SharedFilesTest, AnotherAccountsFileIsLeftToItsOwner)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file to another account";
    const QString path = shared(QStringLiteral("theirs.lock"));
    ASSERT_TRUE(makeFile(path, 0640));
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 43101, static_cast<gid_t>(-1)), 0);
    ASSERT_TRUE(openUnder(022, path));
    EXPECT_EQ(ZorTest::modeOf(path), mode_t(0640));
}

TEST_F(SharedFilesTest, TheGroupsRightsGoOnlyToTheFoldersGroup)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to share a folder through a group this process is not in";
    // Shared by a group its files' maker is not in, without the set-group-id bit: a new file
    // there has the maker's own group, and that group must not gain read and write.
    const QString folder = m_dir.filePath(QStringLiteral("others"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), static_cast<uid_t>(-1), 43100), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0770), 0);
    const QString path = folder + QStringLiteral("/Config.xml.lock");
    ASSERT_TRUE(makeFile(path, 0600));
    struct stat before;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
    ASSERT_NE(before.st_gid, gid_t(43100));
    {
        ZorTest::WithoutFileRights rights(ZorTest::WithoutFileRights::Chown::Drop);
        ASSERT_TRUE(rights.isValid());
        errno = 0;
        EXPECT_FALSE(SharedFiles::giveFolderGroupAccess(path));
        EXPECT_EQ(errno, EPERM);
    }
    struct stat after;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode & 07777, mode_t(0600));
}

// A member of the group puts a link or a FIFO (0444, which only it may write) in a lock file's
// place. Opened by an account without the rights to write it (whose read-only second attempt
// once waited for ever on the FIFO), and by one with them: refused at once, in words.
TEST_F(SharedFilesTest, ALinkOrFifoInPlaceOfALockFileIsRefusedAtOnce)
{
    ZorTest::PlantedNames planted(m_dir.filePath(QStringLiteral("private")).toStdString() + "/planted");
    ASSERT_TRUE(planted.isValid());
    const std::string lock = shared(QStringLiteral("Config.xml.lock")).toStdString();
    for (const ZorTest::Planted kind :
         {ZorTest::Planted::LinkToFile, ZorTest::Planted::LinkToMissing, ZorTest::Planted::Fifo})
        for (const bool withoutRights : {true, false})
        {
            SCOPED_TRACE(std::string(ZorTest::plantedName(kind)) + (withoutRights ? ", without rights" : ""));
            ::unlink(lock.c_str());
            ASSERT_TRUE(planted.plant(lock, kind));
            const ZorTest::CallEnd end = ZorTest::callBounded(
                [&](std::string& text)
                {
                    ZorTest::WithoutFileRights rights(withoutRights
                                                          ? ZorTest::WithoutFileRights::Chown::Drop
                                                          : ZorTest::WithoutFileRights::Chown::Keep);
                    if (withoutRights && !rights.isValid())
                        return 3;
                    const int fd = SharedFiles::openLockFile(QString::fromStdString(lock));
                    if (fd >= 0)
                    {
                        ::close(fd);
                        return 1;
                    }
                    text = SharedFiles::refusal(QString::fromStdString(lock), errno).toStdString();
                    return 0;
                },
                std::chrono::seconds(10), {lock});
            ASSERT_TRUE(end.ended) << "still waiting after 10 s";
            EXPECT_EQ(end.result, 0) << "1: opened, 3: the rights could not be dropped";
            const int refusal = kind == ZorTest::Planted::Fifo ? Zor::SharedFolder::NotAFile : ELOOP;
            EXPECT_EQ(end.output, Zor::SharedFolder::refusal(lock, refusal, "the data folder"));
            EXPECT_EQ(planted.changes(lock, kind), "");
        }
}

} // namespace
