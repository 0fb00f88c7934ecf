// Names in a folder its group shares: a member may put a link, a FIFO, a socket or a folder where
// the programs expect a file, or a link where they expect a folder. Nothing is reached through
// such a name, nothing blocks on it, and the rights go only to what the folder itself holds.

#include "TempDir.h"

#include <Zor/SharedFolder.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using Zor::SharedFolder;
using ZorTest::readAll;
using ZorTest::TempDir;
using ZorTest::writeAll;

namespace
{

// Ids no account or group of a test machine has (root only).
constexpr gid_t s_nFolderGroupId = 43200;
constexpr uid_t s_nOtherOwnerId = 43201;

struct Held
{
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
    std::string content;
    bool operator==(const Held& other) const
    {
        return uid == other.uid && gid == other.gid && mode == other.mode && content == other.content;
    }
};

Held heldAt(const std::string& path)
{
    struct stat info = {};
    if (::lstat(path.c_str(), &info) != 0)
        return {};
    return {info.st_uid, info.st_gid, static_cast<mode_t>(info.st_mode & 07777),
            S_ISREG(info.st_mode) ? readAll(path) : std::string()};
}

bool exists(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

void makeSocket(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    ::close(fd);
}

// A folder of the group (2770 where root may give it a group of its own), a target file outside
// it that only its owner may read, and a folder outside it.
class SharedFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(::mkdir(shared().c_str(), 0700), 0);
        if (::geteuid() == 0)
        {
            ASSERT_EQ(::chown(shared().c_str(), static_cast<uid_t>(-1), s_nFolderGroupId), 0);
        }
        ASSERT_EQ(::chmod(shared().c_str(), 02770), 0);
        ASSERT_EQ(::mkdir(m_root.file("outside").c_str(), 0700), 0);
        writeAll(target(), "the owner's alone");
        ASSERT_EQ(::chmod(target().c_str(), 0600), 0);
    }
    std::string shared(const std::string& name = std::string()) const
    {
        return m_root.file(name.empty() ? "shared" : "shared/" + name);
    }
    std::string target() const { return m_root.file("outside/secret"); }
    std::string missing() const { return m_root.file("outside/missing"); }

    TempDir m_root;
};

} // namespace

TEST_F(SharedFolderTest, AFileIsOpenedOnlyWhereTheNameHoldsOneAndNothingElseIsTouched)
{
    struct Case
    {
        const char* holds;
        int flags;
        int error;
    };
    const int append = O_WRONLY | O_CREAT | O_APPEND;
    const Case cases[] = {
        {"link to a file", append, ELOOP},
        {"link to a file", O_RDWR | O_CREAT | O_TRUNC, ELOOP},
        {"link to a missing name", append, ELOOP},
        {"link to a missing name", O_WRONLY | O_CREAT | O_EXCL, EEXIST},
        {"FIFO", append, SharedFolder::NotAFile},
        {"FIFO", O_RDONLY, SharedFolder::NotAFile},
        {"FIFO", O_RDWR | O_CREAT, SharedFolder::NotAFile},
        {"socket", append, SharedFolder::NotAFile},
        {"folder", append, EISDIR},
        {"folder", O_RDONLY, EISDIR},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.holds) + ", flags " + std::to_string(c.flags));
        const std::string name = shared("Zor.Ferrow.log");
        const std::string holds = c.holds;
        if (holds == "link to a file")
            ASSERT_EQ(::symlink(target().c_str(), name.c_str()), 0);
        else if (holds == "link to a missing name")
            ASSERT_EQ(::symlink(missing().c_str(), name.c_str()), 0);
        else if (holds == "FIFO")
            ASSERT_EQ(::mkfifo(name.c_str(), 0444), 0);
        else if (holds == "socket")
            makeSocket(name);
        else
            ASSERT_EQ(::mkdir(name.c_str(), 0770), 0);
        const Held before = heldAt(target());

        int error = 0;
        const int fd = SharedFolder::openFile(name, c.flags, 0660, error);
        EXPECT_EQ(fd, -1);
        EXPECT_EQ(error, c.error) << SharedFolder::errorText(error);
        if (fd >= 0)
            ::close(fd);
        EXPECT_EQ(heldAt(target()), before);
        EXPECT_FALSE(exists(missing()));
        std::error_code ignored;
        std::filesystem::remove_all(name, ignored);
    }
}

