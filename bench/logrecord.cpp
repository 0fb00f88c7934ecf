// The framework's log record: a record that the filters drop must cost next to nothing, since
// trace lines are written everywhere and mostly switched off.
#include <Zor/LogModule.h>
#include <Zor/Vyr/LogMessage.h>

#include <QString>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace
{

// A sink that writes every line to /dev/null.
class NullSink : public Zor::LogModule
{
public:
    NullSink() : m_file(std::fopen("/dev/null", "w")) { m_nThreshold = Zor::LOG_TRACE; }
    ~NullSink() override
    {
        // Unregistered first, so that no line is sent to the file once it is closed.
        unregisterSink();
        if (m_file)
            std::fclose(m_file);
    }
    void Output(Zor::LogEntryType, Zor::LogSeverity, const char*, int) override
    {
        // The line feed is a separate call, which leaves the shared buffer untouched. Stdio
        // collects both in its own buffer, so not every line costs a system call.
        std::fwrite(s_pBuffer, 1, static_cast<size_t>(s_Offset + s_StrLen), m_file);
        std::fputc('\n', m_file);
    }

private:
    std::FILE* m_file;
};

NullSink& sink()
{
    // Created by the first call and kept until the process ends. The benchmarks call sink() before
    // their loop only for this effect and ignore the result.
    static NullSink s;
    return s;
}

const QString s_Job = QStringLiteral("3f2a300b-0000-4000-8000-000000000001");

void oursDisabledRecord(benchmark::State& state)
{
    sink();
    Zor::LogModule::SetGlobalInfoSeverity(Zor::LOG_INFO);
    int i = 0;
    for (auto _ : state)
    {
        // The record is a temporary that ends with the statement, so each round covers its whole
        // life. The counter is incremented even when the record is dropped.
        Zor::Vyr::LogMessage(nullptr, Zor::String(), Zor::LOG_TRACE, Zor::LOG_TYPE_INFO)
            << "exported conversation " << s_Job << " in " << i++ << " ms";
    }
}

// The floor to compare with: a loop that only counts, kept alive by DoNotOptimize.
void refDisabledRecord(benchmark::State& state)
{
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(i++);
}

void oursAcceptedRecord(benchmark::State& state)
{
    sink();
    Zor::LogModule::SetGlobalInfoSeverity(Zor::LOG_INFO);
    int i = 0;
    for (auto _ : state)
    {
        Zor::Vyr::LogMessage(nullptr, Zor::String(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
            << "exported conversation " << s_Job << " in " << i++ << " ms";
    }
}

// The same line written by plain stdio.
void refAcceptedRecord(benchmark::State& state)
{
    std::FILE* file = std::fopen("/dev/null", "w");
    // Converted once before the loop, so the reference does not pay for UTF-8 conversion per line.
    const QByteArray job = s_Job.toUtf8();
    int i = 0;
    for (auto _ : state)
        std::fprintf(file, "exported conversation %s in %d ms\n", job.constData(), i++);
    std::fclose(file);
}

} // namespace

BENCHMARK(oursDisabledRecord)->Name("ours/DisabledRecord");
BENCHMARK(refDisabledRecord)->Name("ref/DisabledRecord");
BENCHMARK(oursAcceptedRecord)->Name("ours/AcceptedRecord");
BENCHMARK(refAcceptedRecord)->Name("ref/AcceptedRecord");

BENCHMARK_MAIN();
