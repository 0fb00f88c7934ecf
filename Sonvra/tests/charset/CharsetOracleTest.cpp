// The converter against glibc iconv: 8-bit tables byte by byte and code point by code point,
// random valid and invalid UTF-8 / UTF-16, and chunked conversion against one call.
#include "CharsetTestSupport.h"

#include <Zor/CharsetConverter.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace Zor;
using namespace CharsetTest;

namespace
{

// Tests one character-set converter by setting its return code, consumed byte count and output
// beside a second source: glibc iconv, a slower route through the same library, a chunked run, or
// rows of expected values. EightBit rows drive the parameterised table tests, and TextMaker feeds
// the differential ones from a fixed seed, so a failing round comes back on a rerun. A test keeps
// one TextMaker for all its rounds, so adding or removing a single draw changes the inputs that
// follow. Byte strings are compared as hex to keep failure messages readable.
struct EightBit
{
    Charset charset;
    const char* iconvName;
};

// Windows-1252 leaves 0x81, 0x8D, 0x8F, 0x90 and 0x9D undefined: both sides refuse them on input,
// and on output the C1 code points U+0080-U+009F get the replacement character.
const EightBit kEightBit[] = {
    {CHARSET_ISO88591, "ISO-8859-1"},
    {CHARSET_ISO88592, "ISO-8859-2"},
    {CHARSET_ISO88596, "ISO-8859-6"},
    {CHARSET_CP1252, "CP1252"},
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// EightBit. Without it a failing parameter is printed as raw object bytes.
void PrintTo(const EightBit& cs, std::ostream* os)
{
    *os << cs.iconvName;
}

// Holds no state; it ties the two TEST_P bodies below to the rows of kEightBit, and each body runs
// once per row.
class EightBitTables : public ::testing::TestWithParam<EightBit>
{
};

// Decodes a byte to UTF-8, then encodes that result back and expects the starting byte. A byte
// that is refused on decoding has nothing to send back and is just counted.
TEST_P(EightBitTables, EveryByteDecodesAsIconvDoesAndRoundTrips)
{
    const EightBit& cs = GetParam();
    int undefined = 0;
    for (int b = 0; b < 256; ++b)
    {
        // The braces make a vector holding one byte; parentheses would make a vector of b zero
        // bytes.
        const Bytes in{static_cast<unsigned char>(b)};
        const IconvOutcome ref = iconvOnce(cs.iconvName, "UTF-8", in);
        const Outcome ours = convertOnce(cs.charset, CHARSET_UTF8, in);
        ASSERT_EQ(ours.rc, codeOf(ref)) << cs.iconvName << " byte " << b;
        // Checked for refused bytes too: a refusal must leave the same output as iconv.
        EXPECT_EQ(toHex(ours.out), toHex(ref.out)) << cs.iconvName << " byte " << b;
        if (ours.rc != CS_OK)
        {
            ++undefined;
            continue;
        }
        // The explicit 0 overrides the default '?' replacement, so a missing mapping cannot hide
        // behind a question mark.
        const Outcome back = convertOnce(CHARSET_UTF8, cs.charset, ours.out, FILTER_NONE, 0);
        EXPECT_EQ(back.rc, CS_OK);
        EXPECT_EQ(toHex(back.out), toHex(in)) << cs.iconvName << " byte " << b << " does not round-trip";
    }
    if (cs.charset == CHARSET_CP1252)
    {
        // Pins the count independently of iconv: if both sides began to accept one of these bytes,
        // the comparison above would still pass.
        EXPECT_EQ(undefined, 5);
    }
}

TEST_P(EightBitTables, EveryCodePointEncodesAsIconvDoes)
{
    const EightBit& cs = GetParam();
    std::vector<uint32_t> codePoints;
    // Runs through U+0000 to U+2FFF without a gap, 12288 code points.
    for (uint32_t cp = 0; cp < 0x3000; ++cp)
    {
        codePoints.push_back(cp);
    }
    // The first two lie inside the range above; the other four reach beyond it, the last one past
    // U+FFFF.
    for (uint32_t cp : {0x20ACu, 0x2122u, 0x4E00u, 0xFB01u, 0xFFFDu, 0x1F600u})
    {
        codePoints.push_back(cp);
    }
    for (uint32_t cp : codePoints)
    {
        // UCS-4 goes in big-endian, as the name given to iconv says, and each cast keeps the low
        // eight bits: U+20AC becomes 00 00 20 AC.
        const Bytes ucs4{static_cast<unsigned char>(cp >> 24), static_cast<unsigned char>(cp >> 16),
                         static_cast<unsigned char>(cp >> 8), static_cast<unsigned char>(cp)};
        const IconvOutcome ref = iconvOnce("UCS-4BE", cs.iconvName, ucs4);
        // Replacement 0: a code point without a byte shows up as a refusal (ISO-8859-1: as byte 0).
        const Outcome ours = convertOnce(CHARSET_UCS4, cs.charset, ucs4, FILTER_NONE, 0);
        if (ref.error == 0)
        {
            ASSERT_EQ(ours.rc, CS_OK) << cs.iconvName << " U+" << std::hex << cp;
            EXPECT_EQ(toHex(ours.out), toHex(ref.out)) << cs.iconvName << " U+" << std::hex << cp;
        }
        else if (cs.charset == CHARSET_ISO88591)
        {
            // Only the output is checked here. U+0100, for example, has no ISO-8859-1 byte and
            // must come out as the single replacement byte 0.
            EXPECT_EQ(toHex(ours.out), "00") << "U+" << std::hex << cp;
        }
        else
        {
            EXPECT_EQ(ours.rc, CS_NOT_REPRESENTABLE) << cs.iconvName << " U+" << std::hex << cp;
        }
    }
}

// The lambda builds the suffix of each test name. GoogleTest accepts only letters, digits and
// underscores there and needs the names to be unique, so ISO-8859-1 becomes ISO_8859_1.
INSTANTIATE_TEST_SUITE_P(Charsets, EightBitTables, ::testing::ValuesIn(kEightBit),
                         [](const ::testing::TestParamInfo<EightBit>& info)
                         {
                             std::string name;
                             for (const char* p = info.param.iconvName; *p; ++p)
                             {
                                 // The cast matters because isalnum is undefined for negative char
                                 // values other than EOF.
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

// Random text built from well-formed characters and, when asked, ill-formed pieces.
class TextMaker
{
public:
    explicit TextMaker(uint32_t seed) : m_rng(seed) {}

    // Draws a code point with fixed weights: three in eight are printable ASCII and each other
    // group gets one in eight. No group contains U+D800 to U+DFFF, so the result can be encoded in
    // UTF-8 and UTF-16 alike.
    uint32_t codePoint()
    {
        switch (pick(8))
        {
        case 0:
        case 1:
        case 2:
            // The offset is 0 to 0x5E, which gives 0x20 to 0x7E and leaves out DEL.
            return 0x20 + pick(0x5F);
        case 3:
            return 0x80 + pick(0x780);
        case 4:
            // Ends at 0x800 + 0xCFFF = 0xD7FF, right below the surrogates; the next case resumes
            // at 0xE000.
            return 0x800 + pick(0xD000);
        case 5:
            return 0xE000 + pick(0x2000);
        case 6:
            return 0x10000 + pick(0x100000);
        default:
        {
            // First and last values of the encoding lengths and of the surrogate gap, where an
            // off-by-one in a range check shows up.
            static const uint32_t edges[] = {0,      0x7F,   0x80,   0x7FF,   0x800,    0xD7FF,
                                             0xE000, 0xFFFD, 0xFFFF, 0x10000, 0x10FFFF, 0xFEFF};
            return edges[pick(sizeof edges / sizeof edges[0])];
        }
        }
    }

    // Encodes by hand so that the test input does not depend on the converter under test. The
    // value is not checked: a surrogate would come out as an ill-formed three-byte sequence.
    static void appendUtf8(Bytes& out, uint32_t cp)
    {
        if (cp < 0x80)
        {
            out.push_back(static_cast<unsigned char>(cp));
        }
        else if (cp < 0x800)
        {
            out.insert(out.end(), {static_cast<unsigned char>(0xC0 | (cp >> 6)),
                                   static_cast<unsigned char>(0x80 | (cp & 0x3F))});
        }
        else if (cp < 0x10000)
        {
            // U+20AC gives E2 82 AC: the top four bits are 2, the middle six 02 and the low six
            // 2C.
            out.insert(out.end(), {static_cast<unsigned char>(0xE0 | (cp >> 12)),
                                   static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F)),
                                   static_cast<unsigned char>(0x80 | (cp & 0x3F))});
        }
        else
        {
            out.insert(out.end(), {static_cast<unsigned char>(0xF0 | (cp >> 18)),
                                   static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F)),
                                   static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F)),
                                   static_cast<unsigned char>(0x80 | (cp & 0x3F))});
        }
    }

    // Writes little-endian units, matching the UTF-16LE that iconv is asked for.
    static void appendUtf16(Bytes& out, uint32_t cp)
    {
        auto unit = [&out](uint32_t u)
        {
            out.push_back(static_cast<unsigned char>(u));
            out.push_back(static_cast<unsigned char>(u >> 8));
        };
        if (cp < 0x10000)
        {
            // Surrogate values pass through here unchanged, and utf16() relies on that to plant
            // lone halves.
            unit(cp);
        }
        else
        {
            // U+1F600 leaves 0xF600 after the subtraction: the upper ten bits, 0x3D, give D83D and
            // the lower ten, 0x200, give DE00, stored as 3D D8 00 DE.
            unit(0xD800 + ((cp - 0x10000) >> 10));
            unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
    }

    // The count is in pieces, not bytes. With errors on, about one piece in twelve comes from
    // appendBadUtf8, so a short text may hold none, and neighbouring pieces can join into
    // something valid. Callers therefore leave the verdict to a reference.
    Bytes utf8(size_t characters, bool withErrors)
    {
        Bytes out;
        for (size_t i = 0; i < characters; ++i)
        {
            // The flag is tested first, so error-free text uses up no random number for this
            // choice.
            if (withErrors && pick(12) == 0)
            {
                appendBadUtf8(out);
            }
            else
            {
                appendUtf8(out, codePoint());
            }
        }
        return out;
    }

    Bytes utf16(size_t characters, bool withErrors)
    {
        Bytes out;
        for (size_t i = 0; i < characters; ++i)
        {
            if (withErrors && pick(12) == 0)
            {
                switch (pick(3))
                {
                case 0:
                    // Stays lone only if the next piece does not start with a low half; otherwise
                    // the two form a valid pair.
                    appendUtf16(out, 0xD800 + pick(0x400)); // lone high half
                    break;
                case 1:
                    appendUtf16(out, 0xDC00 + pick(0x400)); // lone low half
                    break;
                default:
                    // A single byte shifts the alignment of the units after it until another odd
                    // byte restores it, and can leave half a unit at the end.
                    out.push_back(static_cast<unsigned char>(pick(256))); // odd byte
                    break;
                }
            }
            else
            {
                appendUtf16(out, codePoint());
            }
        }
        return out;
    }

    // Long ASCII runs broken by single other characters, as in most real text.
    Bytes asciiRunsUtf8(size_t runs)
    {
        Bytes out;
        for (size_t i = 0; i < runs; ++i)
        {
            // The run length is 0 to 47, so two non-ASCII characters can also stand side by side.
            for (uint32_t n = pick(48); n > 0; --n)
            {
                out.push_back(static_cast<unsigned char>(0x20 + pick(0x5F)));
            }
            // Half of the breaks are U+0080 to U+00FF, which gives the single-byte charsets more
            // characters they can hold.
            appendUtf8(out, pick(2) ? 0x80 + pick(0x80) : codePoint());
        }
        return out;
    }

    // Returns 0 to n - 1. n must be at least 1, because with 0 the upper bound would wrap to
    // 0xFFFFFFFF.
    uint32_t pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(m_rng); }

