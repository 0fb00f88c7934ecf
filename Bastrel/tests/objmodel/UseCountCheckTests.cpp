/*
 * Exercises the use-count check and its tracing. storeGlobalUseCount opens a check, and
 * restoreGlobalUseCount closes it, logs what is left over and returns how many tracked objects it
 * reported. The pairs may be nested, and only the outermost restore reports. Most results are
 * visible only as log lines, so a LogCapture has to exist before the call it is to observe.
 * Severity and tracing are global settings, which the fixture puts back after each test.
 */
#include <Zor/IRefObject.h>
#include <Zor/LogModule.h>
#include <Zor/String.h>

#include "TestTypes.h"
#include "UseCountOracle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Zor::Testing
{
namespace
{

// These tests drive the check themselves, so they run outside the leak oracle.
class UseCountCheck : public ::testing::Test
{
protected:
    void SetUp() override { LogModule::SetGlobalInfoSeverity(LOG_TRACE); }
    // Runs after a failed assertion too, so tracing or unmasked text never carries over into the
    // next test.
    void TearDown() override
    {
        ObjectData::setLogging(0);
        ObjectData::setLogDataText(false);
        LogModule::SetGlobalInfoSeverity(LOG_INFO);
    }
};

TEST_F(UseCountCheck, TrackingReportsSurvivorsWithTheirTextMasked)
{
    const int32_t before = ObjectData::getGlobalUseCount();
    // Declared outside the block so that the string it receives is still alive at the restore,
    // while the temporary is already gone.
    std::unique_ptr<String> survivor;
    uint32_t reported = 0;
    LogCapture log;
    ObjectData::storeGlobalUseCount(true);
    {
        String temporary("gone before the end");
        survivor = std::make_unique<String>("secret-password");
    }
    reported = ObjectData::restoreGlobalUseCount();
    const std::string& text = log.text();

    EXPECT_EQ(reported, 1u);
    EXPECT_NE(text.find("Storing UseCount: "), std::string::npos);
    EXPECT_NE(text.find("Global UseCount: 1"), std::string::npos);
    EXPECT_NE(text.find("CHECK: Global UseCount should be 0"), std::string::npos);
    // "secret-password" has 15 characters. Both the name and the content are replaced by that
    // length.
    EXPECT_NE(text.find("UseCount of type 'String' with name '<15 bytes>': 1 : <15 bytes>"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("secret-password"), std::string::npos) << "a String's text may be a secret";
    EXPECT_NE(text.find("Restoring UseCount: "), std::string::npos);
    // The global count returns to its earlier value although the survivor is still alive.
    EXPECT_EQ(ObjectData::getGlobalUseCount(), before) << "the count saved by the store is back";
}

TEST_F(UseCountCheck, DebugFlagShowsTheText)
{
    ObjectData::setLogDataText(true);
    std::unique_ptr<String> survivor;
    LogCapture log;
    ObjectData::storeGlobalUseCount(true);
    // Built after the store, otherwise it would not belong to the check.
    survivor = std::make_unique<String>("abc");
    EXPECT_EQ(ObjectData::restoreGlobalUseCount(), 1u);
    // With the flag set, the name appears without quotes and the content with them.
    EXPECT_NE(log.text().find("UseCount of type 'String' with name 'abc': 1 : \"abc\""), std::string::npos)
        << log.text();
}

TEST_F(UseCountCheck, WithoutTrackingOnlyTheCountIsChecked)
{
    {
        LogCapture log;
        ObjectData::storeGlobalUseCount(false);
        {
            String balanced("built and released");
        }
        EXPECT_EQ(ObjectData::restoreGlobalUseCount(), 0u);
        EXPECT_EQ(log.count("CHECK: Global UseCount should be 0"), 0) << log.text();
    }
    std::unique_ptr<String> survivor;
    LogCapture log;
    ObjectData::storeGlobalUseCount(false);
    survivor = std::make_unique<String>("alive");
    // Returns 0 although a string survives: the result counts reported objects, and without
    // tracking there are none. The CHECK line is the only sign.
    EXPECT_EQ(ObjectData::restoreGlobalUseCount(), 0u);
    EXPECT_EQ(log.count("CHECK: Global UseCount should be 0"), 1);
    EXPECT_EQ(log.count("UseCount of type 'String'"), 0) << "no object lines without tracking";
}

TEST_F(UseCountCheck, NestedChecksReportOnceAtTheOutermostRestore)
{
    std::unique_ptr<String> survivor;
    LogCapture log;
    ObjectData::storeGlobalUseCount(true);
    ObjectData::storeGlobalUseCount(true);
    survivor = std::make_unique<String>("nested");
    // The inner restore reports nothing and returns 0; the survivor appears at the outer one. Each
    // log line therefore occurs once, not twice.
    EXPECT_EQ(ObjectData::restoreGlobalUseCount(), 0u);
    EXPECT_EQ(ObjectData::restoreGlobalUseCount(), 1u);
    EXPECT_EQ(log.count("Storing UseCount"), 1);
    EXPECT_EQ(log.count("UseCount of type 'String'"), 1);
    EXPECT_EQ(log.count("Restoring UseCount"), 1);
}

TEST_F(UseCountCheck, SurplusRestoreOnlyWarns)
{
    LogCapture log;
    // No store came before, so there is no saved count to put back: one warning, and no restore
    // line.
    EXPECT_EQ(ObjectData::restoreGlobalUseCount(), 0u);
    EXPECT_EQ(log.count("restoreGlobalUseCount too often called"), 1);
    EXPECT_EQ(log.count("Restoring UseCount"), 0);
}

TEST_F(UseCountCheck, TracingLogsEachChange)
{
    const String text("abc");
    {
        LogCapture log;
        // 3 switches on the lines for single objects and for the global count, and also logs the
        // current global count.
        ObjectData::setLogging(3);
        EXPECT_EQ(log.count("Object UseCount enabled"), 1);
        EXPECT_EQ(log.count("Global UseCount enabled"), 1);
        EXPECT_EQ(log.count("Global UseCount: "), 1);
    }
    {
        LogCapture log;
        // Raises the count of the shared data from 1 to 2, the number at the end of the expected
        // line. The copy lives to the end of the block, so its release is logged only after these
        // checks.
        String copy(text);
        const std::string& lines = log.text();
        EXPECT_EQ(log.count("UseCount in use() 0x"), 1) << lines;
        EXPECT_EQ(log.count("Global UseCount in use() "), 1) << lines;
        EXPECT_NE(lines.find("of type 'String' with name '<3 bytes>' : 2"), std::string::npos) << lines;
    }
    {
        LogCapture log;
        ObjectData::setLogging(0);
        EXPECT_EQ(log.count("Object UseCount disabled"), 1);
        EXPECT_EQ(log.count("Global UseCount disabled"), 1);
    }
    // Opened after tracing was switched off; a copy and its release must now leave no line.
    LogCapture quiet;
    {
        String copy(text);
    }
    EXPECT_EQ(quiet.count("UseCount in"), 0);
}

TEST_F(UseCountCheck, DeletionOutsideTheStoreLevelIsTraced)
{
    // Built before the store and deleted inside it, so the deletion belongs to an object the check
    // never saw being created.
    auto* early = new String("built before the check");
    ObjectData::setLogging(2);
    LogCapture log;
    ObjectData::storeGlobalUseCount(false);
    delete early;
    ObjectData::restoreGlobalUseCount();
    EXPECT_EQ(log.count("not in store level"), 1) << log.text();
}

TEST_F(UseCountCheck, LogUseCountOfAnUndefinedHandleLogsTheGlobalCountOnly)
{
    LogCapture log;
    // An undefined handle has no data to describe, so only the global line can appear.
    Object().logUseCount();
    EXPECT_EQ(log.count("Global UseCount: "), 1);
    EXPECT_EQ(log.count("Object UseCount"), 0);

    LogCapture named;
    String("abc").logUseCount();
    EXPECT_EQ(named.count("Object UseCount of type 'String' with name '<3 bytes>': 1"), 1) << named.text();
}

// Other threads may release and delete tracked data while the outermost restore reports it.
// (Building data meanwhile is not covered: a report cannot describe an object whose
// constructor is still running, so the check ends when no other thread builds data.)
TEST_F(UseCountCheck, ReportIsSafeWhileOtherThreadsDeleteTrackedData)
{
    LogModule::SetGlobalInfoSeverity(LOG_INFO);
    LogCapture log;
    std::mutex poolLock;
    std::vector<String> texts;
    std::vector<IRefObject<Probe>> probes;
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [&]
            {
                while (!stop)
                {
                    String text;
                    IRefObject<Probe> probe;
                    {
                        std::lock_guard<std::mutex> guard(poolLock);
                        // The workers often find the pool drained, and back() on an empty vector
                        // is undefined, so both vectors are tested first.
                        if (!texts.empty())
                        {
                            text = texts.back();
                            texts.pop_back();
                        }
                        if (!probes.empty())
                        {
                            probe = probes.back();
                            probes.pop_back();
                        }
                    }
                    // The last holders go here, outside the pool lock: deletion races the report.
                }
            });
    }
    for (int round = 0; round < 300; ++round)
    {
        // Opened before the pool is filled, so that the 32 strings and 8 probes of this round are
        // tracked. Only this thread builds them, so no constructor is running during the report.
        ObjectData::storeGlobalUseCount(true);
        {
            std::lock_guard<std::mutex> guard(poolLock);
            for (int i = 0; i < 32; ++i)
                texts.emplace_back(static_cast<int32_t>(i));
            for (int i = 0; i < 8; ++i)
                probes.emplace_back(new Probe());
        }
        // How many values are left depends on how far the workers got, so the result is not
        // compared with anything.
        ObjectData::restoreGlobalUseCount();
    }
    // Has to be set before the joins, since the workers loop until they see it.
    stop = true;
    for (auto& thread : threads)
        thread.join();
    texts.clear();
    probes.clear();
    // There is no value to compare: the test passes by reaching this point without a crash or a
    // deadlock.
    SUCCEED();
}

} // namespace
} // namespace Zor::Testing
