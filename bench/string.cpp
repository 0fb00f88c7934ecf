// Zor::String search, replace and append against std::string on the same inputs.
#include <Zor/String.h>

#include <benchmark/benchmark.h>

#include <random>
#include <string>

namespace
{

// 64 KiB of words with a rare needle in it, the same text for both sides.
const std::string& sampleText()
{
    // Built once, on the first call. The benchmarks that use it ask for it before their timed
    // loop, so generating the text is not measured.
    static const std::string s_Text = []
    {
        // The fixed seed makes mt19937 give the same sequence on every run, so results stay
        // comparable.
        std::mt19937 random(42);
        const char* words[] = {"alpha ",     "beta ",   "gamma ", "delta ",
                               "recording ", "export ", "job ",   "id=17 "};
        std::string text;
        // The size is tested before a word is added, so the text ends at or just past 65536: at
        // most 65535 + 10 + 7 = 65552 characters. Words average 6.25 characters, which makes about
        // 10,400 words and some 52 needles.
        while (text.size() < 64 * 1024)
        {
            text += words[random() % 8];
            if (random() % 200 == 0)
                text += "needle ";
        }
        return text;
    }();
    return s_Text;
}

// sampleText() spells this word out itself, so changing it here alone would leave the searches
// without a hit.
const char* const Needle = "needle";
const char* const Replacement = "a-longer-replacement";

void oursFind(benchmark::State& state)
{
    const Zor::String text(sampleText().c_str());
    for (auto _ : state)
    {
        uint32_t hits = 0;
        for (uint32_t at = text.find(Needle); at != Zor::String::s_nMaxPosition;
             at = text.find(Needle, at + 1))
            ++hits;
        benchmark::DoNotOptimize(hits);
    }
}

void refFind(benchmark::State& state)
{
    const std::string text(sampleText());
    for (auto _ : state)
    {
        uint32_t hits = 0;
        for (size_t at = text.find(Needle); at != std::string::npos; at = text.find(Needle, at + 1))
            ++hits;
        benchmark::DoNotOptimize(hits);
    }
}

void oursRFindChar(benchmark::State& state)
{
    const Zor::String text(sampleText().c_str());
    for (auto _ : state)
    {
        uint32_t hits = 0;
        // Counts backwards from the end. Without the at > 0 test, a hit at 0 would make at - 1
        // wrap to the largest uint32_t. Such a hit would go uncounted, but '=' occurs only as the
        // third character of "id=17 ", so none is lost.
        for (uint32_t at = text.rfind('='); at != Zor::String::s_nMaxPosition && at > 0;
             at = text.rfind('=', at - 1))
            ++hits;
        benchmark::DoNotOptimize(hits);
    }
}

void refRFindChar(benchmark::State& state)
{
    const std::string text(sampleText());
    for (auto _ : state)
    {
        uint32_t hits = 0;
        for (size_t at = text.rfind('='); at != std::string::npos && at > 0; at = text.rfind('=', at - 1))
            ++hits;
        benchmark::DoNotOptimize(hits);
    }
}

void oursReplaceAll(benchmark::State& state)
{
    const Zor::String source(sampleText().c_str());
    for (auto _ : state)
    {
        // Replacing uses up the needles, so each round needs a fresh copy; the copy is timed here
        // and in refReplaceAll alike.
        Zor::String text(source);
        text.replace_string(Needle, 6, Replacement);
        benchmark::DoNotOptimize(text.c_str());
    }
}

// The usual loop: find, replace in place, go on behind the replacement.
void refReplaceAll(benchmark::State& state)
{
    const std::string source(sampleText());
    const std::string replacement(Replacement);
    for (auto _ : state)
    {
        std::string text(source);
        // The 6 is the length of Needle and must change with it. Each hit grows the text by 20 - 6
        // = 14 characters and moves the tail; after a hit at 100 the search resumes at 120.
        for (size_t at = text.find(Needle); at != std::string::npos;
             at = text.find(Needle, at + replacement.size()))
            text.replace(at, 6, replacement);
        benchmark::DoNotOptimize(text.data());
    }
}

void oursReplaceOne(benchmark::State& state)
{
    const Zor::String source(sampleText().c_str());
    for (auto _ : state)
    {
        Zor::String text(source);
        // Overwrites whatever six characters stand in the middle, so the edit has about half the
        // text behind it.
        text.replace(text.size() / 2, 6, Replacement);
        benchmark::DoNotOptimize(text.c_str());
    }
}

void refReplaceOne(benchmark::State& state)
{
    const std::string source(sampleText());
    for (auto _ : state)
    {
        std::string text(source);
        text.replace(text.size() / 2, 6, Replacement);
        benchmark::DoNotOptimize(text.data());
    }
}

void oursAppend(benchmark::State& state)
{
    for (auto _ : state)
    {
        // Starts empty each round, so growing to 1000 * (5 + 1) = 6000 characters is part of the
        // measured time.
        Zor::String text;
        for (int i = 0; i < 1000; ++i)
        {
            text += "word ";
            text += ',';
        }
        benchmark::DoNotOptimize(text.c_str());
    }
}

void refAppend(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::string text;
        for (int i = 0; i < 1000; ++i)
        {
            text += "word ";
            text += ',';
        }
        benchmark::DoNotOptimize(text.data());
    }
}

} // namespace

BENCHMARK(oursFind)->Name("ours/StringFind");
BENCHMARK(refFind)->Name("ref/StringFind");
BENCHMARK(oursRFindChar)->Name("ours/StringRFindChar");
BENCHMARK(refRFindChar)->Name("ref/StringRFindChar");
BENCHMARK(oursReplaceAll)->Name("ours/StringReplaceAll");
BENCHMARK(refReplaceAll)->Name("ref/StringReplaceAll");
BENCHMARK(oursReplaceOne)->Name("ours/StringReplaceOne");
BENCHMARK(refReplaceOne)->Name("ref/StringReplaceOne");
BENCHMARK(oursAppend)->Name("ours/StringAppend");
BENCHMARK(refAppend)->Name("ref/StringAppend");

BENCHMARK_MAIN();
