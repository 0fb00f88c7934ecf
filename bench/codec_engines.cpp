// Speech-codec engines: G.726 encode and decode at the four rates and G.711 expand and compress
// against spandsp, on the same ten minutes of 8 kHz input. The ICELP decoder has no independent
// implementation to race: its benchmark reports a real-time factor only (counter "realtime"),
// decoding with a synthetic table set.
#include "IcelpSyntheticTables.h"

#include "g72x/G711.h"
#include "g72x/G726.h"
#include "icelp/Icelp.h"
#include "icelp/IcelpConstTables.h"

#include <benchmark/benchmark.h>
#include <spandsp.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace
{

using namespace Zor::G72x;

constexpr int kSampleRate = 8000;
constexpr int kSeconds = 600;
// 8000 * 600 is 4,800,000 samples, the length of one pass in all the G.726 and G.711 benchmarks.
constexpr size_t kSamples = static_cast<size_t>(kSampleRate) * kSeconds;

// Ten minutes of a speech-like signal: a gliding voiced tone with harmonics, syllable-rate
// loudness changes, pauses and a little noise.
const std::vector<int16_t>& tenMinutes()
{
    static const std::vector<int16_t> samples = []
    {
        std::vector<int16_t> out(kSamples);
        // A fixed seed, so the signal is the same in every run.
        Zor::Testing::SeededNumbers rng(2024);
        double phase = 0.0;
        for (size_t i = 0; i < kSamples; ++i)
        {
            const double t = static_cast<double>(i) / kSampleRate;
            // The pitch swings between 80 and 160 Hz, 0.3 times a second. The eighth harmonic then
            // reaches at most 1280 Hz, well under the 4000 Hz limit of 8 kHz sampling.
            const double pitch = 120.0 + 40.0 * std::sin(2.0 * M_PI * 0.3 * t);
            // The phase is summed up sample by sample. Computing it as pitch * t would make the
            // tone jump in frequency as the pitch glides, since a change of pitch would act on all
            // the time elapsed.
            phase += 2.0 * M_PI * pitch / kSampleRate;
            // The positive half of a 2.5 Hz sine gives bursts of 0.2 s with gaps of 0.2 s. On top
            // of that, the fifth of every five blocks of 24000 samples (3 s) is muted, first from
            // 12 to 15 s. The noise added below goes on through the pauses.
            const double envelope =
                std::max(0.0, std::sin(2.0 * M_PI * 2.5 * t)) * ((i / 24000) % 5 == 4 ? 0.0 : 1.0);
            double v = 0.0;
            for (int h = 1; h <= 8; ++h)
                v += std::sin(h * phase) / h;
            // The harmonic sum stays under 1 + 1/2 + ... + 1/8, about 2.72, so the voiced part
            // stays below 24,500.
            v = 9000.0 * envelope * v + rng.in(-300, 300);
            // The clamp comes before the cast because converting a double outside the int16_t
            // range is undefined behaviour.
            out[i] = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
        }
        return out;
    }();
    return samples;
}

// Ties a bit rate to the pair of engine functions for it. The benchmarks receive it by value, and
// the reference side reads only kbits.
struct Rate
{
    int kbits;
    G726EncodeFn encode;
    G726DecodeFn decode;
};

// codesFor() derives its cache slot from kbits, so the rates must stay 16 to 40 in steps of 8.
const Rate kRates[] = {
    {16, g726Encode16, g726Decode16},
    {24, g726Encode24, g726Decode24},
    {32, g726Encode32, g726Decode32},
    {40, g726Encode40, g726Decode40},
};

// The code words of the ten minutes at one rate (the same input for both decoders).
const std::vector<uint8_t>& codesFor(const Rate& In_Rate)
{
    static std::vector<uint8_t> codes[4];
    // 16, 24, 32 and 40 map to slots 0, 1, 2 and 3. Any other rate would index outside the array
    // or share a slot.
    std::vector<uint8_t>& c = codes[(In_Rate.kbits - 16) / 8];
    // An empty slot means the rate has not been encoded yet. The filling has no lock, so this
    // relies on the benchmarks running in one thread.
    if (c.empty())
    {
        G726State s;
        g726Reset(s);
        for (int16_t v : tenMinutes())
            c.push_back(static_cast<uint8_t>(In_Rate.encode(v, G726_CODING_LINEAR, s)));
    }
    return c;
}

void setAudioCounters(benchmark::State& state)
{
    // Items are samples, so the reported items per second divided by 8000 tells how many times
    // faster than real time the engine runs.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSamples));
}

void oursEncode(benchmark::State& state, Rate In_Rate)
{
    const std::vector<int16_t>& in = tenMinutes();
    std::vector<uint8_t> out(in.size());
    for (auto _ : state)
    {
        G726State s;
        // G.726 adapts its predictor and step size from sample to sample. Resetting the state in
        // each pass makes all passes do the same work, and the samples have to be coded in order.
        g726Reset(s);
        for (size_t i = 0; i < in.size(); ++i)
            out[i] = static_cast<uint8_t>(In_Rate.encode(in[i], G726_CODING_LINEAR, s));
        benchmark::DoNotOptimize(out.data());
        // Makes the compiler treat the buffer as read by someone else, so the stores to out cannot
        // be dropped.
        benchmark::ClobberMemory();
    }
    setAudioCounters(state);
}

void refEncode(benchmark::State& state, Rate In_Rate)
{
    const std::vector<int16_t>& in = tenMinutes();
    std::vector<uint8_t> out(in.size());
    for (auto _ : state)
    {
        // With nullptr spandsp allocates the state itself, and g726_free releases it. Both calls
        // are timed, but they weigh little against 4.8 million samples. The rate is passed in bits
        // per second: 40 becomes 40000.
        g726_state_t* s = g726_init(nullptr, In_Rate.kbits * 1000, G726_ENCODING_LINEAR, G726_PACKING_NONE);
        g726_encode(s, out.data(), in.data(), static_cast<int>(in.size()));
        g726_free(s);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    setAudioCounters(state);
}

void oursDecode(benchmark::State& state, Rate In_Rate)
{
    // Fetched before the loop, so the encoding that fills the cache on first use is not timed.
    const std::vector<uint8_t>& in = codesFor(In_Rate);
    std::vector<int16_t> out(in.size());
    for (auto _ : state)
    {
        G726State s;
        g726Reset(s);
        for (size_t i = 0; i < in.size(); ++i)
            out[i] = static_cast<int16_t>(In_Rate.decode(in[i], G726_CODING_LINEAR, s));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    setAudioCounters(state);
}

void refDecode(benchmark::State& state, Rate In_Rate)
{
    const std::vector<uint8_t>& in = codesFor(In_Rate);
    std::vector<int16_t> out(in.size());
    for (auto _ : state)
    {
        g726_state_t* s = g726_init(nullptr, In_Rate.kbits * 1000, G726_ENCODING_LINEAR, G726_PACKING_NONE);
        // The last argument is the number of code bytes; unpacked, that equals the number of
        // samples, so out has room for all of them.
        g726_decode(s, out.data(), in.data(), static_cast<int>(in.size()));
        g726_free(s);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    setAudioCounters(state);
}

// G.711 over the same ten minutes (expansion: their A-law or mu-law codes).
template <typename Fn>
void compress(benchmark::State& state, Fn In_Compress)
{
    // Fn is the type of the lambda passed in, so the conversion can be inlined into the loop on
    // both sides of the comparison.
    const std::vector<int16_t>& in = tenMinutes();
    std::vector<uint8_t> out(in.size());
    for (auto _ : state)
    {
        for (size_t i = 0; i < in.size(); ++i)
            out[i] = In_Compress(in[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    setAudioCounters(state);
}

// Compresses the signal with this library's own functions, and both expanders read the result. The
// first call builds both tables, whichever law it asks for.
const std::vector<uint8_t>& lawCodes(bool In_bAlaw)
{
    static const std::vector<uint8_t> alaw = []
    {
        std::vector<uint8_t> c;
        for (int16_t v : tenMinutes())
            c.push_back(linearToAlaw(v));
        return c;
    }();
    static const std::vector<uint8_t> ulaw = []
    {
        std::vector<uint8_t> c;
        for (int16_t v : tenMinutes())
            c.push_back(linearToUlaw(v));
        return c;
    }();
    return In_bAlaw ? alaw : ulaw;
}

template <typename Fn>
void expand(benchmark::State& state, bool In_bAlaw, Fn In_Expand)
{
    const std::vector<uint8_t>& in = lawCodes(In_bAlaw);
    std::vector<int16_t> out(in.size());
    for (auto _ : state)
    {
        // G.711 has no memory between samples, so unlike the G.726 loops there is no state to
        // reset and the compiler is free to vectorise.
        for (size_t i = 0; i < in.size(); ++i)
            out[i] = In_Expand(in[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    setAudioCounters(state);
}

// ICELP: ten minutes of valid frames (random parameters) through one decoder.
void icelpDecode(benchmark::State& state)
{
    using namespace Zor::Icelp;
    // Kept in a static because the benchmark function is entered several times while the iteration
    // count is being worked out; the tables are built once and their owner outlives the decoders.
    static const auto tables = Zor::Testing::makeSyntheticIcelpTables(7);
    // 600,000 ms in frames of 30 ms makes 20,000 frames.
    const int frames = kSeconds * 1000 / 30;
    std::vector<uint8_t> stream(static_cast<size_t>(frames) * kFrameBytes);
    Zor::Testing::SeededNumbers rng(8);
    for (uint8_t& b : stream)
        b = static_cast<uint8_t>(rng.next());
    // Random bytes can hold parameter values outside the valid range, so each frame is patched
    // before use. Bits are counted from the lowest bit of byte 0: bit 32 is bit 0 of byte 4, and
    // bit 41 is bit 1 of byte 5.
    for (int f = 0; f < frames; ++f)
    {
        uint8_t* frame = stream.data() + static_cast<size_t>(f) * kFrameBytes;
        frame[4] &= 0xFE; // top bit of lag code A (bit 32) clear: below 124
        frame[5] &= 0xFD; // the same for lag code B (bit 41)
        // Brings the four gain bytes into 0 to 169; 200, for example, becomes 30.
        for (int k = 0; k < 4; ++k)
            frame[8 + k] = static_cast<uint8_t>(frame[8 + k] % 170); // gain indices (bits 64-95)
    }
    // Holds a single frame and is overwritten by the next one, so the memory footprint stays small
    // and only the last frame is left at the end.
    std::vector<int16_t> out(kFrame);
    for (auto _ : state)
    {
        // A new decoder per pass, so the first frame does not depend on the last frame of the
        // previous pass. The tables are lent to it and stay owned by the static above.
        IcelpDecoder* d = icelpCreateWithTables(tables.get(), nullptr);
        for (int f = 0; f < frames; ++f)
            icelpDecodeFrame(d, stream.data() + static_cast<size_t>(f) * kFrameBytes, out.data());
        benchmark::DoNotOptimize(out.data());
        icelpFree(d);
    }
    // kIsRate divides the value by the elapsed time. Ten passes in 20 s give 6000 / 20 = 300, that
    // is, 300 seconds of audio per second.
    state.counters["realtime"] = benchmark::Counter(
        static_cast<double>(kSeconds) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void registerAll()
{
    for (const Rate& r : kRates)
    {
        const std::string k = std::to_string(r.kbits);
        // Builds names such as "ours/g726_decode_16". It captures k by reference, so it may only
        // be used within this round of the loop.
        auto name = [&k](const char* In_pPrefix)
        {
            std::string n(In_pPrefix);
            n.append(k);
            return n;
        };
        // The temporary string lives until the end of the statement, and the library keeps its own
        // copy of the name. The Rate is copied as well, so the benchmark holds no reference to r.
        benchmark::RegisterBenchmark(name("ours/g726_decode_").c_str(), oursDecode, r)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(name("ref/g726_decode_").c_str(), refDecode, r)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(name("ours/g726_encode_").c_str(), oursEncode, r)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(name("ref/g726_encode_").c_str(), refEncode, r)
            ->Unit(benchmark::kMillisecond);
    }
    auto ms = benchmark::kMillisecond;
    // The inner lambdas wrap the plain conversion functions so that each gets a type of its own,
    // which gives a separate instance of the template for each benchmark.
    benchmark::RegisterBenchmark("ours/g711_alaw_compress", [](benchmark::State& s)
                                 { compress(s, [](int16_t v) { return linearToAlaw(v); }); })
        ->Unit(ms);
    benchmark::RegisterBenchmark("ref/g711_alaw_compress", [](benchmark::State& s)
                                 { compress(s, [](int16_t v) { return linear_to_alaw(v); }); })
        ->Unit(ms);
    benchmark::RegisterBenchmark("ours/g711_ulaw_compress", [](benchmark::State& s)
                                 { compress(s, [](int16_t v) { return linearToUlaw(v); }); })
        ->Unit(ms);
    benchmark::RegisterBenchmark("ref/g711_ulaw_compress", [](benchmark::State& s)
                                 { compress(s, [](int16_t v) { return linear_to_ulaw(v); }); })
        ->Unit(ms);
    benchmark::RegisterBenchmark("ours/g711_alaw_expand", [](benchmark::State& s)
                                 { expand(s, true, [](uint8_t c) { return alawToLinear(c); }); })
        ->Unit(ms);
    benchmark::RegisterBenchmark("ref/g711_alaw_expand", [](benchmark::State& s)
                                 { expand(s, true, [](uint8_t c) { return alaw_to_linear(c); }); })
        ->Unit(ms);
    benchmark::RegisterBenchmark("ours/g711_ulaw_expand", [](benchmark::State& s)
                                 { expand(s, false, [](uint8_t c) { return ulawToLinear(c); }); })
        ->Unit(ms);
    benchmark::RegisterBenchmark("ref/g711_ulaw_expand", [](benchmark::State& s)
                                 { expand(s, false, [](uint8_t c) { return ulaw_to_linear(c); }); })
        ->Unit(ms);
    benchmark::RegisterBenchmark("icelp_decode_realtime", icelpDecode)->Unit(ms);
}

// BENCHMARK_MAIN supplies a fixed main with no place for a call, so the registration runs as the
// initialiser of this constant, before main starts. The comma expression discards the void result
// and yields 0.
const int kRegistered = (registerAll(), 0);

} // namespace

BENCHMARK_MAIN();