private:
    // Appends one piece that is usually ill-formed. Values 7 to 9 fall to the default, so cut-off
    // sequences make up three tenths of the pieces.
    void appendBadUtf8(Bytes& out)
    {
        // Gives 0x80 to 0xBF. The calls below stand in braced lists, which evaluate from left to
        // right, so the draws keep a fixed order.
        auto cont = [this]() { return static_cast<unsigned char>(0x80 + pick(0x40)); };
        switch (pick(10))
        {
        case 0: // stray continuation
            out.push_back(cont());
            break;
        case 1: // overlong two-byte
            out.insert(out.end(), {static_cast<unsigned char>(0xC0 + pick(2)), cont()});
            break;
        case 2: // overlong three- or four-byte
            if (pick(2))
            {
                // After E0 a valid second byte starts at A0, so 80 to 9F makes the form overlong;
                // for F0 below, the valid range starts at 90.
                out.insert(out.end(), {0xE0, static_cast<unsigned char>(0x80 + pick(0x20)), cont()});
            }
            else
            {
                out.insert(out.end(), {0xF0, static_cast<unsigned char>(0x80 + pick(0x10)), cont(), cont()});
            }
            break;
        case 3: // surrogate
            // ED followed by A0 to BF is the three-byte form of U+D800 to U+DFFF.
            out.insert(out.end(), {0xED, static_cast<unsigned char>(0xA0 + pick(0x20)), cont()});
            break;
        case 4: // above U+10FFFF
            // Leads F5 to F7 have no valid use. F4 passes the limit when 90 to BF follows, while
            // 80 to 8F still encodes a code point up to U+10FFFF.
            out.insert(out.end(), {static_cast<unsigned char>(0xF4 + pick(4)), cont(), cont(), cont()});
            break;
        case 5: // five- and six-byte forms
            out.insert(out.end(),
                       {static_cast<unsigned char>(0xF8 + pick(6)), cont(), cont(), cont(), cont()});
            // The sixth byte is drawn without regard to the lead, so the lead and the actual
            // length may disagree.
            if (pick(2))
            {
                out.push_back(cont());
            }
            break;
        case 6: // FE, FF
            out.push_back(static_cast<unsigned char>(0xFE + pick(2)));
            break;
        default: // a valid sequence cut short
        {
            Bytes seq;
            // Starting at 0x80 guarantees at least two bytes, so there is something to cut.
            appendUtf8(seq, 0x80 + pick(0x10FF00));
            if (seq.size() > 1)
            {
                // Keeps at least the lead and drops at least one byte: a four-byte sequence is
                // left with one to three.
                seq.resize(1 + pick(static_cast<uint32_t>(seq.size() - 1)));
            }
            out.insert(out.end(), seq.begin(), seq.end());
            break;
        }
        }
    }

    std::mt19937 m_rng;
};

