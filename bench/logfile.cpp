// Asynchronous file logging and history packing against spdlog's asynchronous rotating file
// logger and gzip -1. Both loggers get the same preformatted lines and rotate at the same size;
// neither flushes per line (ours flushes after 200 ms without lines, spdlog when asked), and ours
// does not pack during the run (spdlog's rotating sink does not compress).
#include <Zor/LogFile.h>

#include <benchmark/benchmark.h>
#include <spdlog/async.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>

namespace
{

// With lines of about 110 bytes, one file holds roughly 95,000 of them before either logger
// rotates, so a long run includes the cost of rotation.
constexpr int RotateSize = 10 * 1024 * 1024;

// Deletes the folder of that name with everything in it and makes it anew, so logs left by an
// earlier run neither get rotated nor appended to. Nothing may still have files open there when it
// is called. A TMPDIR that is set but empty counts as unset and gives /tmp.
std::string benchFolder(const char* In_pName)
{
    const char* base = getenv("TMPDIR");
    std::string folder = std::string(base && *base ? base : "/tmp") + "/zor-bench-" + In_pName;
    const std::string command = "rm -rf '" + folder + "' && mkdir -p '" + folder + "'";
    if (system(command.c_str()) != 0)
        abort();
    return folder;
}

// A log line as the service writes them: time, columns, logger name, message (about 110 bytes).
const std::string& sampleLine()
{
    // The line has no line feed. The static is built once even when 16 threads ask for it
    // together, and callers fetch the reference before their loop so that the lookup is not
    // measured.
    static const std::string s_Line =
        "24-05-17 10:20:30,123 I  [ExportWorker.........] exported conversation "
        "4f1c2a9e-7d3b-4c55-9e21-0a6b3f8d2c71 to \\\\share\\export";
    return s_Line;
}

// Shared by all threads of a run. Thread 0 sets it before the timed loop and deletes it after; the
// library lets no thread enter the loop before all have arrived, nor leave before all are done, so
// the others need no lock to read the pointer.
Zor::LogFile* g_pOurs = nullptr;

void oursAsyncLog(benchmark::State& state)
{
    if (state.thread_index() == 0)
    {
        const std::string folder = benchFolder("ours");
        g_pOurs = new Zor::LogFile(true);
        g_pOurs->setFileName((folder + "/bench").c_str());
        g_pOurs->setHistoryPath((folder + "/history").c_str());
        g_pOurs->setMaxFileSize(RotateSize);
        g_pOurs->flushing(false);
        g_pOurs->setAsyncWriting(10 << 20, 1024);
        g_pOurs->setLoggingMode(1);
        g_pOurs->stopPacking();
        // Opened last, once paths, size and writing mode are set.
        g_pOurs->open();
    }
    const std::string& line = sampleLine();
    for (auto _ : state)
        g_pOurs->out(line.data(), static_cast<uint32_t>(line.size()));
    // Each thread reports its own count and the library adds them up, so 16 threads give one total
    // rate.
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0)
    {
        // Every queued line reaches the file before the next run.
        delete g_pOurs;
        g_pOurs = nullptr;
    }
}

std::shared_ptr<spdlog::logger> g_pRef;

void refAsyncLog(benchmark::State& state)
{
    if (state.thread_index() == 0)
    {
        const std::string folder = benchFolder("ref");
        // The pool must exist before the asynchronous factory runs, since the logger takes the
        // registered pool. It has 8192 queue slots and one writing thread; the factory's default
        // policy makes callers wait when the queue is full, so no line is dropped.
        spdlog::init_thread_pool(8192, 1);
        // Up to 1000 rotated files are kept, about 10 GB at 10 MiB each.
        g_pRef = spdlog::rotating_logger_mt<spdlog::async_factory>("bench", folder + "/bench.log", RotateSize,
                                                                   1000);
        // Only the message is written, as the line already carries its time and columns.
        g_pRef->set_pattern("%v");
    }
    const std::string& line = sampleLine();
    for (auto _ : state)
        g_pRef->info(line);
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0)
    {
        // The name "bench" must leave the registry, or creating the logger in the next run would
        // throw. Shutting down then ends the pool, which works off its queue and joins the writing
        // thread.
        g_pRef->flush();
        spdlog::drop_all();
        g_pRef.reset();
        spdlog::shutdown();
    }
}

// 50 MB of log lines with varying content, made once.
const std::string& packSource()
{
    static std::string s_Path;
    if (s_Path.empty())
    {
        const std::string folder = benchFolder("pack-source");
        s_Path = folder + "/source.log";
        std::ofstream out(s_Path, std::ios::binary);
        // The fixed seed gives the same content on every run of one build, so packing times stay
        // comparable.
        std::mt19937 engine(1);
        auto random = [&engine] { return static_cast<unsigned>(engine()); };
        char line[256];
        size_t written = 0;
        for (unsigned i = 0; written < 50u * 1000 * 1000; ++i)
        {
            const int length =
                snprintf(line, sizeof line,
                         "24-05-17 10:%02u:%02u,%03u I  [SearchMonitor%04u....] job %08x fetched %u ids, "
                         "%u exported, next poll in %u s\n",
                         (i / 60000) % 60, (i / 1000) % 60, i % 1000, random() % 100, random(),
                         random() % 500, random() % 500, random() % 3600);
            out.write(line, length);
            written += static_cast<size_t>(length);
        }
    }
    return s_Path;
}

void oursPack(benchmark::State& state)
{
    const std::string& source = packSource();
    const std::string folder = benchFolder("ours-pack");
    const std::string name = "bench.2024-05-17T10-20-30.log";
    Zor::LogFile file;
    file.setFileName((folder + "/bench").c_str());
    file.setHistoryPath((folder + "/history").c_str());
    file.setCompressionLevel(1);
    for (auto _ : state)
    {
        state.PauseTiming();
        // Every round starts with the log in place and no packed file from the round before. The
        // asterisk stands outside the quotes so that the shell expands it, and -f lets the first
        // round pass with nothing to delete.
        const std::string copy =
            "cp '" + source + "' '" + folder + "/" + name + "' && rm -f '" + folder + "/history/'*.gz";
        if (system(copy.c_str()) != 0)
            abort();
        state.ResumeTiming();
        if (!file.compressLogfile(name))
            state.SkipWithError("packing failed");
    }
    state.SetBytesProcessed(state.iterations() * 50LL * 1000 * 1000);
}

// The time includes starting the shell and gzip, small against packing 50 MB.
void refPack(benchmark::State& state)
{
    const std::string& source = packSource();
    const std::string folder = benchFolder("ref-pack");
    const std::string command = "gzip -1 -c '" + source + "' > '" + folder + "/source.log.gz'";
    for (auto _ : state)
        if (system(command.c_str()) != 0)
            state.SkipWithError("gzip failed");
    state.SetBytesProcessed(state.iterations() * 50LL * 1000 * 1000);
}

} // namespace

BENCHMARK(oursAsyncLog)->Name("ours/AsyncLog")->Threads(1)->Threads(4)->Threads(16)->UseRealTime();
BENCHMARK(refAsyncLog)->Name("ref/AsyncLog")->Threads(1)->Threads(4)->Threads(16)->UseRealTime();
// Wall time is used because gzip on the other side works in a child process, whose CPU time the
// benchmark thread would not show.
BENCHMARK(oursPack)->Name("ours/Pack")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(refPack)->Name("ref/Pack")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

BENCHMARK_MAIN();
