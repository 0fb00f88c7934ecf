// Blowfish in ECB mode over 64 KiB: Zor::BlowFish against OpenSSL's BF_ecb_encrypt, same key and data.
#include <Zor/BlowFish.h>

// The reference is OpenSSL's low-level Blowfish, which OpenSSL 3 marks deprecated.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{

// 64 KiB is 8192 Blowfish blocks of 8 bytes. It has to stay a multiple of 8: ECB works on whole
// blocks, and the reference loop steps by 8 without checking for a short tail.
constexpr size_t DataSize = 64 * 1024;
// 56 bytes, or 448 bits, is the longest key Blowfish accepts. Both benchmarks pass the length as a
// literal 56, so a change of the array size must be repeated there.
const unsigned char Key[56] = {0x13, 0x57, 0x9b, 0xdf, 0x02, 0x46, 0x8a, 0xce, 0xf0, 0xe1, 0xd2, 0xc3,
                               0xb4, 0xa5, 0x96, 0x87, 0x78, 0x69, 0x5a, 0x4b, 0x3c, 0x2d, 0x1e, 0x0f,
                               0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb,
                               0xcc, 0xdd, 0xee, 0xff, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                               0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};

// The fixed seed gives both benchmarks identical plaintext in every run.
std::vector<unsigned char> sampleData()
{
    std::mt19937 random(9);
    std::vector<unsigned char> data(DataSize);
    for (auto& b : data)
        b = static_cast<unsigned char>(random());
    return data;
}

void oursBlowfishEcb(benchmark::State& state)
{
    // The key schedule is expensive in Blowfish, so it is set up before the loop and stays out of
    // the timing.
    Zor::BlowFish cipher(reinterpret_cast<const char*>(Key), 56u);
    std::vector<unsigned char> data = sampleData();
    char* bytes = reinterpret_cast<char*>(data.data());
    for (auto _ : state)
    {
        // Input and output are the same buffer, so a pass encrypts the result of the pass before
        // it.
        cipher.encrypt(bytes, bytes, DataSize);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * DataSize);
}

void refBlowfishEcb(benchmark::State& state)
{
    BF_KEY key;
    BF_set_key(&key, 56, Key);
    std::vector<unsigned char> data = sampleData();
    for (auto _ : state)
    {
        // BF_ecb_encrypt takes a single block per call, hence 8192 calls per pass here.
        for (size_t i = 0; i < DataSize; i += 8)
            BF_ecb_encrypt(data.data() + i, data.data() + i, &key, BF_ENCRYPT);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * DataSize);
}

} // namespace

BENCHMARK(oursBlowfishEcb)->Name("ours/BlowfishEcb");
BENCHMARK(refBlowfishEcb)->Name("ref/BlowfishEcb");

BENCHMARK_MAIN();
