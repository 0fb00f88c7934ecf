// Character-set conversion throughput: Zor::CharsetConverter against glibc iconv on the same
// 16 MB inputs, whole buffer per call.
#include <Zor/CharsetConverter.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <iconv.h>
#include <random>
#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<unsigned char>;

// 16 << 20 is 16,777,216 bytes. Both generators fill up to exactly this size; only latin1AsUtf8()
// comes out longer, because its accented letters take two bytes.
constexpr size_t kInputSize = 16u << 20;

// Mixed European text with some Greek, Cyrillic, CJK and the odd emoji, in UTF-8.
const Bytes& mixedUtf8()
{
    // The static is filled by the lambda on the first call and shared afterwards, so the
    // benchmarks that use this text read the same bytes and pay for building it once.
    static const Bytes text = []
    {
        const char* words[] = {
            "the",     "export",  "service",  "records", "call",   "between", "agent",  "and",  "customer",
            "2024-06", "status",  "ok",       "müller",  "straße", "señor",   "café",   "été",  "garçon",
            "Ärger",   "Ødegård", "καλημέρα", "Ελλάδα",  "привет", "Москва",  "日本語", "中文", "😀",
        };
        // One weight per entry of words, in the same order; the two arrays must keep equal
        // lengths, since the loop below indexes both with i.
        const unsigned weights[] = {14, 10, 10, 10, 10, 10, 10, 14, 10, 6, 8, 8, 3, 3,
                                    3,  3,  3,  2,  2,  2,  1,  1,  1,  1, 1, 1, 1};
        // Weighted choice by repetition: index i is put in the pool weights[i] times, 148 entries
        // in all. "the" fills 14 of them and turns up in about 9.5% of the draws, while the emoji
        // has one entry, about 0.7%.
        std::vector<unsigned> pool;
        for (unsigned i = 0; i < sizeof words / sizeof words[0]; ++i)
        {
            pool.insert(pool.end(), weights[i], i);
        }
        std::mt19937 rng(7);
        Bytes out;
        out.reserve(kInputSize + 64);
        // Stopping 32 bytes short means the last word cannot overshoot: the longest one, the
        // eight-letter Greek word, is 16 bytes plus a separator. Spaces then fill the rest, so the
        // text ends on a character boundary at the exact size.
        while (out.size() < kInputSize - 32)
        {
            const std::string w = words[pool[rng() % pool.size()]];
            out.insert(out.end(), w.begin(), w.end());
            // About one separator in twelve is a newline.
            out.push_back(rng() % 12 == 0 ? '\n' : ' ');
        }
        while (out.size() < kInputSize)
        {
            out.push_back(' ');
        }
        return out;
    }();
    return text;
}

// Western European text in ISO-8859-1 (about one byte in twenty above 0x7F).
const Bytes& latin1Text()
{
    static const Bytes text = []
    {
        const char* words[] = {"Die", "Aufnahme",    "wurde", "am",      "Montag", "exportiert",
                               "und", "gespeichert", "le",    "fichier", "est",    "prêt",
                               "für", "Gespräch",    "größe", "señal",   "über",   "Straße",
                               "à",   "côté",        "naïve", "déjà",    "año",    "Ørsted"};
        std::mt19937 rng(11);
        std::string utf8;
        Bytes out;
        out.reserve(kInputSize + 64);
        // The longest word plus its space is 12 bytes, so the 32-byte margin again keeps the text
        // within kInputSize.
        while (out.size() < kInputSize - 32)
        {
            const unsigned char* w =
                reinterpret_cast<const unsigned char*>(words[rng() % (sizeof words / sizeof words[0])]);
            for (; *w; ++w)
            {
                if (*w < 0x80)
                {
                    out.push_back(*w);
                }
                else
                {
                    // Folds a two-byte UTF-8 sequence into one ISO-8859-1 byte. For "ê", 0xC3 0xAA
                    // gives (3 << 6) | 0x2A = 0xEA. This holds only while the words stay within
                    // U+00FF; a three-byte character or a higher code point would come out as
                    // wrong bytes.
                    out.push_back(static_cast<unsigned char>(((w[0] & 0x1F) << 6) | (w[1] & 0x3F)));
                    // Skips the continuation byte; the loop's own increment then moves past it to
                    // the next character.
                    ++w;
                }
            }
            out.push_back(' ');
        }
        while (out.size() < kInputSize)
        {
            out.push_back(' ');
        }
        return out;
    }();
    return text;
}

