/*
 * Checks which log calls reach which sinks: the global threshold, each sink's own threshold, and
 * the switches that start, stop and disable sinks. A test registers a sink by creating it, logs
 * through the static front end, then looks at what the CaptureSink kept or at LogModule's static
 * state. That state is shared by the whole process, so each test begins and ends with a reset,
 * whose Stop(-1) also deletes the sinks that tests create with new and leave behind.
 */
#include "LogCapture.h"
#include "SlowSinkReport.h"

#include <Zor/LogModule.h>

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using namespace Zor;
using ZorTest::CaptureSink;

namespace
{

class LogFilterTest : public testing::Test
{
protected:
    void SetUp() override { ZorTest::resetLogging(); }
    void TearDown() override { ZorTest::resetLogging(); }
};

TEST_F(LogFilterTest, NothingIsWrittenWithoutASink)
{
    // The shared line buffer lives just as long as a sink is registered: null here, present once
    // CaptureSink is constructed, null again after the delete. The _LOG call below therefore has
    // to return before it touches the buffer.
    ASSERT_TRUE(LogModule::s_bDisabledAll);
    ASSERT_EQ(LogModule::s_pBuffer, nullptr);
    LogModule::_LOG(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_ALWAYS, "dropped");
    // The severity question alone is answered yes while every sink is off.
    EXPECT_TRUE(LogModule::WouldLog(LOG_TYPE_INFO, LOG_TRACE));
    EXPECT_FALSE(LogModule::Ignore(LOG_TYPE_INFO, LOG_TRACE, LOG_ALWAYS));

    auto* sink = new CaptureSink();
    EXPECT_FALSE(LogModule::s_bDisabledAll);
    EXPECT_NE(LogModule::s_pBuffer, nullptr);
    EXPECT_TRUE(sink->entries.empty());
    // Deleting by hand works because the destructor unregisters the sink, so the Stop(-1) in
    // TearDown does not meet it again.
    delete sink;
    EXPECT_TRUE(LogModule::s_bDisabledAll);
    EXPECT_EQ(LogModule::s_pBuffer, nullptr);
}

TEST_F(LogFilterTest, GlobalThresholdFiltersOnlyInformationAndA)
{
    struct Case
    {
        LogSeverity global;
        LogEntryType type;
        LogSeverity severity;
        bool written;
    };
    // The capture sink accepts everything from LOG_TRACE up, so the global threshold alone
    // decides. Under LOG_INFO, information at LOG_DEBUG is dropped while a warning at LOG_TRACE
    // passes. LOG_DISABLED stops information even at LOG_ALWAYS, yet the warning at LOG_TRACE
    // still gets out.
    const Case cases[] = {
        {LOG_INFO, LOG_TYPE_INFO, LOG_DEBUG, false},       {LOG_INFO, LOG_TYPE_INFO, LOG_INFO, true},
        {LOG_INFO, LOG_TYPE_A, LOG_DEBUG, false},          {LOG_INFO, LOG_TYPE_WARNING, LOG_TRACE, true},
        {LOG_INFO, LOG_TYPE_ERROR, LOG_TRACE, true},       {LOG_INFO, LOG_TYPE_X, LOG_TRACE, true},
        {LOG_ALWAYS, LOG_TYPE_INFO, LOG_INFO, false},      {LOG_ALWAYS, LOG_TYPE_INFO, LOG_ALWAYS, true},
        {LOG_DISABLED, LOG_TYPE_INFO, LOG_ALWAYS, false},  {LOG_DISABLED, LOG_TYPE_A, LOG_ALWAYS, false},
        {LOG_DISABLED, LOG_TYPE_WARNING, LOG_TRACE, true}, {LOG_TRACE, LOG_TYPE_INFO, LOG_TRACE, true},
    };
    auto* sink = new CaptureSink();
    for (const Case& c : cases)
    {
        LogModule::SetGlobalInfoSeverity(c.global);
        sink->entries.clear();
        LogModule::_LOG(c.type, __FILE__, __LINE__, c.severity, "entry");
        EXPECT_EQ(sink->entries.size(), c.written ? 1u : 0u)
            << c.global << " " << c.type << " " << c.severity;
        // WouldLog must give the same answer as the _LOG call above, or a caller that asks first
        // would skip entries that should be written.
        EXPECT_EQ(LogModule::WouldLog(c.type, c.severity), c.written);
    }
}

TEST_F(LogFilterTest, EachSinkHasItsOwnThreshold)
{
    auto* everything = new CaptureSink();
    auto* onlyAlways = new CaptureSink();
    onlyAlways->setThreshold(LOG_ALWAYS);
    // Opens the global threshold fully so that the sinks' own thresholds make the difference. The
    // LOG_ALWAYS sink drops the first entry, keeps the second for its severity and the third for
    // its type, hence 2 entries against 3.
    LogModule::SetGlobalInfoSeverity(LOG_TRACE);
    LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_INFO, "info");
    LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_ALWAYS, "always");
    LogModule::_LOG(LOG_TYPE_WARNING, __FILE__, __LINE__, LOG_TRACE, "warning");
    EXPECT_EQ(everything->entries.size(), 3u);
    ASSERT_EQ(onlyAlways->entries.size(), 2u);
    EXPECT_NE(onlyAlways->entries[0].line.find("always"), std::string::npos);
    EXPECT_NE(onlyAlways->entries[1].line.find("warning"), std::string::npos);

    // A switched-off sink receives nothing.
    everything->setEnabled(false);
    LogModule::_LOG(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_INFO, "error");
    EXPECT_EQ(everything->entries.size(), 3u);
    EXPECT_EQ(onlyAlways->entries.size(), 3u);
}

