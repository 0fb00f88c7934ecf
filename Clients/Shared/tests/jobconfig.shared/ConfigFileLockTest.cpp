// The advisory lock around the job configuration: one writer or several readers, a time limit,
// and a lock file beside the configuration file.

#include "BoundedCall.h"
#include "PlantedNames.h"
#include "TestFolder.h"
#include "ThreadSleeps.h"
#include "WaitLimit.h"
#include "WithoutFileRights.h"

#include <Zor/SharedFolder.h>
#include <Zor/Vyr/ConfigFileLock.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Zor::Vyr;

TEST(ConfigFileLock, WritersExcludeEachOtherAndReaders)
{
    ZorTest::TestFolder folder;
    ASSERT_TRUE(folder.isValid());
    const QString config = folder.path("Config.xml");

    ConfigFileLock writer(config);
    EXPECT_EQ(writer.lockFilePath(), config + ".lock");
    QString error;
    ASSERT_TRUE(writer.lock(ConfigFileLock::Exclusive, 1000, &error)) << error.toStdString();
    EXPECT_TRUE(writer.isLocked());
    EXPECT_TRUE(QFile::exists(config + ".lock"));

    // Each lock object is its own holder, as another process would be.
    ConfigFileLock other(config);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(other.lock(ConfigFileLock::Exclusive, 200, &error));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_TRUE(error.contains("Timed out")) << error.toStdString();
    EXPECT_FALSE(other.lock(ConfigFileLock::Shared, 50, &error));
    EXPECT_FALSE(other.isLocked());

    writer.unlock();
    EXPECT_FALSE(writer.isLocked());
    ASSERT_TRUE(other.lock(ConfigFileLock::Shared, 1000, &error)) << error.toStdString();
    ConfigFileLock reader(config);
    EXPECT_TRUE(reader.lock(ConfigFileLock::Shared, 1000, &error)) << "readers share";
    EXPECT_FALSE(writer.lock(ConfigFileLock::Exclusive, 50, &error)) << "a writer waits for readers";
    // The lock file stays: removing it would let two holders lock different files.
    reader.unlock();
    other.unlock();
    EXPECT_TRUE(QFile::exists(config + ".lock"));
    EXPECT_TRUE(writer.lock(ConfigFileLock::Exclusive, 1000, &error));
}

TEST(ConfigFileLock, WaiterGetsTheLockWhenReleased)
{
    ZorTest::TestFolder folder;
    ASSERT_TRUE(folder.isValid());
    const QString config = folder.path("Config.xml");
    auto holder = std::make_unique<ConfigFileLock>(config);
    ASSERT_TRUE(holder->lock(ConfigFileLock::Exclusive));

    std::promise<pid_t> waiting;
    auto result =
        std::async(std::launch::async,
                   [&]
                   {
                       ConfigFileLock waiter(config);
                       waiting.set_value(ZorTest::currentThreadId());
                       QString error;
                       return waiter.lock(ConfigFileLock::Exclusive, ZorTest::s_nWaitLimitMs, &error);
                   });
    // Released once the waiter waits for the lock.
    EXPECT_TRUE(ZorTest::waitUntilThreadSleeps(waiting.get_future().get())) << "the waiter waits";
    holder.reset(); // destruction releases
    EXPECT_TRUE(result.get());
}

TEST(ConfigFileLock, LockFileThatCannotBeMadeIsAnError)
{
    ZorTest::TestFolder folder;
    ASSERT_TRUE(folder.isValid());
    ConfigFileLock lock(folder.path("missing-folder/Config.xml"));
    QString error;
    EXPECT_FALSE(lock.lock(ConfigFileLock::Exclusive, 100, &error));
    EXPECT_TRUE(error.contains("missing-folder/Config.xml.lock")) << error.toStdString();
}

