// The rights of what the programs make in a folder its group shares: the folder's group (never
// one found by name: the machine may have a group zor that is not this folder's), given through
// the opened file, so that a link or another name put in place of a shared file changes nothing.

#include "TestFolder.h"
#include "WithoutFileRights.h"

#include <Zor/Vyr/GroupAccess.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using Zor::Vyr::grantFolderGroupFullAccess;
using Zor::Vyr::grantGroupFullAccess;

namespace
{

// Ids no account or group of a test machine has; without root the process's own group.
constexpr gid_t s_nSharedGroupId = 43100;
constexpr uid_t s_nOtherAccountId = 43101;

gid_t sharedGroupForTest()
{
    return ::geteuid() == 0 ? s_nSharedGroupId : ::getegid();
}

struct Held
{
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
    bool operator==(const Held& other) const
    {
        return uid == other.uid && gid == other.gid && mode == other.mode;
    }
};

Held heldBy(const QString& path)
{
    struct stat info = {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {info.st_uid, info.st_gid, static_cast<mode_t>(info.st_mode & 07777)};
}

::testing::AssertionResult makeItem(const QString& path, mode_t mode, bool folder = false)
{
    const QByteArray native = QFile::encodeName(path);
    const bool made = folder ? ::mkdir(native.constData(), 0700) == 0
                             : ::close(::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600)) == 0;
    if (!made || ::chmod(native.constData(), mode) != 0)
        return ::testing::AssertionFailure() << path.toStdString() << ": " << std::strerror(errno);
    return ::testing::AssertionSuccess();
}

// A folder the group shares without the set-group-id bit (what is made there keeps its maker's
// group until it is given the folder's), another folder, and a file outside both.
class GroupAccessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        ASSERT_TRUE(makeItem(shared(QString()), 0770, true));
        ASSERT_EQ(::chown(QFile::encodeName(shared(QString())).constData(), static_cast<uid_t>(-1),
                          sharedGroupForTest()),
                  0);
        ASSERT_TRUE(makeItem(m_root.path("private"), 0755, true));
        ASSERT_TRUE(m_root.write("outside", "not the group's", 0644));
    }
    QString shared(const QString& name) const
    {
        return m_root.path(name.isEmpty() ? QStringLiteral("shared") : QStringLiteral("shared/") + name);
    }

    ZorTest::TestFolder m_root;
};

TEST_F(GroupAccessTest, WhatLiesInASharedFolderGetsItsGroupAndTheGroupsRights)
{
    const gid_t group = sharedGroupForTest();
    const struct
    {
        const char* name;
        mode_t before;
        bool folder;
        mode_t after;
    } cases[] = {
        {"made-under-022", 0644, false, 0660},
        {"owner-only", 0600, false, 0660},
        {"executable", 0775, false, 0660},
        {"Export", 0755, true, 02770},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const QString path = shared(QLatin1String(c.name));
        ASSERT_TRUE(makeItem(path, c.before, c.folder));
        int error = -1;
        EXPECT_TRUE(grantGroupFullAccess(path, &error)) << std::strerror(error);
        EXPECT_EQ(error, 0);
        EXPECT_TRUE((heldBy(path) == Held{::geteuid(), group, c.after}))
            << std::oct << heldBy(path).mode << " group " << std::dec << heldBy(path).gid;
    }

    int error = -1;
    EXPECT_FALSE(grantGroupFullAccess(shared(QStringLiteral("missing")), &error));
    EXPECT_EQ(error, ENOENT);
}

TEST_F(GroupAccessTest, ALinkOrAnotherNameInPlaceOfASharedFileChangesNothing)
{
    const QString outside = m_root.path("outside");
    const Held before = heldBy(outside);
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(),
                        QFile::encodeName(shared(QStringLiteral("Global.xml"))).constData()),
              0);
    ASSERT_EQ(::symlink(QFile::encodeName(m_root.path("private")).constData(),
                        QFile::encodeName(shared(QStringLiteral("Export"))).constData()),
              0);
    ASSERT_EQ(::link(QFile::encodeName(outside).constData(),
                     QFile::encodeName(shared(QStringLiteral("Languages.xml"))).constData()),
              0);
    const Held privateBefore = heldBy(m_root.path("private"));
    // Columns: the name in the shared folder, the error.
    const std::pair<const char*, int> rows[] = {
        {"Global.xml", ELOOP}, {"Export", ELOOP}, {"Languages.xml", EMLINK}};
    for (const auto& [name, expected] : rows)
    {
        int error = 0;
        struct stat status = {};
        EXPECT_FALSE(grantGroupFullAccess(shared(QLatin1String(name)), &error, &status)) << name;
        EXPECT_EQ(error, expected) << name;
    }
    EXPECT_TRUE(heldBy(outside) == before);
    EXPECT_TRUE(heldBy(m_root.path("private")) == privateBefore);

    int error = 0;
    EXPECT_FALSE(grantFolderGroupFullAccess(shared(QStringLiteral("Export")), &error));
    EXPECT_EQ(error, ELOOP);
    EXPECT_TRUE(heldBy(m_root.path("private")) == privateBefore);
}

TEST_F(GroupAccessTest, TheGroupsRightsFollowOnlyTheFoldersGroup)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand files to another account and to leave the folder's group";
    // Made by an account outside the folder's group: it cannot give the file that group, and
    // its own group gets no rights instead.
    const QString mine = shared(QStringLiteral("Config.xml"));
    ASSERT_TRUE(makeItem(mine, 0644));
    const Held before = heldBy(mine);
    ASSERT_NE(before.gid, s_nSharedGroupId);
    {
        ZorTest::WithoutFileRights rights(ZorTest::WithoutFileRights::Chown::Drop);
        ASSERT_TRUE(rights.isValid());
        int error = 0;
        EXPECT_FALSE(grantGroupFullAccess(mine, &error));
        EXPECT_EQ(error, EPERM);
    }
    EXPECT_TRUE(heldBy(mine) == before) << std::oct << heldBy(mine).mode;

    // Another account's file is its owner's to change: checked, never taken (also by root).
    const struct
    {
        const char* name;
        gid_t group;
        mode_t mode;
        bool given;
    } theirs[] = {
        {"theirs-made-under-022", s_nSharedGroupId, 0640, false},
        {"theirs-of-their-group", s_nOtherAccountId, 0660, false},
        {"theirs-as-it-should-be", s_nSharedGroupId, 0660, true},
    };
    for (const auto& c : theirs)
    {
        SCOPED_TRACE(c.name);
        const QString path = shared(QLatin1String(c.name));
        ASSERT_TRUE(makeItem(path, c.mode));
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), s_nOtherAccountId, c.group), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.mode), 0);
        int error = -1;
        EXPECT_EQ(grantGroupFullAccess(path, &error), c.given);
        EXPECT_EQ(error, c.given ? 0 : EPERM);
        EXPECT_TRUE((heldBy(path) == Held{s_nOtherAccountId, c.group, c.mode}));
    }
}

TEST_F(GroupAccessTest, TheDataFolderItselfKeepsItsGroup)
{
    const QString data = m_root.path("private/ferrow");
    ASSERT_TRUE(makeItem(data, 0755, true));
    const Held before = heldBy(data);
    int error = -1;
    EXPECT_TRUE(grantFolderGroupFullAccess(data, &error)) << std::strerror(error);
    EXPECT_TRUE((heldBy(data) == Held{before.uid, before.gid, 02770})) << std::oct << heldBy(data).mode;
    EXPECT_FALSE(grantFolderGroupFullAccess(m_root.path("outside"), &error));
    EXPECT_EQ(error, ENOTDIR);
}

} // namespace
