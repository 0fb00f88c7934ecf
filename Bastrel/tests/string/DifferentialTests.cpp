/*
 * Runs the library's String and std::string side by side on small random texts and demands the
 * same result from both. A fixed-seed generator makes a text, a needle or replacement, and bounds.
 * Each round then calls String and compares the outcome with std::string, either directly or
 * through a plain loop built on it. Positions pass through one conversion first, because the two
 * sides mark "not found" differently.
 */
#include <Zor/String.h>

#include "UseCountOracle.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace Zor::Testing
{
namespace
{

class Differential : public LeakCheckedTest
{
};

constexpr uint32_t kNoPosition = String::s_nMaxPosition;

// Only the not-found value needs mapping. Real positions fit in 32 bits, as the texts here have at
// most 24 bytes.
uint32_t fromStd(size_t In_nPosition)
{
    return In_nPosition == std::string::npos ? kNoPosition : static_cast<uint32_t>(In_nPosition);
}

// Random text over a small alphabet, so that matches are frequent.
std::string randomText(std::mt19937& In_Random, size_t In_nMaxLength, const char* In_pAlphabet)
{
    // The alphabet must hold at least one character, since its length is the divisor that picks
    // each letter.
    const size_t alphabet = strlen(In_pAlphabet);
    // The + 1 makes the maximum length reachable, and a remainder of 0 gives an empty text, so
    // empty input is tested too.
    std::string text(In_Random() % (In_nMaxLength + 1), ' ');
    for (char& c : text)
        c = In_pAlphabet[In_Random() % alphabet];
    return text;
}

// The replacement loop written the plain way: find, replace, go on behind the replacement.
std::string replaceAll(std::string In_Text, const std::string& In_Search, const std::string& In_Replacement,
                       size_t In_nStart, size_t In_nEnd)
{
    size_t at = In_Text.find(In_Search, In_nStart);
    // The end limits where a match may begin, measured in the text as already changed. With
    // "abab", "ab" by "x" and end 2, the first step gives "xab"; the next match now begins at 1,
    // so it is replaced too.
    while (at != std::string::npos && at < In_nEnd)
    {
        In_Text.replace(at, In_Search.size(), In_Replacement);
        // Going on behind the replacement keeps the loop from matching its own output, which would
        // never end for "a" replaced by "aa".
        at = In_Text.find(In_Search, at + In_Replacement.size());
    }
    return In_Text;
}

TEST_F(Differential, SearchesAgreeWithStdString)
{
    // The constant seed repeats the same cases on every run, so a failure can be reproduced.
    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i)
    {
        const std::string text = randomText(random, 24, "abc");
        const std::string needle = randomText(random, 3, "abc");
        // Starts run up to 29 while texts end at 24, so some searches begin past the end.
        const uint32_t start = random() % 30;
        const String ours(text.c_str());
        const String needleString(needle.c_str());
        ASSERT_EQ(ours.find(needleString, start), fromStd(text.find(needle, start)))
            << text << " / " << needle;
        ASSERT_EQ(ours.find(needle.c_str(), start), fromStd(text.find(needle, start)))
            << text << " / " << needle;
        ASSERT_EQ(ours.rfind(needleString, start), fromStd(text.rfind(needle, start)))
            << text << " / " << needle;
        ASSERT_EQ(ours.rfind(needle.c_str()), fromStd(text.rfind(needle))) << text << " / " << needle;
        if (!needle.empty())
        {
            ASSERT_EQ(ours.find(needle[0], start), fromStd(text.find(needle[0], start)));
            ASSERT_EQ(ours.rfind(needle[0], start), fromStd(text.rfind(needle[0], start)));
        }
        ASSERT_EQ(ours.find_first_of(needle.c_str(), start), fromStd(text.find_first_of(needle, start)));
        ASSERT_EQ(ours.find_first_not_of(needle.c_str(), start),
                  fromStd(text.find_first_not_of(needle, start)));
        ASSERT_EQ(ours.find_last_of(needle.c_str(), start), fromStd(text.find_last_of(needle, start)));
        ASSERT_EQ(ours.find_last_not_of(needle.c_str(), start),
                  fromStd(text.find_last_not_of(needle, start)));
    }
}

TEST_F(Differential, ReplaceAgreesWithThePlainLoop)
{
    std::mt19937 random(11);
    for (int i = 0; i < 20000; ++i)
    {
        const std::string text = randomText(random, 24, "ab");
        // An empty search text would match at every position, and with an empty replacement
        // replaceAll would stay on the same spot.
        std::string search = randomText(random, 3, "ab");
        if (search.empty())
            search.assign(1, 'a');
        const std::string replacement = randomText(random, 4, "abx");
        const uint32_t start = random() % 26;
        // One round in four has no end bound; in the others the end may also lie before the start.
        const uint32_t end = random() % 4 == 0 ? kNoPosition : static_cast<uint32_t>(random() % 30);

        String ours(text.c_str());
        ours.replace_string(String(search.c_str()), String(replacement.c_str()), start, end);
        ASSERT_EQ(std::string(ours.c_str(), ours.size()), replaceAll(text, search, replacement, start, end))
            << "text " << text << " search " << search << " by " << replacement << " from " << start << " to "
            << end;

        String chars(text.c_str());
        chars.replace_chars(search.c_str(), replacement.c_str(), kNoPosition, start, end);
        std::string expected = text;
        // Here the search text is a set of single bytes, so exactly one byte is replaced per
        // match, whatever the length of the set.
        for (size_t at = expected.find_first_of(search, start); at != std::string::npos && at < end;
             at = expected.find_first_of(search, at + replacement.size()))
            expected.replace(at, 1, replacement);
        ASSERT_EQ(std::string(chars.c_str(), chars.size()), expected)
            << "text " << text << " chars " << search << " by " << replacement;
    }
}

} // namespace
} // namespace Zor::Testing
