// G.711 companding: the fixed points, every code and every sample against spandsp, and mu-law
// compression against a python model of the compression rule (spandsp rounds the magnitude of
// negative samples where the rule truncates, so it is no oracle there).
#include "EngineTestSupport.h"

#include "g72x/G711.h"

#include <gtest/gtest.h>
#include <spandsp.h>

#include <cstdio>
#include <string>

using namespace Zor::G72x;
using namespace Zor::Testing;

namespace
{

TEST(G711, FixedPoints)
{
    struct Compress
    {
        int16_t sample;
        uint8_t alaw;
        uint8_t ulaw;
    };
    const Compress compress[] = {
        {0, 0xD5, 0xFF},
        {-1, 0x55, 0x7E},
        {32767, 0xAA, 0x80},
        {-32768, 0x2A, 0x00},
    };
    for (const Compress& c : compress)
    {
        EXPECT_EQ(linearToAlaw(c.sample), c.alaw) << c.sample;
        EXPECT_EQ(linearToUlaw(c.sample), c.ulaw) << c.sample;
    }

    struct Expand
    {
        uint8_t code;
        int16_t linear;
    };
    const Expand alaw[] = {{0xD5, 8}, {0x55, -8}, {0xAA, 32256}, {0x2A, -32256}};
    const Expand ulaw[] = {{0xFF, 0}, {0x7F, 0}, {0x00, -32124}, {0x80, 32124}};
    for (const Expand& e : alaw)
        EXPECT_EQ(alawToLinear(e.code), e.linear) << int(e.code);
    for (const Expand& e : ulaw)
        EXPECT_EQ(ulawToLinear(e.code), e.linear) << int(e.code);
}

TEST(G711, EveryCodeExpandsAsSpandspDoes)
{
    for (int code = 0; code < 256; ++code)
    {
        const uint8_t c = static_cast<uint8_t>(code);
        ASSERT_EQ(alawToLinear(c), alaw_to_linear(c)) << "A-law " << code;
        ASSERT_EQ(ulawToLinear(c), ulaw_to_linear(c)) << "mu-law " << code;
    }
}

TEST(G711, EverySampleCompressesToAlawAsSpandspDoes)
{
    for (int s = -32768; s <= 32767; ++s)
        ASSERT_EQ(linearToAlaw(static_cast<int16_t>(s)), linear_to_alaw(s)) << s;
}

TEST(G711, LawToLawTablesMatchSpandsp)
{
    for (int code = 0; code < 256; ++code)
    {
        const uint8_t c = static_cast<uint8_t>(code);
        ASSERT_EQ(alawToUlaw(c), alaw_to_ulaw(c)) << "A-law " << code;
        ASSERT_EQ(ulawToAlaw(c), ulaw_to_alaw(c)) << "mu-law " << code;
    }
}

TEST(G711, EverySampleCompressesToUlawAsTheRuleSays)
{
    // Shift right by 2, clip the magnitude to 8159, bias by 33, find the segment against the end
    // points 63..8191, take the mantissa from bits segment+1..segment+4, invert.
    const std::string model = R"(
import sys
ENDS = [63, 127, 255, 511, 1023, 2047, 4095, 8191]
def ulaw(s):
    v = s >> 2
    mask = 0xFF
    if v < 0:
        v = -v
        mask = 0x7F
    v = min(v, 8159) + 33
    seg = next((i for i, e in enumerate(ENDS) if v <= e), 8)
    if seg >= 8:
        return 0x7F ^ mask
    return ((seg << 4) | ((v >> (seg + 1)) & 0xF)) ^ mask
sys.stdout.write(''.join('%02x' % ulaw(s) for s in range(-32768, 32768)))
)";
    ASSERT_TRUE(toolAvailable(ZorTest::systemPython()))
        << "python3 is not installed (scripts/bootstrap.sh installs it)";
    const std::string expected = runPython(model);
    ASSERT_EQ(expected.size(), 2u * 65536) << expected.substr(0, 400);
    std::string ours;
    ours.reserve(expected.size());
    char hex[3];
    for (int s = -32768; s <= 32767; ++s)
    {
        std::snprintf(hex, sizeof hex, "%02x", linearToUlaw(static_cast<int16_t>(s)));
        ours += hex;
    }
    for (size_t i = 0; i < ours.size(); i += 2)
        ASSERT_EQ(ours.substr(i, 2), expected.substr(i, 2)) << "sample " << static_cast<int>(i / 2) - 32768;
}

} // namespace
