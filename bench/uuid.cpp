// Identifier text parsing and printing against libuuid.
#include <Zor/Uuid.h>
#include <Zor/UuidStruct.h>

#include <benchmark/benchmark.h>
#include <uuid/uuid.h>

#include <array>
#include <string>
#include <vector>

namespace
{

std::vector<std::string> sampleTexts()
{
    // Made ahead of the timed loops. The count of 256 must match the & 255 masks below, which work
    // as a wrap only for a power of two.
    std::vector<std::string> texts;
    char text[37];
    for (int i = 0; i < 256; ++i)
    {
        Zor::UuidStruct::createUuid().toString(text);
        texts.emplace_back(text);
    }
    return texts;
}

void oursParse(benchmark::State& state)
{
    std::vector<std::string> texts = sampleTexts();
    size_t i = 0;
    Zor::UuidStruct uuid;
    unsigned int consumed = 0;
    for (auto _ : state)
    {
        // The index wraps through the mask: round 255 uses the last text, round 256 the first
        // again.
        bool ok = uuid.fromString(texts[i++ & 255].c_str(), consumed);
        benchmark::DoNotOptimize(ok);
        // The parsed value is kept alive as well as the result flag, so the compiler cannot drop
        // the stores into it.
        benchmark::DoNotOptimize(uuid);
    }
}

void refParse(benchmark::State& state)
{
    std::vector<std::string> texts = sampleTexts();
    size_t i = 0;
    uuid_t uuid;
    for (auto _ : state)
    {
        int rc = uuid_parse(texts[i++ & 255].c_str(), uuid);
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(uuid);
    }
}

void oursPrint(benchmark::State& state)
{
    std::vector<Zor::UuidStruct> values;
    for (int i = 0; i < 256; ++i)
        values.push_back(Zor::UuidStruct::createUuid());
    size_t i = 0;
    char text[37];
    for (auto _ : state)
    {
        values[i++ & 255].toString(text);
        benchmark::DoNotOptimize(text);
    }
}

void refPrint(benchmark::State& state)
{
    std::vector<Zor::UuidStruct> values;
    for (int i = 0; i < 256; ++i)
        values.push_back(Zor::UuidStruct::createUuid());
    // uuid_unparse_lower reads 16 raw bytes, so the values are unpacked before the loop and only
    // the printing is timed.
    std::vector<std::array<unsigned char, 16>> bytes(256);
    for (int i = 0; i < 256; ++i)
        values[i].get(bytes[i].data());
    size_t i = 0;
    // Room for 32 hex digits, 4 hyphens and the closing NUL that libuuid writes.
    char text[37];
    for (auto _ : state)
    {
        uuid_unparse_lower(bytes[i++ & 255].data(), text);
        benchmark::DoNotOptimize(text);
    }
}

// The same work through the value handle (data allocation and the text-cache lock included).
void handleParse(benchmark::State& state)
{
    std::vector<std::string> texts = sampleTexts();
    size_t i = 0;
    for (auto _ : state)
    {
        // The handle is made and destroyed in every round, so its teardown is measured too.
        Zor::Uuid uuid(texts[i++ & 255].c_str());
        benchmark::DoNotOptimize(uuid.getHi());
    }
}

void handlePrint(benchmark::State& state)
{
    std::vector<Zor::Uuid> values;
    for (int i = 0; i < 256; ++i)
        values.push_back(Zor::Uuid::createUuid());
    size_t i = 0;
    for (auto _ : state)
    {
        const Zor::Uuid& source = values[i++ & 255];
        // The sources come round again every 256 rounds. A new handle built from the two halves
        // keeps a text cached by an earlier round from being reused, at the price of timing its
        // construction as well.
        Zor::Uuid fresh(source.getHi(), source.getLo());
        Zor::String text = fresh.toString();
        benchmark::DoNotOptimize(text.c_str());
    }
}

} // namespace

// The handle rows have no ref partner of their own; read them against the ours and ref rows with
// the same ending.
BENCHMARK(handleParse)->Name("handle/UuidParse");
BENCHMARK(handlePrint)->Name("handle/UuidPrint");
BENCHMARK(oursParse)->Name("ours/UuidParse");
BENCHMARK(refParse)->Name("ref/UuidParse");
BENCHMARK(oursPrint)->Name("ours/UuidPrint");
BENCHMARK(refPrint)->Name("ref/UuidPrint");

BENCHMARK_MAIN();