// Whether iconv accepts some completion of a cut-off UTF-8 tail: then the tail is incomplete,
// otherwise it is already invalid.
bool iconvCanComplete(const Bytes& tail)
{
    // Pads the tail to each longer length up to four, the UTF-8 maximum. A tail of four bytes or
    // more skips the loop and counts as invalid.
    for (size_t total = tail.size() + 1; total <= 4; ++total)
    {
        // Only the second byte has a range that depends on the lead, so it alone is swept and
        // later bytes are filled with 0x80. A bare E0 succeeds with E0 A0 80, whereas E0 80 fails
        // at both lengths.
        for (int second = 0x80; second <= 0xBF; ++second)
        {
            Bytes probe = tail;
            while (probe.size() < total)
            {
                probe.push_back(probe.size() == 1 ? static_cast<unsigned char>(second) : 0x80);
            }
            if (iconvOnce("UTF-8", "UTF-16LE", probe).error == 0)
            {
                return true;
            }
        }
    }
    return false;
}

// Compares one call of ours with iconv: same bytes, same stop, same verdict.
void expectSameAsIconv(const Outcome& ours, const IconvOutcome& ref, const Bytes& in, bool utf8Input)
{
    // An error of -1 means iconv_open failed and there is nothing to compare. The assertion leaves
    // only this helper, so callers must look at HasFailure themselves.
    ASSERT_NE(ref.error, -1);
    EXPECT_EQ(toHex(ours.out), toHex(ref.out));
    EXPECT_EQ(ours.inUsed, ref.inUsed);
    if (ref.error == EINVAL && utf8Input)
    {
        // iconv calls every tail of continuation bytes incomplete; ours refuses a tail that no
        // byte could complete (such as E0 80).
        const Bytes tail(in.begin() + static_cast<std::ptrdiff_t>(ref.inUsed), in.end());
        // iconv stops in front of the unfinished character, so everything from its stop to the end
        // is the tail to judge.
        EXPECT_EQ(ours.rc, iconvCanComplete(tail) ? CS_INCOMPLETE_INPUT : CS_INVALID_INPUT) << toHex(tail);
    }
    else
    {
        EXPECT_EQ(ours.rc, codeOf(ref));
    }
}

