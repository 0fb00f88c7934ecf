// The rights of what the programs make in a folder its group shares, by the one rule both use
// (SharedFolder's): the folder's group (never one found by name: the machine may have a group zor
// that is not this folder's), given through the opened file, so that a link or another name put
// in place of a shared file changes nothing; the data folder itself keeps its own group.

#include "TestFolder.h"
#include "WithoutFileRights.h"

#include <Zor/SharedFolder.h>
#include <Zor/Vyr/GroupAccess.h>

#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using Zor::SharedFolder;
using Zor::Vyr::grantFolderGroupFullAccess;

namespace
{

// An id that no account and no group of this machine has, from the first one tried upwards.
unsigned nameLessId(unsigned id)
{
    while (::getpwuid(id) || ::getgrgid(id))
        ++id;
    return id;
}

// Without root the process's own group.
const gid_t s_nSharedGroupId = nameLessId(43100);
const uid_t s_nOtherAccountId = nameLessId(s_nSharedGroupId + 1);

// The rule as both programs use it for a path.
int giveRights(const QString& path)
{
    return SharedFolder::giveFolderGroupRights(QFile::encodeName(path).toStdString());
}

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
        const int error = giveRights(path);
        EXPECT_EQ(error, 0) << std::strerror(error);
        EXPECT_TRUE((heldBy(path) == Held{::geteuid(), group, c.after}))
            << std::oct << heldBy(path).mode << " group " << std::dec << heldBy(path).gid;
    }

    EXPECT_EQ(giveRights(shared(QStringLiteral("missing"))), ENOENT);
    EXPECT_FALSE(QFileInfo::exists(shared(QStringLiteral("missing"))));

    // In a folder its group may not write, what lies there is left as the umask made it.
    const QString own = m_root.path("private/own");
    ASSERT_TRUE(makeItem(own, 0644));
    const Held before = heldBy(own);
    EXPECT_EQ(giveRights(own), 0);
    EXPECT_TRUE(heldBy(own) == before) << std::oct << heldBy(own).mode;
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
    ASSERT_EQ(::mkfifo(QFile::encodeName(shared(QStringLiteral("Config.xml.lock"))).constData(), 0444), 0);
    const Held privateBefore = heldBy(m_root.path("private"));
    const Held fifoBefore = heldBy(shared(QStringLiteral("Config.xml.lock")));
    // Columns: the name in the shared folder, the error.
    const std::pair<const char*, int> rows[] = {{"Global.xml", ELOOP},
                                                {"Export", ELOOP},
                                                {"Languages.xml", EMLINK},
                                                {"Config.xml.lock", SharedFolder::NotAFile}};
    for (const auto& [name, expected] : rows)
        EXPECT_EQ(giveRights(shared(QLatin1String(name))), expected) << name;
    EXPECT_TRUE(heldBy(outside) == before);
    EXPECT_TRUE(heldBy(m_root.path("private")) == privateBefore);
    EXPECT_TRUE(heldBy(shared(QStringLiteral("Config.xml.lock"))) == fifoBefore);
    // The callers' warning says so in words.
    EXPECT_EQ(
        Zor::Vyr::dataFolderRefusal(QStringLiteral("Global.xml"), ELOOP),
        QStringLiteral(
            "Global.xml is a symbolic link; files in the data folder are never reached through a link"));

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
        EXPECT_EQ(giveRights(mine), EPERM);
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
        EXPECT_EQ(giveRights(path), c.given ? 0 : EPERM);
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

    // One of another account (an installed service's, seen by the desktop user's program) is only
    // checked, also by root.
    if (::geteuid() != 0)
        return;
    const QString theirs = m_root.path("private/theirs");
    ASSERT_TRUE(makeItem(theirs, 0755, true));
    ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), s_nOtherAccountId, s_nSharedGroupId), 0);
    const Held theirsBefore = heldBy(theirs);
    EXPECT_FALSE(grantFolderGroupFullAccess(theirs, &error));
    EXPECT_EQ(error, EPERM);
    EXPECT_TRUE(heldBy(theirs) == theirsBefore) << std::oct << heldBy(theirs).mode;
}

} // namespace
