#include <Zor/Vyr/SharedFiles.h>

#include "FileProbes.h"
#include "WithoutFileRights.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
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

} // namespace