TEST(CharsetDifferential, RandomUtf8AgainstIconv)
{
    TextMaker maker(20240611);
    int failures = 0;
    // Ends after the first failing round, which keeps the log down to one input.
    for (int round = 0; round < 3000 && failures == 0; ++round)
    {
        // Rounds 0, 3, 6 and so on are error-free and also get the checks for valid text below.
        const bool withErrors = round % 3 != 0;
        const Bytes in = maker.utf8(1 + maker.pick(40), withErrors);
        const Outcome ours = convertOnce(CHARSET_UTF8, CHARSET_UCS2, in);
        const IconvOutcome ref = iconvOnce("UTF-8", "UTF-16LE", in);
        expectSameAsIconv(ours, ref, in, true);
        if (!withErrors)
        {
            EXPECT_EQ(ours.rc, CS_OK);
            // Back again through UTF-16 and through UCS-4.
            const Outcome back = convertOnce(CHARSET_UCS2, CHARSET_UTF8, ours.out);
            EXPECT_EQ(toHex(back.out), toHex(in));
            // ASCII grows the most on the way to UCS-4, from one byte to four, so the output of
            // four times the input plus 16 bytes is large enough.
            const Outcome ucs4 = convertOnce(CHARSET_UTF8, CHARSET_UCS4, in);
            EXPECT_EQ(toHex(ucs4.out), toHex(iconvOnce("UTF-8", "UCS-4BE", in).out));
        }
        // HasFailure covers the whole test so far, including failures recorded inside
        // expectSameAsIconv.
        failures += ::testing::Test::HasFailure() ? 1 : 0;
        if (failures)
        {
            ADD_FAILURE() << "input " << toHex(in);
        }
    }
}