TEST(ConfigFileLock, AReaderOfAFolderItMayOnlyReadNeedsNoLockFileOfItsOwn)
{
    ZorTest::TestFolder folder;
    ASSERT_TRUE(folder.isValid());
    const QString config = folder.path("Config.xml");
    const QByteArray base = QFile::encodeName(folder.path());
    ASSERT_EQ(::chmod(base.constData(), 0550), 0);
    ConfigFileLock reader(config);
    QString error;
    {
        ZorTest::WithoutFileRights rights;
        ASSERT_TRUE(rights.isValid());
        // No lock file, and none may be made: the reading goes on without one.
        EXPECT_TRUE(reader.lockForReading(1000, &error)) << error.toStdString();
        EXPECT_FALSE(reader.isLocked());
        EXPECT_FALSE(QFile::exists(config + ".lock"));
        // Writers there, and the service's own readers, fail as before.
        ConfigFileLock other(config);
        EXPECT_FALSE(other.lock(ConfigFileLock::Exclusive, 100, &error));
        EXPECT_TRUE(error.contains("Permission denied")) << error.toStdString();
        EXPECT_FALSE(other.lock(ConfigFileLock::Shared, 100, &error));
        // Any other failure to open it is still one.
        ConfigFileLock missing(folder.path("missing-folder/Config.xml"));
        EXPECT_FALSE(missing.lockForReading(100, &error));
        EXPECT_TRUE(error.contains("missing-folder/Config.xml.lock")) << error.toStdString();
    }

    // The lock file another account made, which this reader may only read: a real shared lock.
    ASSERT_EQ(::chmod(base.constData(), 0750), 0);
    ASSERT_TRUE(folder.write("Config.xml.lock", QByteArray(), 0440));
    ASSERT_EQ(::chmod(base.constData(), 0550), 0);
    {
        ZorTest::WithoutFileRights rights;
        ASSERT_TRUE(rights.isValid());
        EXPECT_TRUE(reader.lockForReading(1000, &error)) << error.toStdString();
        EXPECT_TRUE(reader.isLocked());
    }
    // The owner's writer may write it.
    ASSERT_EQ(::chmod(QFile::encodeName(config + ".lock").constData(), 0640), 0);
    ConfigFileLock writer(config);
    EXPECT_FALSE(writer.lock(ConfigFileLock::Exclusive, 100, &error)) << "the reader holds it";
    EXPECT_TRUE(error.contains("Timed out")) << error.toStdString();
    reader.unlock();
    EXPECT_TRUE(writer.lock(ConfigFileLock::Exclusive, 1000, &error)) << error.toStdString();
    writer.unlock();
    ::chmod(base.constData(), 0750);
}

namespace
{

// Makes the calling process's opens fail as a full descriptor table and a read-only file would
// together: opening for reading finds no descriptor left (EMFILE), any other opening is refused
// (EACCES). For a child only: the filter cannot be taken back.
bool refuseOpensAsWithoutDescriptors()
{
    // The low half of the flags argument.
    constexpr std::size_t flagsOffset = offsetof(struct seccomp_data, args[2])
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
                                        + 4
#endif
        ;
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, flagsOffset),
        BPF_STMT(BPF_ALU | BPF_AND | BPF_K, O_ACCMODE),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, O_RDONLY, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EMFILE),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EACCES),
    };
    struct sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) == 0;
}

} // namespace

// Run as a program of its own by AReaderThatCannotReopenTheLockFileForAnotherReasonFails: a fresh
// process, in which no other thread can hold a lock that the reader then waits for. Ends with 10
// when the failure named its cause, 11 when the reader read without the lock, 12 for another
// failure, 13 when the system calls could not be filtered (a run of no test would end with 0).
TEST(ConfigFileLockChildMode, ReaderWithoutDescriptors)
{
    const QByteArray config = qgetenv("ZOR_TEST_LOCKED_CONFIG");
    if (config.isEmpty())
        GTEST_SKIP() << "only run as a child of "
                        "ConfigFileLock.AReaderThatCannotReopenTheLockFileForAnotherReasonFails";
    if (!refuseOpensAsWithoutDescriptors())
        ::_exit(13);
    ConfigFileLock reader(QString::fromLocal8Bit(config));
    QString error;
    const bool reading = reader.lockForReading(1000, &error);
    // No lock is no permission to read unlocked: the failure is reported with its cause.
    ::_exit(reading ? 11 : error.contains(QString::fromLocal8Bit(std::strerror(EMFILE))) ? 10 : 12);
}