// The same text in UTF-8.
const Bytes& latin1AsUtf8()
{
    static const Bytes text = []
    {
        Bytes out;
        // Derived from latin1Text() rather than generated anew, so the two directions of the
        // Latin-1 benchmarks convert the same characters.
        for (unsigned char b : latin1Text())
        {
            if (b < 0x80)
            {
                out.push_back(b);
            }
            else
            {
                // The reverse of the folding above: 0xEA becomes 0xC0 | 3 = 0xC3 and 0x80 | 0x2A =
                // 0xAA. Two bytes are enough because a Latin-1 byte stands for a code point below
                // 0x100.
                out.push_back(static_cast<unsigned char>(0xC0 | (b >> 6)));
                out.push_back(static_cast<unsigned char>(0x80 | (b & 0x3F)));
            }
        }
        return out;
    }();
    return text;
}

// Opens one converter before timing and runs the whole input through it once per iteration. The
// caller's input is built while the arguments are evaluated, so its cost is not measured either.
void runOurs(benchmark::State& state, Zor::Charset from, Zor::Charset to, const Bytes& in)
{
    Zor::CharsetConverter conv;
    if (!conv.open(from, to, '?', Zor::FILTER_NONE))
    {
        state.SkipWithError("open failed");
        return;
    }
    // Three output bytes per input byte is more than these conversions need: ASCII to 16-bit units
    // doubles the size, and so does an accented Latin-1 letter in UTF-8. The output therefore does
    // not run full halfway.
    Bytes out(in.size() * 3 + 16);
    for (auto _ : state)
    {
        // Both counters start from zero in each pass, and inUsed is compared with the input size
        // afterwards to prove that the whole text was consumed.
        unsigned int inUsed = 0;
        unsigned int outUsed = 0;
        const Zor::CSReturnCodes rc =
            conv.convert(in.data(), inUsed, static_cast<unsigned int>(in.size()), out.data(), outUsed,
                         static_cast<unsigned int>(out.size()));
        if (rc != Zor::CS_OK || inUsed != in.size())
        {
            state.SkipWithError("conversion stopped early");
            // SkipWithError only marks the run as failed; leaving the loop is up to the benchmark.
            break;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void runIconv(benchmark::State& state, const char* from, const char* to, const Bytes& in)
{
    // iconv_open takes the target first and the source second, the opposite of this function's own
    // parameters.
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
    {
        state.SkipWithError("iconv_open failed");
        return;
    }
    Bytes out(in.size() * 3 + 16);
    for (auto _ : state)
    {
        // A call without input puts the descriptor back in its initial state, so a pass does not
        // depend on the one before.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // iconv advances the pointers and lowers the counts it is given, so they are set up anew
        // for each pass. The const_cast is needed for its signature only; the input is not
        // written.
        char* ip = const_cast<char*>(reinterpret_cast<const char*>(in.data()));
        size_t il = in.size();
        char* op = reinterpret_cast<char*>(out.data());
        size_t ol = out.size();
        // A return of -1 means an invalid sequence, a truncated one or a full output buffer. Other
        // values count irreversible conversions and are accepted.
        if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0)
        {
            state.SkipWithError("iconv stopped early");
            break;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Also reached after the break above, so the descriptor is released on failure too.
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

// The getters run inside the lambdas, so a text is built only when a benchmark that needs it is
// selected.
void registerAll()
{
    benchmark::RegisterBenchmark("ours/utf8_to_ucs2", [](benchmark::State& s)
                                 { runOurs(s, Zor::CHARSET_UTF8, Zor::CHARSET_UCS2, mixedUtf8()); })
        ->Unit(benchmark::kMillisecond);
    // UTF-16LE can hold the emoji as a surrogate pair; glibc's UCS-2 has no code for it and would
    // stop with an error.
    benchmark::RegisterBenchmark("ref/utf8_to_ucs2",
                                 [](benchmark::State& s) { runIconv(s, "UTF-8", "UTF-16LE", mixedUtf8()); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ours/latin1_to_utf8", [](benchmark::State& s)
                                 { runOurs(s, Zor::CHARSET_ISO88591, Zor::CHARSET_UTF8, latin1Text()); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ref/latin1_to_utf8", [](benchmark::State& s)
                                 { runIconv(s, "ISO-8859-1", "UTF-8", latin1Text()); })
        ->Unit(benchmark::kMillisecond);
    // Uses the Latin-1 text in UTF-8 and not the mixed one, because Greek, Cyrillic or CJK has no
    // ISO-8859-1 code and would make iconv fail.
    benchmark::RegisterBenchmark("ours/utf8_to_latin1", [](benchmark::State& s)
                                 { runOurs(s, Zor::CHARSET_UTF8, Zor::CHARSET_ISO88591, latin1AsUtf8()); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ref/utf8_to_latin1", [](benchmark::State& s)
                                 { runIconv(s, "UTF-8", "ISO-8859-1", latin1AsUtf8()); })
        ->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv)
{
    // Registration has to come before RunSpecifiedBenchmarks, which runs what is registered at
    // that point.
    registerAll();
    benchmark::Initialize(&argc, argv);
    // Arguments left over after Initialize are unknown options, such as a misspelt flag; the
    // program then ends with 1 without running anything.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
    {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