TEST(CharsetDifferential, RandomUtf16AgainstIconv)
{
    TextMaker maker(771);
    int failures = 0;
    for (int round = 0; round < 3000 && failures == 0; ++round)
    {
        const bool withErrors = round % 3 != 0;
        const Bytes in = maker.utf16(1 + maker.pick(40), withErrors);
        const Outcome ours = convertOnce(CHARSET_UCS2, CHARSET_UTF8, in);
        const IconvOutcome ref = iconvOnce("UTF-16LE", "UTF-8", in);
        // False selects the direct comparison of codes: the completion search applies to UTF-8
        // tails only.
        expectSameAsIconv(ours, ref, in, false);
        if (!withErrors)
        {
            EXPECT_EQ(ours.rc, CS_OK);
        }
        failures += ::testing::Test::HasFailure() ? 1 : 0;
        if (failures)
        {
            ADD_FAILURE() << "input " << toHex(in);
        }
    }
}

// Feeds the input in random chunks into random small outputs, carrying a cut-off character over
// to the next chunk as a caller must, and expects the bytes of one whole call.
Bytes convertInPieces(CharsetConverter& conv, const Bytes& in, TextMaker& maker, CSReturnCodes& rc)
{
    Bytes result;
    // Bytes handed over but not yet consumed. They stay in front of newly fed bytes, which
    // preserves the input order.
    Bytes pending;
    size_t fed = 0;
    unsigned int minRoom = 1;
    rc = CS_OK;
    // Running out of input is not enough to stop, since a small output may have left bytes
    // waiting. Empty input skips the loop and leaves CS_OK.
    while (fed < in.size() || !pending.empty())
    {
        // Takes 0 to 8 bytes, so some calls bring nothing new and work only on what was carried
        // over.
        const size_t take = std::min<size_t>(in.size() - fed, maker.pick(9));
        pending.insert(pending.end(), in.begin() + static_cast<std::ptrdiff_t>(fed),
                       in.begin() + static_cast<std::ptrdiff_t>(fed + take));
        fed += take;
        const unsigned int room = minRoom + maker.pick(7);
        // One extra byte behind the announced room serves as a guard and must keep its value.
        Bytes out(room + 1, 0xEE);
        unsigned int inUsed = 0;
        unsigned int outUsed = 0;
        rc = conv.convert(pending.data(), inUsed, static_cast<unsigned int>(pending.size()), out.data(),
                          outUsed, room);
        if (out[room] != 0xEE)
        {
            ADD_FAILURE() << "wrote past the output";
        }
        // Output and consumed input are booked before the code is examined, so what was converted
        // ahead of an error still counts.
        result.insert(result.end(), out.begin(), out.begin() + outUsed);
        pending.erase(pending.begin(), pending.begin() + inUsed);
        // Raises the minimum for the rest of the run. Four bytes hold any UCS-4 unit, UTF-16 pair
        // or UTF-8 sequence, so the loop cannot stall on outputs of one to three bytes.
        if (rc == CS_OUTPUT_FULL && outUsed == 0)
        {
            minRoom = 4; // the next character needs more room than this output had
        }
        else if (rc == CS_INCOMPLETE_INPUT && fed == in.size())
        {
            break;
        }
        else if (rc != CS_OK && rc != CS_OUTPUT_FULL && rc != CS_INCOMPLETE_INPUT)
        {
            break;
        }
    }
    return result;
}

