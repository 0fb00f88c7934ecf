// Handle copy and release: Zor::String handles against std::shared_ptr, on one thread and on
// eight threads at once. "HandleCopy" copies one handle that every thread shares (its count is
// contended); "HandleCopyOwn" lets each thread copy a handle of its own.
#include <Zor/String.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace
{

const Zor::String& sharedHandle()
{
    static const Zor::String s_Handle("shared handle text");
    return s_Handle;
}

const std::shared_ptr<std::string>& sharedPointer()
{
    static const auto s_Pointer = std::make_shared<std::string>("shared handle text");
    return s_Pointer;
}

void oursHandleCopy(benchmark::State& state)
{
    const Zor::String& source = sharedHandle();
    for (auto _ : state)
    {
        Zor::String copy(source);
        benchmark::DoNotOptimize(copy);
    }
}

void refHandleCopy(benchmark::State& state)
{
    const std::shared_ptr<std::string>& source = sharedPointer();
    for (auto _ : state)
    {
        std::shared_ptr<std::string> copy(source);
        benchmark::DoNotOptimize(copy);
    }
}

void oursHandleCopyOwn(benchmark::State& state)
{
    const Zor::String source("a handle of this thread");
    for (auto _ : state)
    {
        Zor::String copy(source);
        benchmark::DoNotOptimize(copy);
    }
}

void refHandleCopyOwn(benchmark::State& state)
{
    const auto source = std::make_shared<std::string>("a handle of this thread");
    for (auto _ : state)
    {
        std::shared_ptr<std::string> copy(source);
        benchmark::DoNotOptimize(copy);
    }
}

} // namespace

BENCHMARK(oursHandleCopy)->Name("ours/HandleCopy")->Threads(1)->UseRealTime();
BENCHMARK(refHandleCopy)->Name("ref/HandleCopy")->Threads(1)->UseRealTime();
BENCHMARK(oursHandleCopy)->Name("ours/HandleCopy")->Threads(8)->UseRealTime();
BENCHMARK(refHandleCopy)->Name("ref/HandleCopy")->Threads(8)->UseRealTime();
BENCHMARK(oursHandleCopyOwn)->Name("ours/HandleCopyOwn")->Threads(1)->UseRealTime();
BENCHMARK(refHandleCopyOwn)->Name("ref/HandleCopyOwn")->Threads(1)->UseRealTime();
BENCHMARK(oursHandleCopyOwn)->Name("ours/HandleCopyOwn")->Threads(8)->UseRealTime();
BENCHMARK(refHandleCopyOwn)->Name("ref/HandleCopyOwn")->Threads(8)->UseRealTime();

BENCHMARK_MAIN();