TEST_F(LogFilterTest, StartStopAndEnableTheStandardSinks)
{
    const size_t before = LogModule::s_LoggerList.size();
    // Without a description no file sink is made.
    LogModule::Start(LogModule::SINK_FILE, "name", "source", nullptr);
    EXPECT_EQ(LogModule::s_LoggerList.size(), before);
    EXPECT_FALSE(LogModule::LogFileFlush(true));

    LogModule::Start(LogModule::SINK_DEBUGGER, nullptr, nullptr, nullptr);
    EXPECT_EQ(LogModule::s_LoggerList.size(), before + 1);
    EXPECT_FALSE(LogModule::s_bDisabledAll);
    // Starting a standard sink that already runs must not add a second one, or each line would be
    // put out twice.
    LogModule::Start(LogModule::SINK_DEBUGGER, nullptr, nullptr, nullptr);
    EXPECT_EQ(LogModule::s_LoggerList.size(), before + 1);

    // No other sink is registered, so switching this one off sets s_bDisabledAll; switching it on
    // again clears the flag without a new Start.
    LogModule::Enable(LogModule::SINK_DEBUGGER, false);
    EXPECT_TRUE(LogModule::s_bDisabledAll);
    LogModule::Enable(LogModule::SINK_DEBUGGER, true);
    EXPECT_FALSE(LogModule::s_bDisabledAll);

    // Stop with the high bits takes every sink, standard or not.
    bool deleted = false;
    // Reports its own deletion through the flag. The flag must outlive the object, which holds
    // because Stop(-1) runs while the local variable is still in scope.
    struct Watched : CaptureSink
    {
        bool* flag;
        explicit Watched(bool* In_pFlag) : flag(In_pFlag) {}
        ~Watched() override { *flag = true; }
    };
    new Watched(&deleted);
    LogModule::Stop(LogModule::SINK_DEBUGGER);
    EXPECT_FALSE(deleted);
    EXPECT_FALSE(LogModule::s_LoggerList.empty());
    LogModule::Stop(-1);
    EXPECT_TRUE(deleted);
    EXPECT_TRUE(LogModule::s_LoggerList.empty());
    EXPECT_TRUE(LogModule::s_bDisabledAll);
}

TEST_F(LogFilterTest, MarkerFilesForceThreadIdAndIndentation)
{
    ZorTest::TempDir dir;
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    // The marker files are found by relative name, so the test moves into a folder of its own. The
    // old working directory is kept because it belongs to the whole process.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);

    LogModule::Start(LogModule::SINK_DEBUGGER, nullptr, nullptr, nullptr);
    EXPECT_FALSE(LogModule::ThreadIDEnabled());
    EXPECT_FALSE(LogModule::IndentedEnabled());

    fclose(fopen("log.threadid", "w"));
    fclose(fopen("log.indention", "w"));
    // Start looks for the marker files even though the sink already runs. Both files are empty, so
    // their presence alone counts.
    LogModule::Start(LogModule::SINK_DEBUGGER, nullptr, nullptr, nullptr);
    EXPECT_EQ(LogModule::s_ShowThread, 2);
    EXPECT_TRUE(LogModule::IndentedEnabled());
    LogModule::EnableThreadID(false, false);
    EXPECT_EQ(LogModule::s_ShowThread, 2);
    LogModule::EnableIndented(false, 0, 2, '-');
    EXPECT_TRUE(LogModule::IndentedEnabled());

    // Away from the marker files the arguments decide again: (true, false) gives 1 and (true,
    // true) gives 2. The test also has to leave the folder before TempDir removes it.
    ASSERT_EQ(chdir(saved), 0);
    LogModule::EnableThreadID(true, false);
    EXPECT_EQ(LogModule::s_ShowThread, 1);
    LogModule::EnableThreadID(true, true);
    EXPECT_EQ(LogModule::s_ShowThread, 2);
}

