// The advisory lock around the job configuration: one writer or several readers, a time limit,
// and a lock file beside the configuration file.

#include "TestFolder.h"
#include "ThreadSleeps.h"
#include "WithoutFileRights.h"

#include <Zor/Vyr/ConfigFileLock.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <sys/stat.h>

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