TEST_F(SharedFolderTest, ARegularFileIsMadeOrOpenedAndEmptiedOnlyWhenAsked)
{
    int error = 0;
    int fd = SharedFolder::openFile(shared("made"), O_WRONLY | O_CREAT | O_APPEND, 0660, error);
    ASSERT_GE(fd, 0) << SharedFolder::errorText(error);
    ASSERT_EQ(::write(fd, "abc", 3), 3);
    // Blocking again: a write of a large buffer must not stop short with EAGAIN.
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    ::close(fd);
    EXPECT_EQ(readAll(shared("made")), "abc");

    fd = SharedFolder::openFile(shared("made"), O_RDWR | O_TRUNC, 0, error);
    ASSERT_GE(fd, 0) << SharedFolder::errorText(error);
    ::close(fd);
    EXPECT_EQ(readAll(shared("made")), "");

    // A bare name is taken in the working folder.
    const std::string before = std::filesystem::current_path().string();
    std::filesystem::current_path(shared());
    fd = SharedFolder::openFile(std::string("bare"), O_WRONLY | O_CREAT, 0660, error);
    std::filesystem::current_path(before);
    ASSERT_GE(fd, 0) << SharedFolder::errorText(error);
    ::close(fd);
    EXPECT_TRUE(exists(shared("bare")));
}

TEST_F(SharedFolderTest, FoldersBelowTheBaseAreNeverReachedThroughALink)
{
    // The base itself may be a link an administrator made.
    const std::string base = m_root.file("export-link");
    ASSERT_EQ(::symlink(shared().c_str(), base.c_str()), 0);

    int error = 0;
    std::string failedAt;
    int fd = SharedFolder::openFolders(base, "2024/01/15", true, 02770, error, &failedAt);
    ASSERT_GE(fd, 0) << SharedFolder::errorText(error) << " at " << failedAt;
    ::close(fd);
    EXPECT_TRUE(std::filesystem::is_directory(shared("2024/01/15")));

    struct Case
    {
        const char* relative;
        const char* planted; // the step a member turned into a link
        int error;
        const char* failedAt;
    };
    const Case cases[] = {
        {"2025/02/03", "2025", ELOOP, "/2025"},
        {"2025/02/03", "2025/02", ELOOP, "/2025/02"},
        {"2025/../../outside", nullptr, EINVAL, "/2025/.."},
        {"2026/x", "2026", ENOTDIR, "/2026"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.relative);
        std::error_code ignored;
        for (const char* year : {"2025", "2026"})
            std::filesystem::remove_all(shared(year), ignored);
        if (c.planted && std::string(c.planted) == "2026")
            writeAll(shared("2026"), "a file in place of a folder");
        else if (c.planted)
        {
            const std::string planted = shared(c.planted);
            std::filesystem::create_directories(std::filesystem::path(planted).parent_path());
            ASSERT_EQ(::symlink(m_root.file("outside").c_str(), planted.c_str()), 0);
        }
        fd = SharedFolder::openFolders(base, c.relative, true, 02770, error, &failedAt);
        EXPECT_EQ(fd, -1);
        EXPECT_EQ(error, c.error) << SharedFolder::errorText(error);
        EXPECT_EQ(failedAt, base + c.failedAt);
        // Nothing was made beside the file that lies there.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_root.file("outside")),
                                std::filesystem::directory_iterator()),
                  1);
        if (fd >= 0)
            ::close(fd);
    }
}

