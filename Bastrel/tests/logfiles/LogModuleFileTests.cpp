/*
 * Runs the LogModule front end against a real file sink in a temporary folder while four threads
 * log at once. Once the sink has stopped, the test joins the text of the current log, its rotated
 * siblings and the unpacked history into one string and counts the entries there, so it does not
 * matter which file a line ended up in.
 */
#include <Zor/LogFile.h>
#include <Zor/LogModule.h>

#include "logging/LogFileNames.h"
#include "LogFileTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace Zor
{
namespace
{

using Testing::gunzip;
using Testing::listNames;
using Testing::readFile;

// The file sink end to end: the framework's order of calls, lines from several threads, the
// history packed, and the stop with the writer and packer joined outside the logging lock.
TEST(LogModuleFile, TheFrontEndWritesThroughTheFileSinkAndStopsItsThreads)
{
    Testing::TempFolder dir;
    const std::string base = dir / "service";
    LogModule::Start(LogModule::SINK_FILE, base.c_str(), nullptr, "Export service");
    // The file settings need a running file sink, so they follow Start; the LogFileMode call after
    // Stop shows the false they give without one.
    ASSERT_TRUE(LogModule::LogFileEnableAsyncWriting(10485760, 1024));
    ASSERT_TRUE(LogModule::LogFileHistoryPath((dir / "history").c_str()));
    ASSERT_TRUE(LogModule::LogFileSize(200 * 1024 * 1024, false)) << "cut to 100 MiB, still true";
    // The 20000 entries carry at least 15 characters each, about 300000 bytes, so the run goes
    // several times past this limit of 65536.
    ASSERT_TRUE(LogModule::LogFileSize(64 * 1024, false));
    ASSERT_TRUE(LogModule::LogFileMode(1));
    ASSERT_TRUE(LogModule::LogFileUserdata("host-7"));
    // Everything is logged, the threads' own global entries included.
    LogModule::SetGlobalInfoSeverity(LOG_TRACE);
    LogModule::SetInfoSeverity(LogModule::SINK_FILE, LOG_TRACE);

    constexpr int Threads = 4;
    constexpr int PerThread = 5000;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back(
            [t]
            {
                for (int i = 0; i < PerThread; ++i)
                    LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_INFO, "entry T%d N%05d", t, i);
            });
    for (std::thread& thread : threads)
        thread.join();

    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(LogModule::LogFilePrepareStop());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(ZorTest::s_nWaitLimitMs));
    LogModule::Stop(LogModule::SINK_FILE);
    LogModule::SetGlobalInfoSeverity(LOG_INFO);
    EXPECT_FALSE(LogModule::LogFileMode(0)) << "no file sink any more";

    // Reading waits until Stop has returned, so no file is still being written, renamed or packed
    // while the folders are listed.
    std::string all = readFile(dir / "service.log");
    for (const std::string& name : listNames(dir.path()))
        if (LogFileNames::isRotatedName(name, "service", ".log"))
            all += readFile(dir / name);
    for (const std::string& name : listNames(dir / "history"))
        all += gunzip(dir / "history" + "/" + name);
    int found = 0;
    // Continuing at at + 1 counts each occurrence once. The total must be exactly 4 * 5000 =
    // 20000: a lost line makes it smaller, and a file left beside its packed copy makes it larger.
    for (size_t at = all.find("entry T"); at != std::string::npos; at = all.find("entry T", at + 1))
        ++found;
    EXPECT_EQ(found, Threads * PerThread);
    EXPECT_NE(all.find("LAST LINE"), std::string::npos);
    EXPECT_NE(all.find("host-7"), std::string::npos);
}

} // namespace
} // namespace Zor
