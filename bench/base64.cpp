// Base64 throughput: Zor::convToBase64 / Zor::convFromBase64 against OpenSSL's EVP_EncodeBlock /
// EVP_DecodeBlock on the same 1 MiB of random bytes, whole buffer per call.
#include <Zor/Base64.h>

#include <openssl/evp.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<unsigned char>;

// 1048576 leaves a remainder of 1 when divided by 3, so the encoded text ends in two padding
// characters and the decoders meet padding too.
constexpr size_t kInputSize = 1u << 20;

const Bytes& randomBytes()
{
    // Built on the first call and then shared, as the library may call a benchmark function
    // several times. The fixed seed gives the same bytes in each run.
    static const Bytes bytes = []
    {
        std::mt19937 rng(11);
        Bytes out(kInputSize);
        for (unsigned char& b : out)
            b = static_cast<unsigned char>(rng());
        return out;
    }();
    return bytes;
}

// The Base64 text of the random bytes, without line breaks.
const Bytes& base64Text()
{
    static const Bytes text = []
    {
        const Bytes& in = randomBytes();
        // Every started group of 3 bytes becomes 4 characters: 349526 groups give 1398104. The
        // extra byte holds the zero that EVP_EncodeBlock appends; its return value leaves that
        // out, so the resize drops it.
        Bytes out((in.size() + 2) / 3 * 4 + 1);
        const int n = EVP_EncodeBlock(out.data(), in.data(), static_cast<int>(in.size()));
        out.resize(static_cast<size_t>(n));
        return out;
    }();
    return text;
}

void oursEncode(benchmark::State& state)
{
    const Bytes& in = randomBytes();
    // Calling base64Text here also builds the shared text before the loop, outside the measured
    // time.
    Bytes out(base64Text().size() + 4);
    for (auto _ : state)
    {
        // Set inside the loop so that each call starts from the full input and output sizes.
        uint32_t used = static_cast<uint32_t>(in.size());
        uint32_t written = static_cast<uint32_t>(out.size());
        Zor::convToBase64(in.data(), used, out.data(), written);
        benchmark::DoNotOptimize(written);
        // Makes the compiler treat memory as read, so writes to the output buffer cannot be
        // dropped as unused.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void refEncode(benchmark::State& state)
{
    const Bytes& in = randomBytes();
    // The slack beyond the text leaves room for the terminating zero of EVP_EncodeBlock.
    Bytes out(base64Text().size() + 4);
    for (auto _ : state)
    {
        const int written = EVP_EncodeBlock(out.data(), in.data(), static_cast<int>(in.size()));
        benchmark::DoNotOptimize(written);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void oursDecode(benchmark::State& state)
{
    const Bytes& in = base64Text();
    Bytes out(randomBytes().size() + 3);
    for (auto _ : state)
    {
        uint32_t used = static_cast<uint32_t>(in.size());
        uint32_t written = static_cast<uint32_t>(out.size());
        Zor::convFromBase64(in.data(), used, out.data(), written);
        benchmark::DoNotOptimize(written);
        benchmark::ClobberMemory();
    }
    // Decoding counts the Base64 characters read, encoding the raw bytes read. One pass here is
    // 1398104 bytes against 1048576, so compare ours with ref, not decode with encode.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void refDecode(benchmark::State& state)
{
    const Bytes& in = base64Text();
    // EVP_DecodeBlock writes 3 bytes for every 4 characters, padding included: 1048578 bytes, 2
    // more than the original input, which the slack of 3 covers.
    Bytes out(randomBytes().size() + 3);
    for (auto _ : state)
    {
        const int written = EVP_DecodeBlock(out.data(), in.data(), static_cast<int>(in.size()));
        benchmark::DoNotOptimize(written);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

} // namespace

BENCHMARK(oursEncode)->Name("ours/Base64Encode");
BENCHMARK(refEncode)->Name("ref/Base64Encode");
BENCHMARK(oursDecode)->Name("ours/Base64Decode");
BENCHMARK(refDecode)->Name("ref/Base64Decode");

BENCHMARK_MAIN();
