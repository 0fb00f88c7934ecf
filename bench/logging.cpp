// Cost of a log call that the threshold drops, and of accepted calls written to /dev/null,
// against spdlog's synchronous logger writing the same line content.

#include <Zor/LogModule.h>

#include <benchmark/benchmark.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <memory>

namespace
{

// Writes every line with its line feed into /dev/null through stdio, as spdlog's file sink does.
class DevNullSink : public Zor::LogModule
{
public:
    DevNullSink() : m_pFile(fopen("/dev/null", "w")) { m_nThreshold = Zor::LOG_TRACE; }
    ~DevNullSink() override
    {
        // The sink leaves the logger before its file closes, so that no line can arrive for a
        // closed file.
        unregisterSink();
        fclose(m_pFile);
    }
    void Output(Zor::LogEntryType In_nType, Zor::LogSeverity In_nSeverity, const char*, int) override
    {
        if (Ignore(In_nType, In_nSeverity, m_nThreshold))
            return;
        // The terminating zero is swapped for the line feed so that text and line end go out in
        // one write without a copy. With an offset of 40 and a text of 20, byte 60 becomes the
        // line feed and 61 bytes are written. The zero is put back because the buffer is static
        // and belongs to the log module, not to this sink.
        const size_t length = static_cast<size_t>(s_Offset + s_StrLen);
        s_pBuffer[length] = '\n';
        fwrite(s_pBuffer, 1, length + 1, m_pFile);
        s_pBuffer[length] = '\0';
    }

private:
    FILE* m_pFile;
};

// Lives from setup to teardown, so opening and closing /dev/null stay outside the measured time.
DevNullSink* g_pSink = nullptr;

void oursSetUp(const benchmark::State& In_State)
{
    if (In_State.thread_index() == 0)
    {
        g_pSink = new DevNullSink();
        // Filtered calls log at LOG_DEBUG and accepted ones at LOG_INFO, so this level decides
        // which of the two paths a benchmark measures.
        Zor::LogModule::SetGlobalInfoSeverity(Zor::LOG_INFO);
    }
}

void oursTearDown(const benchmark::State& In_State)
{
    if (In_State.thread_index() == 0)
    {
        delete g_pSink;
        g_pSink = nullptr;
    }
}

std::shared_ptr<spdlog::logger> makeReference()
{
    // The _mt sink locks around each write, which the run with eight threads needs. The logger is
    // built directly and not registered, so every setup can create another one named GLOBAL
    // without a clash.
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>("/dev/null");
    auto logger = std::make_shared<spdlog::logger>("GLOBAL", sink);
    // The same line: UTC time, blank severity, type " I ", the name field, the message.
    logger->set_pattern("%y-%m-%d %H:%M:%S,%e   I [%-25n] %v", spdlog::pattern_time_type::utc);
    // Matches the LOG_INFO level set for our side: debug calls are dropped, info calls pass.
    logger->set_level(spdlog::level::info);
    return logger;
}

std::shared_ptr<spdlog::logger> g_pReference;

void refSetUp(const benchmark::State& In_State)
{
    if (In_State.thread_index() == 0)
        g_pReference = makeReference();
}

void refTearDown(const benchmark::State& In_State)
{
    if (In_State.thread_index() == 0)
        g_pReference.reset();
}

void oursFiltered(benchmark::State& In_State)
{
    // The counter is local to each thread, so threads do not contend for it. Its increment is an
    // argument and happens even when the call is dropped, on both sides alike.
    int n = 0;
    for (auto _ : In_State)
        Zor::LogModule::_LOG(Zor::LOG_TYPE_INFO, __FILE__, __LINE__, Zor::LOG_DEBUG, "entry %d with text %s",
                             ++n, "dropped");
    In_State.SetItemsProcessed(In_State.iterations());
}

// The level is checked before any formatting, so this measures the call, its arguments and the
// check.
void refFiltered(benchmark::State& In_State)
{
    int n = 0;
    for (auto _ : In_State)
        g_pReference->debug("entry {} with text {}", ++n, "dropped");
    In_State.SetItemsProcessed(In_State.iterations());
}

void oursAccepted(benchmark::State& In_State)
{
    int n = 0;
    for (auto _ : In_State)
        Zor::LogModule::_LOG(Zor::LOG_TYPE_INFO, __FILE__, __LINE__, Zor::LOG_INFO, "entry %d with text %s",
                             ++n, "accepted");
    In_State.SetItemsProcessed(In_State.iterations());
}

void refAccepted(benchmark::State& In_State)
{
    int n = 0;
    for (auto _ : In_State)
        g_pReference->info("entry {} with text {}", ++n, "accepted");
    In_State.SetItemsProcessed(In_State.iterations());
}

} // namespace

BENCHMARK(oursFiltered)->Name("ours/LogFiltered")->Setup(oursSetUp)->Teardown(oursTearDown);
BENCHMARK(refFiltered)->Name("ref/LogFiltered")->Setup(refSetUp)->Teardown(refTearDown);
// Accepted calls also run with eight threads sharing one sink, which shows the cost of contention;
// wall time then gives the total rate of all threads.
BENCHMARK(oursAccepted)
    ->Name("ours/LogAccepted")
    ->Setup(oursSetUp)
    ->Teardown(oursTearDown)
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();
BENCHMARK(refAccepted)
    ->Name("ref/LogAccepted")
    ->Setup(refSetUp)
    ->Teardown(refTearDown)
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();

BENCHMARK_MAIN();
