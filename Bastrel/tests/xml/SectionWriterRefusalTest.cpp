#include <Zor/LogModule.h>
#include <Zor/Section.h>

#include "SectionWriterSupport.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iconv.h>
#include <string>
#include <unistd.h>
#include <vector>

using Zor::Section;
using Zor::String;
using ZorTest::readAll;
using ZorTest::TempDir;
using ZorTest::utf8;
using ZorTest::xmllintAccepts;

namespace
{

// Keeps the message texts of the error lines logged while it lives.
class ErrorLines : public Zor::LogModule
{
public:
    ErrorLines() { m_nThreshold = Zor::LOG_TRACE; }
    ~ErrorLines() override { unregisterSink(); }
    void Output(Zor::LogEntryType In_nType, Zor::LogSeverity In_nSeverity, const char*, int) override
    {
        if (In_nType == Zor::LOG_TYPE_ERROR && !Ignore(In_nType, In_nSeverity, m_nThreshold))
            lines.emplace_back(s_pBuffer + s_Offset, static_cast<size_t>(s_StrLen));
    }
    bool holds(const std::string& In_sPart) const
    {
        for (const std::string& line : lines)
            if (line.find(In_sPart) != std::string::npos)
                return true;
        return false;
    }
    std::vector<std::string> lines;
};

bool xmllintAvailable()
{
    return std::system("xmllint --version >/dev/null 2>&1") == 0;
}

// The UTF-8 text in another charset, by iconv; empty when iconv cannot convert it.
std::string iconvTo(const char* In_pCharset, const std::string& In_sText)
{
    iconv_t cd = iconv_open(In_pCharset, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::string();
    std::string in = In_sText;
    std::string out(In_sText.size() * 4 + 4, '\0');
    char* inPtr = in.data();
    size_t inLeft = in.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    const size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (done == static_cast<size_t>(-1) || inLeft != 0)
        return std::string();
    out.resize(out.size() - outLeft);
    return out;
}

} // namespace

// With a file charset that lacks a character of a name, the name would turn into '?' (no name at
// all, or another one): the write fails and says why; names the charset holds are written.
TEST(SectionWriterRefusal, NamesTheFileCharsetCannotHoldFailTheWrite)
{
    ASSERT_TRUE(xmllintAvailable()) << "xmllint is needed (scripts/bootstrap.sh installs it)";
    struct Case
    {
        const char* sCharset;
        const char* sElement;
        const char* sKey;
        bool bWritten;
        const char* sInLog;
    };
    const Case cases[] = {
        {"ISO-8859-1", "\xE4\xB8\xAD", nullptr, false,
         "cannot be represented in the file charset ISO-8859-1"},
        {"ISO-8859-1", "Config", "\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87", false, "cannot be represented"},
        {"ISO-8859-1", "Caf\xC3\xA9", "cl\xC3\xA9", true, nullptr},
        {"ISO-8859-2", "\xC3\x80rea", nullptr, false, "cannot be represented in the file charset ISO-8859-2"},
        {"ISO-8859-2", "\xC5\x81\xC3\xB3\x64\xC5\xBA", nullptr, true, nullptr},
        {"UTF-8", "\xE4\xB8\xAD", "\xE9\x8D\xB5", true, nullptr},
    };
    TempDir dir;
    int index = 0;
    for (const Case& test : cases)
    {
        SCOPED_TRACE(::testing::Message() << test.sCharset << " case " << index);
        Section root{String(test.sElement)};
        if (test.sKey)
            root.add(Section::Value(test.sKey, "1"));
        root.add(Section("Item"));
        const std::string path = dir.file("case" + std::to_string(index++) + ".xml");
        ErrorLines errors;
        const bool written = root.WriteFile(path.c_str(), true, true, false, String(test.sCharset), utf8());
        EXPECT_EQ(written, test.bWritten);
        if (test.bWritten)
        {
            EXPECT_TRUE(xmllintAccepts(path)) << readAll(path);
            // The name in the file's charset, as iconv makes it.
            const std::string name = iconvTo(test.sCharset, test.sElement);
            ASSERT_FALSE(name.empty());
            EXPECT_NE(readAll(path).find("<" + name + (test.sKey ? " " : ">")), std::string::npos)
                << readAll(path);
            EXPECT_TRUE(errors.lines.empty());
        }
        else
        {
            EXPECT_NE(access(path.c_str(), F_OK), 0) << "no file for a refused tree";
            EXPECT_TRUE(errors.holds(test.sInLog))
                << (errors.lines.empty() ? "nothing logged" : errors.lines[0]);
            String out("old");
            EXPECT_FALSE(root.WriteToString(out, false, false, true, String(test.sCharset), utf8()));
            EXPECT_EQ(std::string(out.c_str()), "old");
        }
    }
}

// XML 1.0 holds no control character but tab, line feed and carriage return, not even as a
// reference: such a text or value fails the write, everything else is written and xmllint
// accepts it.
TEST(SectionWriterRefusal, ControlCharactersOtherThanTabAndLineBreaksFailTheWrite)
{
    ASSERT_TRUE(xmllintAvailable()) << "xmllint is needed (scripts/bootstrap.sh installs it)";
    TempDir dir;
    for (int byte = 1; byte < 0x80; ++byte)
    {
        if (byte >= 0x20 && byte != 0x7F && byte != '<' && byte != '&')
            continue;
        const bool allowed = byte == '\t' || byte == '\n' || byte == '\r' || byte >= 0x20;
        const std::string text = std::string("a") + static_cast<char>(byte) + "b";
        for (bool inValue : {true, false})
        {
            SCOPED_TRACE(::testing::Message() << "byte " << byte << (inValue ? " in a value" : " in a text"));
            Section root("Job");
            if (inValue)
                root.add(Section::Value("note", text.c_str()));
            else
                root.add(Section(Section::Text, text.c_str()));
            const std::string path = dir.file("c" + std::to_string(byte) + (inValue ? "v" : "t") + ".xml");
            ErrorLines errors;
            // Values in the configuration form, texts in the form that keeps them.
            const bool written =
                root.WriteFile(path.c_str(), inValue, inValue, false, Section::s_defaultWriteCharset, utf8());
            EXPECT_EQ(written, allowed);
            if (allowed)
            {
                EXPECT_TRUE(xmllintAccepts(path)) << readAll(path);
                continue;
            }
            EXPECT_NE(access(path.c_str(), F_OK), 0);
            EXPECT_TRUE(errors.holds("holds the control character"))
                << (errors.lines.empty() ? "" : errors.lines[0]);
            EXPECT_TRUE(errors.holds("'Job'"));
            EXPECT_TRUE(root.WriteString(false, false, true, utf8(), utf8()).isEmpty());
        }
    }
    // Files written before keep loading: the reader still takes the references.
    Section old;
    ASSERT_TRUE(old.ReadFromString(String("<Job note=\"a&#1;b\"/>"), true, utf8(), utf8()));
    EXPECT_EQ(std::string(old.getValue("note").getString().c_str()), "a\x01"
                                                                     "b");
}
