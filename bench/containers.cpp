// Containers and VarText against the standard library on the same work: a map of text keys
// filled and searched, a list of texts appended and read, and a three-parameter message formatted.
#include <Zor/Map.h>
#include <Zor/String.h>
#include <Zor/TVector.h>
#include <Zor/VarText.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace
{

// Times paired benchmarks, one side on Zor types and the other on the standard library, over
// identical input. keyTexts builds the keys as std::string and handles converts them for the Zor
// side, both before the timed loop, so only container or formatting work is measured. Inside the
// loop the containers and texts are built, read and destroyed anew, so their destruction counts
// too. The totals passed to DoNotOptimize keep the compiler from dropping the reads.
constexpr int kCount = 10000;

std::vector<Zor::String> handles(const std::vector<std::string>& In_Texts)
{
    std::vector<Zor::String> result;
    for (const std::string& text : In_Texts)
        result.emplace_back(text.c_str());
    return result;
}

std::vector<std::string> keyTexts()
{
    std::vector<std::string> keys;
    // 7919 shares no factor with 10000, so the remainders visit 0 to 9999 once each in scattered
    // order: i = 1, 2, 3 give 7919, 5838, 3757. The largest product, 9999 * 7919 = 79182081, fits
    // an int; a larger kCount must keep both properties.
    for (int i = 0; i < kCount; ++i)
        keys.push_back("conversation-" + std::to_string((i * 7919) % kCount));
    return keys;
}

void oursMapTextKeys(benchmark::State& state)
{
    const std::vector<Zor::String> keys = handles(keyTexts());
    for (auto _ : state)
    {
        Zor::Map map;
        for (const Zor::String& key : keys)
            map.insert(key, key);
        size_t found = 0;
        for (const Zor::String& key : keys)
            found += map.find(key).isUndefined() ? 0 : 1;
        benchmark::DoNotOptimize(found);
    }
}

void refMapTextKeys(benchmark::State& state)
{
    const std::vector<std::string> keys = keyTexts();
    for (auto _ : state)
    {
        std::map<std::string, std::string> map;
        for (const std::string& key : keys)
            map.emplace(key, key);
        size_t found = 0;
        for (const std::string& key : keys)
            found += map.count(key);
        benchmark::DoNotOptimize(found);
    }
}

void oursVectorAppendRead(benchmark::State& state)
{
    const std::vector<Zor::String> values = handles(keyTexts());
    for (auto _ : state)
    {
        Zor::TVector<Zor::String> list;
        for (const Zor::String& value : values)
            list.append(value);
        // Reading through a const reference selects the const overloads of size and operator[], so
        // the loop measures plain reads.
        const Zor::TVector<Zor::String>& view = list;
        size_t bytes = 0;
        for (uint32_t i = 0; i < view.size(); ++i)
            bytes += view[i].size();
        benchmark::DoNotOptimize(bytes);
    }
}

void refVectorAppendRead(benchmark::State& state)
{
    const std::vector<std::string> values = keyTexts();
    for (auto _ : state)
    {
        std::vector<std::string> list;
        for (const std::string& value : values)
            list.push_back(value);
        // The sum is the same in every round: 10000 prefixes of 13 characters plus 38890 digits
        // make 168890.
        size_t bytes = 0;
        for (const std::string& value : list)
            bytes += value.size();
        benchmark::DoNotOptimize(bytes);
    }
}

void oursMessageText(benchmark::State& state)
{
    const Zor::String file("C:\\export\\2024\\06\\call-000123.wav");
    const Zor::String code("1450");
    const Zor::String user("agent.smith");
    for (auto _ : state)
    {
        const Zor::VarText text("The access to file '$1' failed with code '$2' for '$3'!", file, code, user);
        benchmark::DoNotOptimize(text.getText().size());
    }
}

void refMessageText(benchmark::State& state)
{
    const std::string file("C:\\export\\2024\\06\\call-000123.wav");
    const std::string code("1450");
    const std::string user("agent.smith");
    for (auto _ : state)
    {
        char buffer[256];
        // snprintf returns the length the full text needs, even when it cuts the text off. That is
        // a valid length for the string below only while the text fits the buffer; these
        // parameters give 97 characters, and longer ones need a larger buffer.
        const int length =
            snprintf(buffer, sizeof buffer, "The access to file '%s' failed with code '%s' for '%s'!",
                     file.c_str(), code.c_str(), user.c_str());
        const std::string text(buffer, static_cast<size_t>(length));
        benchmark::DoNotOptimize(text.size());
    }
}

} // namespace

BENCHMARK(oursMapTextKeys)->Name("ours/map_text_keys");
BENCHMARK(refMapTextKeys)->Name("ref/map_text_keys");
BENCHMARK(oursVectorAppendRead)->Name("ours/vector_append_read");
BENCHMARK(refVectorAppendRead)->Name("ref/vector_append_read");
BENCHMARK(oursMessageText)->Name("ours/message_text");
BENCHMARK(refMessageText)->Name("ref/message_text");
BENCHMARK_MAIN();