TEST_F(LogFilterTest, SinksThatLogAreNotReentered)
{
    // Logs again from inside Output, after storing the line it was given. If the inner call were
    // delivered, it would come back here and recurse without end; instead it is dropped and one
    // entry remains.
    struct Chatty : CaptureSink
    {
        void Output(LogEntryType In_nType, LogSeverity In_nSeverity, const char* In_pFile,
                    int In_nLine) override
        {
            CaptureSink::Output(In_nType, In_nSeverity, In_pFile, In_nLine);
            LogModule::_LOG(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_ALWAYS, "from inside");
        }
    };
    auto* sink = new Chatty();
    LogModule::_LOG(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_ALWAYS, "outer");
    ASSERT_EQ(sink->entries.size(), 1u);
    EXPECT_NE(sink->entries[0].line.find("outer"), std::string::npos);
}

TEST_F(LogFilterTest, SlowSinksAreReported)
{
    struct Slow : CaptureSink
    {
        void Output(LogEntryType In_nType, LogSeverity In_nSeverity, const char* In_pFile,
                    int In_nLine) override
        {
            CaptureSink::Output(In_nType, In_nSeverity, In_pFile, In_nLine);
            // The report is itself delivered to this sink, as its second entry. Sleeping for the
            // first entry alone keeps the report from being slow as well.
            if (entries.size() == 1)
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
    };
    struct Handler : LogModule::LogWarning
    {
        // -1 marks a callback that did not run, which keeps it apart from a reported time of 0.
        int64_t slowOutput = -1;
        int64_t slowFile = -1;
        void onSlowFileWriting(const int64_t& In_nMs) override { slowFile = In_nMs; }
        void onSlowOutput(const int64_t& In_nMs) override { slowOutput = In_nMs; }
    } handler;
    // What the test captures take for the report (they skip it).
    struct ReportSeen : CaptureSink
    {
        std::vector<bool> seen;
        void Output(LogEntryType In_nType, LogSeverity In_nSeverity, const char* In_pFile,
                    int In_nLine) override
        {
            CaptureSink::Output(In_nType, In_nSeverity, In_pFile, In_nLine);
            // The question takes no argument, so it has to be asked while the line in question is
            // being delivered.
            seen.push_back(ZorTest::isSlowSinkReport());
        }
    };
    auto* fast = new ReportSeen();
    new Slow();
    // The sleep of 150 ms is well above this limit of 100 ms. The reset had raised the limit to 1
    // << 30 to keep reports out of the other captures.
    LogModule::setLogWarning(100);
    LogModule::setLogWarningHandler(&handler);
    LogModule::EnableThreadID(true, false);
    LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_INFO, "first");

    ASSERT_EQ(fast->entries.size(), 2u);
    const std::string& entry = fast->entries[0].line;
    const std::string& warning = fast->entries[1].line;
    // Everything before the message must be equal, the time column included, although the report
    // goes out at least 150 ms after the entry. The thread id switched on above is part of the
    // comparison.
    const size_t textAt = entry.find("first");
    // Same prefix, the warning in place of the message.
    EXPECT_EQ(warning.substr(0, textAt), entry.substr(0, textAt));
    int took = 0;
    ASSERT_EQ(sscanf(warning.c_str() + textAt, "LOGOUTPUT TOOK %d ms", &took), 1) << warning;
    EXPECT_GT(took, 100);
    // The text and the handler must carry the same measurement: a line saying 151 ms goes with
    // onSlowOutput(151), while the file callback stays silent.
    EXPECT_EQ(handler.slowOutput, took);
    EXPECT_EQ(handler.slowFile, -1);
    EXPECT_EQ(fast->seen, (std::vector<bool>{false, true}));
}

} // namespace