// Forwards to one of the library's function objects; a converter opened on these takes the
// general path with a virtual call per character instead of the specialised loops.
struct ForwardFrom : CharsetConverter::FromFunc
{
    explicit ForwardFrom(const CharsetConverter::FromFunc* f) : inner(f) {}
    CSReturnCodes operator()(const CharsetConverter* c, const unsigned char*& in, uint32_t& cp,
                             unsigned int available) const override
    {
        // in and cp are references, so the inner object's advance and decoded value reach the
        // converter directly.
        return (*inner)(c, in, cp, available);
    }
    // Not owned: the pointed-to object must outlive this wrapper.
    const CharsetConverter::FromFunc* inner;
};

// Output counterpart of ForwardFrom: the write position is passed by reference, so the inner
// object moves it for the converter.
struct ForwardTo : CharsetConverter::ToFunc
{
    explicit ForwardTo(const CharsetConverter::ToFunc* f) : inner(f) {}
    CSReturnCodes operator()(const CharsetConverter* c, unsigned char*& out, uint32_t cp,
                             unsigned int room) const override
    {
        return (*inner)(c, out, cp, room);
    }
    const CharsetConverter::ToFunc* inner;
};

TEST(CharsetDifferential, FastLoopsMatchTheGeneralPath)
{
    const Charset charsets[] = {CHARSET_UCS4, CHARSET_UCS2,     CHARSET_ISO88591, CHARSET_CP1252,
                                CHARSET_UTF8, CHARSET_ISO88592, CHARSET_ISO88596};
    TextMaker maker(4242);
    for (Charset from : charsets)
    {
        for (Charset to : charsets)
        {
            if (from == to)
            {
                continue;
            }
            // Declared outside the round loop because each slow converter is opened on the
            // addresses of these two wrappers and must not outlive them.
            ForwardFrom slowFrom(CharsetConverter::getInputCharsetFunction(from));
            ForwardTo slowTo(CharsetConverter::getOutputCharsetFunction(to));
            for (int round = 0; round < 100; ++round)
            {
                // Mostly text of the source charset, sometimes arbitrary bytes.
                Bytes in;
                // Every fourth round uses raw bytes, which reach the refusal paths of the source
                // charset.
                if (round % 4 == 0)
                {
                    in.resize(1 + maker.pick(64));
                    for (unsigned char& b : in)
                    {
                        b = static_cast<unsigned char>(maker.pick(256));
                    }
                }
                else
                {
                    // Rounds 1, 5, 9 take ASCII runs and the rest mixed text, with errors in every
                    // third round. For another source charset, conversion stops at the first
                    // error, so the input is then the part before it and may be empty.
                    const Bytes utf8 = round % 4 == 1 ? maker.asciiRunsUtf8(1 + maker.pick(6))
                                                      : maker.utf8(1 + maker.pick(40), round % 3 == 0);
                    in = from == CHARSET_UTF8 ? utf8 : convertOnce(CHARSET_UTF8, from, utf8).out;
                }
                // Alternates between substituting '?' and having no replacement, so both
                // treatments of unmappable characters are compared.
                const uint32_t replacement = round % 2 ? '?' : 0;
                // Every fifth round offers just 1 to 9 bytes, so both routes may have to stop on a
                // full output and must do so at the same place.
                const unsigned int room =
                    static_cast<unsigned int>(round % 5 ? in.size() * 4 + 16 : 1 + maker.pick(9));
                CharsetConverter fast;
                CharsetConverter slow;
                ASSERT_TRUE(fast.open(from, to, replacement, FILTER_NONE));
                // Opened on function objects instead of charset values; the null filter stands
                // beside FILTER_NONE in the fast converter.
                ASSERT_TRUE(slow.open(&slowFrom, &slowTo, replacement, nullptr));
                const Outcome a = convertOnce(fast, in, room);
                const Outcome b = convertOnce(slow, in, room);
                ASSERT_EQ(a.rc, b.rc) << from << "->" << to << " input " << toHex(in);
                ASSERT_EQ(a.inUsed, b.inUsed) << from << "->" << to << " input " << toHex(in);
                ASSERT_EQ(toHex(a.out), toHex(b.out)) << from << "->" << to << " input " << toHex(in);
            }
        }
    }
}

