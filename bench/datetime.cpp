// DateTime text form against the C library: formatting with the default pattern against
// gmtime_r + strftime, parsing with the default patterns against strptime + timegm, on the
// same instants (whole seconds since 1970, so both sides print the same text).
#include <Zor/DateTime.h>
#include <Zor/String.h>

#include <benchmark/benchmark.h>

#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace
{

// Measures formatting and parsing of date texts on a fixed set of instants shared by both sides.
// instants draws the seconds once, texts derives their text form from them, and the benchmarks
// convert these into their own input before the timed loop. The loops then walk the values round
// and round with i++ % Count, which is a cheap bit mask because 1024 is a power of two.
constexpr size_t Count = 1024;

const std::vector<int64_t>& instants()
{
    static const std::vector<int64_t> values = []
    {
        std::mt19937_64 random(42);
        std::uniform_int_distribution<int64_t> seconds(0, 4102444799); // 1970 to 2099
        std::vector<int64_t> result;
        for (size_t i = 0; i < Count; ++i)
            result.push_back(seconds(random));
        return result;
    }();
    return values;
}

const std::vector<std::string>& texts()
{
    static const std::vector<std::string> values = []
    {
        std::vector<std::string> result;
        for (int64_t t : instants())
        {
            const time_t time = static_cast<time_t>(t);
            tm fields{};
            gmtime_r(&time, &fields);
            // The pattern gives 19 characters and a terminator for these four-digit years, so 32
            // bytes are enough; 86400 becomes "1970/01/02 00:00:00".
            char buffer[32];
            strftime(buffer, sizeof buffer, "%Y/%m/%d %H:%M:%S", &fields);
            result.emplace_back(buffer);
        }
        return result;
    }();
    return values;
}

void oursDateFormat(benchmark::State& state)
{
    std::vector<Zor::DateTime> values;
    // DateTime takes milliseconds from its own zero point, so the seconds are scaled by 1000 and
    // shifted by the count that s_SysMinDateTime has for 1970. The product stays near 4.1e12, far
    // inside 64 bits.
    for (int64_t t : instants())
        values.emplace_back(uint64_t(t) * 1000 + Zor::DateTime::s_SysMinDateTime.millisecondsFromZero());
    size_t i = 0;
    for (auto _ : state)
    {
        Zor::String text = values[i++ % Count].toString();
        benchmark::DoNotOptimize(text.c_str());
    }
}

void refDateFormat(benchmark::State& state)
{
    const std::vector<int64_t>& values = instants();
    size_t i = 0;
    for (auto _ : state)
    {
        const time_t time = static_cast<time_t>(values[i++ % Count]);
        tm fields{};
        gmtime_r(&time, &fields);
        char buffer[32];
        const size_t length = strftime(buffer, sizeof buffer, "%Y/%m/%d %H:%M:%S", &fields);
        std::string text(buffer, length);
        benchmark::DoNotOptimize(text.data());
    }
}

void oursDateParse(benchmark::State& state)
{
    std::vector<Zor::String> values;
    for (const std::string& text : texts())
        values.emplace_back(text.c_str());
    Zor::DateTime value;
    size_t i = 0;
    for (auto _ : state)
    {
        value.fromString(values[i++ % Count]);
        benchmark::DoNotOptimize(value.millisecondsFromZero());
    }
}

void refDateParse(benchmark::State& state)
{
    const std::vector<std::string>& values = texts();
    size_t i = 0;
    for (auto _ : state)
    {
        // strptime sets just the fields its pattern names, and timegm reads others too, so the
        // structure has to start zeroed in each round. timegm takes the fields as UTC, which
        // matches the gmtime_r that made the texts.
        tm fields{};
        strptime(values[i++ % Count].c_str(), "%Y/%m/%d %H:%M:%S", &fields);
        benchmark::DoNotOptimize(timegm(&fields));
    }
}

} // namespace

BENCHMARK(oursDateFormat)->Name("ours/DateFormat");
BENCHMARK(refDateFormat)->Name("ref/DateFormat");
BENCHMARK(oursDateParse)->Name("ours/DateParse");
BENCHMARK(refDateParse)->Name("ref/DateParse");

BENCHMARK_MAIN();