TEST_F(SharedFolderTest, TheGroupsRightsGoOnlyToWhatTheSharedFolderItselfHolds)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: the folder's group and another owner's file are made with chown";
    // Made under a umask that leaves the group out, as a first start does.
    const mode_t mask = ::umask(077);
    int error = 0;
    const int fd = SharedFolder::openFile(shared("Zor.Ferrow.log"), O_WRONLY | O_CREAT, 0666, error);
    ::umask(mask);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(SharedFolder::giveFolderGroupRights(fd, shared("Zor.Ferrow.log")), 0);
    ::close(fd);
    EXPECT_EQ(heldAt(shared("Zor.Ferrow.log")).gid, s_nFolderGroupId);
    EXPECT_EQ(heldAt(shared("Zor.Ferrow.log")).mode, 0660u);

    // A folder made below it is the group's as well, set-group-id included.
    const int folder = SharedFolder::openFolder(AT_FDCWD, shared("2024").c_str(), true, 0700, error);
    ASSERT_GE(folder, 0);
    ::close(folder);
    EXPECT_EQ(heldAt(shared("2024")).gid, s_nFolderGroupId);
    EXPECT_EQ(heldAt(shared("2024")).mode, 02770u);

    // What a member planted keeps what it had, and so does what it points to.
    ASSERT_EQ(::symlink(target().c_str(), shared("link").c_str()), 0);
    ASSERT_EQ(::link(target().c_str(), shared("hardlink").c_str()), 0);
    writeAll(shared("others"), "another owner's");
    ASSERT_EQ(::chown(shared("others").c_str(), s_nOtherOwnerId, s_nFolderGroupId), 0);
    ASSERT_EQ(::chmod(shared("others").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(shared("fifo").c_str(), 0600), 0);
    const Held target = heldAt(this->target());
    const Held others = heldAt(shared("others"));
    EXPECT_EQ(SharedFolder::giveFolderGroupRights(shared("link")), ELOOP);
    EXPECT_EQ(SharedFolder::giveFolderGroupRights(shared("hardlink")), EMLINK);
    EXPECT_EQ(SharedFolder::giveFolderGroupRights(shared("others")), EPERM);
    EXPECT_EQ(SharedFolder::giveFolderGroupRights(shared("fifo")), SharedFolder::NotAFile);
    EXPECT_EQ(SharedFolder::giveFolderGroupRights(shared("missing")), ENOENT);
    EXPECT_FALSE(exists(shared("missing")));
    EXPECT_EQ(heldAt(this->target()), target);
    EXPECT_EQ(heldAt(shared("others")), others);

    // A descriptor opened through a link is not what the folder holds under that name.
    const int followed = ::open(shared("link").c_str(), O_RDONLY);
    ASSERT_GE(followed, 0);
    EXPECT_EQ(SharedFolder::giveFolderGroupRights(followed, shared("link")), ELOOP);
    ::close(followed);
    EXPECT_EQ(heldAt(this->target()), target);

    // Outside a folder its group may write, nothing changes.
    writeAll(m_root.file("outside/private"), "x");
    ASSERT_EQ(::chmod(m_root.file("outside/private").c_str(), 0600), 0);
    EXPECT_EQ(SharedFolder::giveFolderGroupRights(m_root.file("outside/private")), 0);
    EXPECT_EQ(heldAt(m_root.file("outside/private")).mode, 0600u);
}

TEST(SharedFolderText, ARefusalSaysWhatTheNameIsInWords)
{
    struct Case
    {
        int error;
        bool folder;
        const char* text;
    };
    const Case cases[] = {
        {ELOOP, false,
         "Zor.Ferrow.log is a symbolic link; files in the data folder are never reached through a link"},
        {ELOOP, true,
         "Zor.Ferrow.log is a symbolic link; folders in the data folder are never reached through a link"},
        {SharedFolder::NotAFile, false,
         "Zor.Ferrow.log is not a regular file (a FIFO, a socket or a device); only regular files are "
         "written "
         "in the data folder"},
        {EISDIR, false, "Zor.Ferrow.log is a folder where a file should be"},
        {ENOTDIR, true, "Zor.Ferrow.log is not a folder; only folders are entered in the data folder"},
        {ENOSPC, false, "Zor.Ferrow.log: No space left on device"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(SharedFolder::refusal("Zor.Ferrow.log", c.error, "the data folder", c.folder), c.text);
        EXPECT_EQ(SharedFolder::isRefusal(c.error), c.error != ENOSPC);
    }
}