TEST(ConfigFileLock, AReaderThatCannotReopenTheLockFileForAnotherReasonFails)
{
    ZorTest::TestFolder folder;
    ASSERT_TRUE(folder.isValid());
    const QString config = folder.path("Config.xml");
    // The lock file another account made, as the reader's first opening (for writing) finds it.
    ASSERT_TRUE(folder.write("Config.xml.lock", QByteArray(), 0440));

    // This program again, started afresh (fork and exec): a forked copy of this multi-threaded
    // process could find a lock taken at the fork by a thread it no longer has, and hang.
    char program[4096] = {};
    const ssize_t length = ::readlink("/proc/self/exe", program, sizeof program - 1);
    ASSERT_GT(length, 0);
    std::string filter = "--gtest_filter=ConfigFileLockChildMode.ReaderWithoutDescriptors";
    char* const arguments[] = {program, filter.data(), nullptr};
    std::vector<std::string> variables;
    for (char** variable = environ; *variable; ++variable)
        variables.emplace_back(*variable);
    variables.push_back("ZOR_TEST_LOCKED_CONFIG=" + QFile::encodeName(config).toStdString());
    std::vector<char*> environment;
    for (std::string& variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, program, nullptr, nullptr, arguments, environment.data()), 0);

    // Its end, waited for through a descriptor of the process (where the kernel has none, by
    // looking now and then), within the bound.
    const int process = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    int status = 0;
    pid_t ended = 0;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(ZorTest::s_nWaitLimitMs);
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    {
        if (process < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        else
        {
            pollfd readable = {process, POLLIN, 0};
            ::poll(&readable, 1, ZorTest::s_nWaitLimitMs);
        }
    }
    if (process >= 0)
        ::close(process);
    if (ended == 0)
    {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ASSERT_EQ(ended, child) << "the child did not end";
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_NE(WEXITSTATUS(status), 13) << "the child's system calls could not be filtered";
    EXPECT_NE(WEXITSTATUS(status), 11) << "the reader read without the lock";
    EXPECT_NE(WEXITSTATUS(status), 12) << "the error did not name the cause";
    EXPECT_EQ(WEXITSTATUS(status), 10) << "the child did not run the reader";
}

// A member of the group puts a link or a FIFO (0444: only readable) in the lock file's place.
// Taken by an account without the rights to write it (whose read-only second attempt once waited
// for ever on the FIFO), writer and reader alike fail at once, with the file named and why.
TEST(ConfigFileLock, ALinkOrFifoInPlaceOfTheLockFileFailsAtOnceInWords)
{
    ZorTest::TestFolder folder;
    ASSERT_TRUE(folder.isValid());
    const QString config = folder.path("Config.xml");
    const std::string lockFile = QFile::encodeName(config + ".lock").toStdString();
    ZorTest::PlantedNames planted(QFile::encodeName(folder.path("private")).toStdString());
    ASSERT_TRUE(planted.isValid());
    for (const ZorTest::Planted kind :
         {ZorTest::Planted::LinkToFile, ZorTest::Planted::LinkToMissing, ZorTest::Planted::Fifo})
        for (const bool reader : {false, true})
        {
            SCOPED_TRACE(std::string(ZorTest::plantedName(kind)) + (reader ? ", a reader" : ", a writer"));
            ::unlink(lockFile.c_str());
            ASSERT_TRUE(planted.plant(lockFile, kind));
            const ZorTest::CallEnd end = ZorTest::callBounded(
                [&](std::string& text)
                {
                    ZorTest::WithoutFileRights rights;
                    if (!rights.isValid())
                        return 3;
                    ConfigFileLock lock(config);
                    QString error;
                    if (reader ? lock.lockForReading(1000, &error)
                               : lock.lock(ConfigFileLock::Exclusive, 1000, &error))
                        return 1;
                    text = error.toStdString();
                    return 0;
                },
                std::chrono::seconds(10), {lockFile});
            ASSERT_TRUE(end.ended) << "still waiting after 10 s";
            EXPECT_EQ(end.result, 0) << "1: locked, 3: the rights could not be dropped";
            const int refusal = kind == ZorTest::Planted::Fifo ? Zor::SharedFolder::NotAFile : ELOOP;
            EXPECT_EQ(end.output, Zor::SharedFolder::refusal(lockFile, refusal, "the data folder"));
            EXPECT_EQ(planted.changes(lockFile, kind), "");
        }
}