TEST(CharsetDifferential, ChunkedConversionMatchesOneCall)
{
    struct Pair
    {
        Charset from;
        Charset to;
        CharsetFilterMode filter;
    };
    // Includes pairs with equal source and target, with a case or sort filter and without one.
    const Pair pairs[] = {
        {CHARSET_UTF8, CHARSET_UCS2, FILTER_NONE},     {CHARSET_UCS2, CHARSET_UTF8, FILTER_NONE},
        {CHARSET_UTF8, CHARSET_UCS4, FILTER_NONE},     {CHARSET_UCS4, CHARSET_UTF8, FILTER_NONE},
        {CHARSET_UTF8, CHARSET_ISO88591, FILTER_NONE}, {CHARSET_ISO88591, CHARSET_UTF8, FILTER_NONE},
        {CHARSET_UTF8, CHARSET_CP1252, FILTER_NONE},   {CHARSET_UTF8, CHARSET_UTF8, FILTER_UPPER},
        {CHARSET_UCS2, CHARSET_UCS2, FILTER_SORT},     {CHARSET_UTF8, CHARSET_UTF8, FILTER_NONE},
    };
    TextMaker maker(99);
    for (const Pair& pair : pairs)
    {
        for (int round = 0; round < 200; ++round)
        {
            // Valid UTF-8 text, brought into the source charset by the converter itself.
            const Bytes utf8 = maker.utf8(1 + maker.pick(60), false);
            Bytes in = utf8;
            if (pair.from != CHARSET_UTF8)
            {
                CharsetConverter to;
                // The '?' matters for the ISO-8859-1 source, which cannot hold most of the
                // generated characters.
                ASSERT_TRUE(to.open(CHARSET_UTF8, pair.from, '?', FILTER_NONE));
                in = convertOnce(to, utf8, static_cast<unsigned int>(utf8.size() * 4 + 4)).out;
            }
            CharsetConverter conv;
            // One converter serves both runs, so the whole call must leave nothing behind that
            // alters the chunked one.
            ASSERT_TRUE(conv.open(pair.from, pair.to, '?', pair.filter));
            // Some code points have no Windows-1252 byte: then both runs stop at the same place.
            const Outcome whole = convertOnce(conv, in, static_cast<unsigned int>(in.size() * 4 + 16));
            CSReturnCodes rc;
            const Bytes pieces = convertInPieces(conv, in, maker, rc);
            ASSERT_EQ(rc, whole.rc) << pair.from << "->" << pair.to << " input " << toHex(in);
            ASSERT_EQ(toHex(pieces), toHex(whole.out))
                << pair.from << "->" << pair.to << " input " << toHex(in);
        }
    }
}

