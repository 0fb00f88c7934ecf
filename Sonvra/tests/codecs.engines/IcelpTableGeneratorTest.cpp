// The table generator (Sonvra/tools/gen_icelp_tables.py): a well-formed file becomes an initializer
// with every value in the table set's order; a broken one is refused and leaves no output.
#include "EngineTestSupport.h"
#include "IcelpSyntheticTables.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <utility>
#include <vector>

using namespace Zor::Icelp;
using namespace Zor::Testing;

namespace
{

using Sections = std::vector<std::pair<std::string, std::vector<int>>>;

// Flattens the table set into named sections. The order matters twice: it is the order in which
// the generator's output is expected, and the broken-file cases below pick sections by position, 4
// being acb_gain, 5 the lag offsets and 6 sharp_gain.
Sections sectionsOf(const IcelpTables& t)
{
    // Reads a two-dimensional table straight through from its first element, row after row, so the
    // count passed in must be rows times columns.
    auto values = [](const int16_t* In_pFirst, int In_nCount)
    { return std::vector<int>(In_pFirst, In_pFirst + In_nCount); };
    return {
        {"lsf_stage1", values(&t.lsfStage1[0][0], kLsfStage1Size * 10)},
        {"lsf_stage2", values(&t.lsfStage2[0][0], kLsfStageSize * 10)},
        {"lsf_stage3", values(&t.lsfStage3[0][0], kLsfStageSize * 10)},
        {"lsf_stage4", values(&t.lsfStage4[0][0], kLsfStageSize * 10)},
        {"acb_gain", values(&t.acbGain[0][0], kAcbGainSize * kAcbGainValues)},
        {"sharp_lag_offset", values(t.sharpLagOffset, kAcbGainSize)},
        {"sharp_gain", values(t.sharpGain, kAcbGainSize)},
    };
}

std::string render(const Sections& In_Sections)
{
    std::string out = "# test tables\n";
    for (const auto& [name, values] : In_Sections)
    {
        out += "[" + name + "]\n";
        // The tenth, twentieth and so on value ends its line; the last value of a section is
        // followed by a comma as well.
        for (size_t i = 0; i < values.size(); ++i)
            out += std::to_string(values[i]) + ((i + 1) % 10 == 0 ? ",\n" : ", ");
        out += "\n";
    }
    return out;
}

class IcelpTableGenerator : public ::testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without python3 or
    // a scratch folder.
    void SetUp() override
    {
        ASSERT_TRUE(toolAvailable(ZorTest::systemPython()))
            << "python3 is not installed (scripts/bootstrap.sh installs it)";
        m_sDir = makeScratchDir();
        ASSERT_FALSE(m_sDir.empty());
    }
    void TearDown() override { std::filesystem::remove_all(m_sDir); }

    // Runs the generator on the text; returns its exit status.
    int generate(const std::string& In_sText)
    {
        {
            // The inner scope closes the stream, so the text is on disk before the generator opens
            // the file.
            std::ofstream f(input());
            f << In_sText;
        }
        const std::string cmd = ZorTest::systemPython() + " '" + ZOR_SOURCE_DIR +
                                "/Sonvra/tools/gen_icelp_tables.py' '" + input() + "' '" + output() +
                                "' 2>'" + m_sDir + "/stderr'";
        const int status = std::system(cmd.c_str());
        // std::system returns a wait status, not an exit code. A generator ended by a signal gives
        // -1, which matches neither the 0 nor the 1 the tests expect.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string input() const { return m_sDir + "/tables.txt"; }
    // The out folder is not created by the fixture: the generator has to make it on success, and
    // its absence shows that a refused file left nothing behind.
    std::string output() const { return m_sDir + "/out/IcelpBuiltinTables.inc"; }

    std::string m_sDir;
};

TEST_F(IcelpTableGenerator, WritesEveryValueInTheTableSetsOrder)
{
    const auto tables = makeSyntheticIcelpTables(99);
    // The helper's own text form, with its comment and line layout, is what the generator reads.
    ASSERT_EQ(generate(icelpTablesText(*tables)), 0);

    std::ifstream in(output());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Comments go first, since digits inside them would be collected as table values.
    text = std::regex_replace(text, std::regex("//[^\n]*"), "");
    std::vector<int> written;
    const std::regex number("-?\\d+");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), number); it != std::sregex_iterator(); ++it)
        written.push_back(std::stoi(it->str()));

    std::vector<int> expected;
    for (const auto& section : sectionsOf(*tables))
        expected.insert(expected.end(), section.second.begin(), section.second.end());
    // Comparing whole vectors catches a missing, extra or misplaced value as well as a wrong one.
    EXPECT_EQ(written, expected);
}

TEST_F(IcelpTableGenerator, RefusesBrokenFilesAndWritesNothing)
{
    const Sections good = sectionsOf(*makeSyntheticIcelpTables(5));
    struct Broken
    {
        const char* what;
        std::string text;
    };
    std::vector<Broken> cases;
    // Each change works on its own copy of the good sections, so one case does not carry over into
    // the next.
    auto mutated = [&good](auto In_Change)
    {
        Sections s = good;
        In_Change(s);
        return render(s);
    };
    cases.push_back({"a value short", mutated([](Sections& s) { s[4].second.pop_back(); })});
    cases.push_back({"a value too many", mutated([](Sections& s) { s[1].second.push_back(1); })});
    // 32768 and, in the next case, -32769 are the first values beyond either end of the 16-bit
    // range.
    cases.push_back({"above 16 bits", mutated([](Sections& s) { s[6].second[3] = 32768; })});
    cases.push_back({"below 16 bits", mutated([](Sections& s) { s[0].second[0] = -32769; })});
    // 3 and 59 fit in 16 bits, so only a range check made for lag offsets can refuse them.
    cases.push_back({"lag offset 3", mutated([](Sections& s) { s[5].second[9] = 3; })});
    cases.push_back({"lag offset 59", mutated([](Sections& s) { s[5].second[0] = 59; })});
    cases.push_back({"a missing section", mutated([](Sections& s) { s.pop_back(); })});
    cases.push_back({"a repeated section", mutated([](Sections& s) { s.push_back(s[6]); })});
    // Renaming rather than adding a section also leaves lsf_stage4 missing.
    cases.push_back({"an unknown section", mutated([](Sections& s) { s[3].first = "lsf_stage5"; })});
    std::string word = render(good);
    // 13 is the length of the header with its newline, so the word lands as the first value of the
    // section. It starts with digits to catch a parser that stops reading at the first letter.
    word.insert(word.find("[sharp_gain]\n") + 13, "12a ");
    cases.push_back({"not a number", word});
    cases.push_back({"values before a header", "1 2 3\n" + render(good)});
    cases.push_back({"an empty file", ""});

    for (const Broken& b : cases)
    {
        // Clears what an earlier case may have left, so the checks below speak for this case
        // alone.
        std::filesystem::remove_all(m_sDir + "/out");
        EXPECT_EQ(generate(b.text), 1) << b.what;
        EXPECT_FALSE(std::filesystem::exists(output())) << b.what;
        EXPECT_FALSE(std::filesystem::exists(m_sDir + "/out")) << b.what;
    }
}

} // namespace