TEST(CharsetCaseTable, TellingRows)
{
    struct Row
    {
        // sort is a comparison key: U+00E9 has upper case U+00C9 but sorts as 0x45, plain E. Not
        // every accent is dropped: U+1F71 keeps its upper case U+1FBB, while U+1F80 goes down to
        // U+0391.
        uint32_t cp, upper, lower, sort;
    };
    const Row rows[] = {
        {0x0041, 0x0041, 0x0061, 0x0041},
        {0x00E9, 0x00C9, 0x00E9, 0x0045},
        {0x00FF, 0x0178, 0x00FF, 0x0059},
        {0x0130, 0x0130, 0x0069, 0x0049},
        {0x0131, 0x0049, 0x0131, 0x0049},
        {0x017F, 0x0053, 0x017F, 0x0053},
        {0x01C5, 0x01C4, 0x01C6, 0x01C4},
        {0x03C2, 0x03A3, 0x03C2, 0x03A3},
        {0x03F2, 0x03A3, 0x03F2, 0x03A3},
        {0x03F4, 0x03F4, 0x03F4, 0x03F4},
        {0x0400, 0x0400, 0x0450, 0x0415},
        {0x1E9B, 0x1E60, 0x1E9B, 0x0053},
        {0x1F80, 0x1F88, 0x1F80, 0x0391},
        {0x1F71, 0x1FBB, 0x1F71, 0x1FBB},
        {0x2126, 0x2126, 0x03C9, 0x2126},
        {0x212B, 0x212B, 0x00E5, 0x212B},
        {0x2170, 0x2160, 0x2170, 0x2160},
        {0x24D0, 0x24B6, 0x24D0, 0x24B6},
        {0xFF41, 0xFF21, 0xFF41, 0xFF21},
        // Pages outside the table and code points past the BMP pass unchanged.
        {0x4E00, 0x4E00, 0x4E00, 0x4E00},
        {0x10400, 0x10400, 0x10400, 0x10400},
        {0x1F600, 0x1F600, 0x1F600, 0x1F600},
    };
    for (const Row& r : rows)
    {
        EXPECT_EQ(CharsetConverter::toUpper_UCS4(r.cp), r.upper) << std::hex << r.cp;
        EXPECT_EQ(CharsetConverter::toLower_UCS4(r.cp), r.lower) << std::hex << r.cp;
        EXPECT_EQ(CharsetConverter::toSortChar_UCS4(r.cp), r.sort) << std::hex << r.cp;
    }
}

TEST(CharsetCaseTable, SortOrderThroughCompare)
{
    // Words that differ only in case and decomposable accents sort together; others keep the
    // order of their base letters.
    const char* equal[][2] = {{"Élan", "elan"}, {"ÀÖÿ", "aoY"}, {"ὈΔΥΣΣΕΎΣ", "ὀδυσσεύς"}, {"Ѐлка", "ЕЛКА"}};
    // By raw code point U+00C4 comes after B, so the second pair holds only when the accent is
    // folded away first.
    const char* less[][2] = {{"élan", "Ezra"}, {"Ärger", "Bach"}, {"zeta", "ζ"}};
    CharsetConverter conv;
    auto cmp = [&conv](const char* a, const char* b)
    {
        // The converter is never opened, since both charsets are passed in the call. Lengths are
        // UTF-8 bytes, not characters: "Élan" counts as 5.
        return conv.compare(reinterpret_cast<const unsigned char*>(a), 0,
                            static_cast<unsigned int>(strlen(a)), CHARSET_UTF8,
                            reinterpret_cast<const unsigned char*>(b), 0,
                            static_cast<unsigned int>(strlen(b)), CHARSET_UTF8, FILTER_SORT);
    };
    for (const auto& p : equal)
    {
        EXPECT_EQ(cmp(p[0], p[1]), 0) << p[0] << " / " << p[1];
    }
    for (const auto& p : less)
    {
        EXPECT_LT(cmp(p[0], p[1]), 0) << p[0] << " / " << p[1];
        // The swapped call must flip the sign, which catches a comparison that depends on argument
        // order.
        EXPECT_GT(cmp(p[1], p[0]), 0) << p[1] << " / " << p[0];
    }
}

} // namespace
