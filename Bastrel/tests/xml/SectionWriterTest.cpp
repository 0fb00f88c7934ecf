#include <Zor/Section.h>

#include "SectionDump.h"
#include "SectionWriterSupport.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using Zor::Section;
using Zor::String;
using ZorTest::dump;
using ZorTest::readAll;
using ZorTest::TempDir;
using ZorTest::utf8;
using ZorTest::writeAll;
using ZorTest::xmllintAccepts;

namespace
{
std::string bytes(const String& In_sText)
{
    return std::string(In_sText.c_str(), In_sText.size());
}

Section config()
{
    Section root("Config");
    root.add(Section::Value("a", "1"));
    root.add(Section::Value("b", "x<y"));
    root.add(Section("Item"));
    return root;
}

// The names in a folder, "." and ".." left out.
std::vector<std::string> listFolder(const std::string& In_sPath)
{
    std::vector<std::string> names;
    DIR* dir = opendir(In_sPath.c_str());
    while (dirent* entry = dir ? readdir(dir) : nullptr)
    {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    if (dir)
        closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(SectionWriter, CompactAndPrettyGolden)
{
    EXPECT_EQ(bytes(config().WriteString(false, false, true, utf8(), utf8())),
              "<Config a=\"1\" b=\"x&lt;y\"><Item/></Config>");

    TempDir dir;
    const std::string path = dir.file("Config.xml");
    ASSERT_TRUE(config().WriteFile(path.c_str(), true, true, false, Section::s_defaultWriteCharset, utf8()));
    EXPECT_EQ(readAll(path), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<Config a=\"1\" b=\"x&lt;y\">\n"
                             "\t<Item/>\n"
                             "</Config>\n");

    // Three or more values go one per line, one tab deeper than their element.
    Section root("Root");
    Section& job = root.add(Section("Job"));
    job.add(Section::Value("id", "7"));
    job.add(Section::Value("name", "n"));
    job.add(Section::Value("on", "true"));
    root.add(Section::Value("v", "1"));
    Section& withChild = root.add(Section("Group"));
    withChild.add(Section::Value("a", "1"));
    withChild.add(Section::Value("b", "2"));
    withChild.add(Section::Value("c", "3"));
    withChild.add(Section("Leaf"));
    EXPECT_EQ(bytes(root.WriteString(true, true, false, utf8(), utf8())),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<Root v=\"1\">\n"
              "\t<Job\n\t\tid\t=\t\"7\"\n\t\tname\t=\t\"n\"\n\t\ton\t=\t\"true\"\n\t/>\n"
              "\t<Group\n\t\ta\t=\t\"1\"\n\t\tb\t=\t\"2\"\n\t\tc\t=\t\"3\">\n"
              "\t\t<Leaf/>\n"
              "\t</Group>\n"
              "</Root>\n");
}

TEST(SectionWriter, Escaping)
{
    Section node("n");
    node.add(Section::Value("v", "q\"a'amp&lt<gt>\ttab\nlf\x7F"));
    node.add(Section(Section::Text, "t<>&\"'"));
    EXPECT_EQ(bytes(node.WriteString(false, false, true, utf8(), utf8())),
              "<n v=\"q&quot;a'amp&amp;lt&lt;gt&gt;\ttab\nlf\x7F\">t&lt;&gt;&amp;\"'</n>");
    EXPECT_EQ(bytes(Section::replaceTextToEntities("a<b>&\"'")), "a&lt;b&gt;&amp;\"'");
    EXPECT_EQ(bytes(Section::replaceValueToEntities("a<b>&\"'")), "a&lt;b&gt;&amp;&quot;'");
    const String plain("nothing to do");
    EXPECT_EQ(bytes(Section::replaceValueToEntities(plain)), "nothing to do");

    // Tabs, line breaks and DEL come back as they were (other control characters: see
    // SectionWriterRefusalTest).
    Section back;
    ASSERT_TRUE(back.ReadFromString(node.WriteString(false, false, true, utf8(), utf8()), Section::KeepAll,
                                    utf8(), utf8()));
    EXPECT_EQ(dump(back.getSection(0U)), dump(node));
}

TEST(SectionWriter, NodeKindsAndFlags)
{
    Section root("r");
    root.add(Section(Section::Comment, "note"));
    root.add(Section(Section::Declaration, "[CDATA[x<y]]"));
    root.add(Section("e"));
    EXPECT_EQ(bytes(root.WriteString(false, false, true, utf8(), utf8())),
              "<r><!--note--><![CDATA[x<y]]><e/></r>");
    EXPECT_EQ(bytes(root.WriteString(false, true, true, utf8(), utf8())), "<r><e/></r>");
    // The head is added even so, but not written.
    EXPECT_EQ(bytes(root.WriteString(false, true, false, utf8(), utf8())),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r><e/></r>");
    // An element holding only what this style leaves out is written empty, as it reads back.
    Section job("Job");
    job.add(Section(Section::Declaration, "ENTITY x"));
    job.add(Section(Section::Comment, "c"));
    EXPECT_EQ(bytes(job.WriteString(true, true, true, utf8(), utf8())), "<Job/>\n");
    EXPECT_EQ(bytes(job.WriteString(false, true, true, utf8(), utf8())), "<Job/>");
    EXPECT_EQ(bytes(job.WriteString(false, false, true, utf8(), utf8())), "<Job><!ENTITY x><!--c--></Job>");

    // A document read whole is written with its own head (encoding replaced), no breaks added.
    Section document;
    ASSERT_TRUE(document.ReadFromString(
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><!-- c --><a x=\"1\"><b/></a>", Section::KeepAll,
        Section::s_defaultReadCharset, utf8()));
    EXPECT_EQ(bytes(document.WriteString(false, false, false, utf8(), utf8())),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!-- c --><a x=\"1\"><b/></a>");

    Section doctype(Section::Document);
    Section& subset = doctype.add(Section(Section::DocTypeSubset, "r "));
    subset.add(Section(Section::Declaration, "ELEMENT r ANY"));
    doctype.add(Section(Section::DocType, "r"));
    doctype.add(Section("r"));
    EXPECT_EQ(bytes(doctype.WriteString(false, false, true, utf8(), utf8())),
              "<!DOCTYPE r [<!ELEMENT r ANY>]><!DOCTYPE r><r/>");
}

TEST(SectionWriter, RefusesWhatCannotBeWrittenAsWellFormedMarkup)
{
    struct Bad
    {
        const char* what;
        Section tree;
        bool elementsOnly;
    };
    auto withValueKey = [](const char* key)
    {
        Section s("ok");
        s.add(Section::Value(key, "v"));
        return s;
    };
    auto withChild = [](Section child)
    {
        Section s("ok");
        s.add(child);
        return s;
    };
    Section piWithChild(Section::ProcessingInstruction, "pi");
    piWithChild.add(Section("x"));
    Section commentWithChild(Section::Comment, "c");
    commentWithChild.add(Section("x"));
    const std::vector<Bad> bad = {
        {"empty element name", Section(""), true},
        {"name starting with a digit", Section("1abc"), true},
        {"name with a space", Section("a b"), true},
        {"name with markup", Section("a<b"), true},
        {"name with quote", Section("a\"b"), true},
        {"name not UTF-8", Section("K\xE4se"), true},
        {"key with a space", withValueKey("a b"), true},
        {"empty key", withValueKey(""), true},
        {"key with equals", withValueKey("a=b"), true},
        {"processing instruction with child", withChild(piWithChild), false},
        {"comment with child", withChild(commentWithChild), false},
        {"comment that ends early", withChild(Section(Section::Comment, "a-->b")), false},
        {"declaration that ends early", withChild(Section(Section::Declaration, "a>b")), false},
    };
    TempDir dir;
    const std::string path = dir.file("Config.xml");
    writeAll(path, "old content");
    for (const Bad& b : bad)
    {
        String out("kept");
        EXPECT_FALSE(b.tree.WriteToString(out, false, b.elementsOnly, false, utf8(), utf8())) << b.what;
        EXPECT_EQ(bytes(out), "kept") << b.what;
        EXPECT_FALSE(b.tree.WriteFile(path.c_str(), true, b.elementsOnly, false, utf8(), utf8())) << b.what;
        EXPECT_EQ(readAll(path), "old content") << b.what;
    }
    EXPECT_EQ(listFolder(dir.path()), std::vector<std::string>{"Config.xml"});

    // Valid names of other scripts pass, and what elements-only leaves out is not checked.
    Section fine("Käse_ü.x-1");
    fine.add(Section::Value("xmlns:a", "1"));
    fine.add(Section(Section::Comment, "a-->b"));
    String fineText;
    EXPECT_TRUE(fine.WriteToString(fineText, false, true, true, utf8(), utf8()));
}

TEST(SectionWriter, NestingDepthMatchesTheReader)
{
    auto chain = [](int depth)
    {
        Section root("e");
        Section* node = &root;
        for (int i = 1; i < depth; ++i)
            node = &node->add(Section("e"));
        return root;
    };
    String text;
    ASSERT_TRUE(chain(256).WriteToString(text, true, true, false, utf8(), utf8()));
    Section back;
    EXPECT_TRUE(back.ReadFromString(text, Section::ElementsOnly, utf8(), utf8()));
    EXPECT_FALSE(chain(257).WriteToString(text, true, true, false, utf8(), utf8()));
}

TEST(SectionWriter, FileCharsetConversion)
{
    Section node("n");
    node.add(Section::Value("v", "\xC3\xA9"));
    EXPECT_EQ(bytes(node.WriteString(false, true, false, Section::s_defaultReadCharset, utf8())),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><n v=\"\xE9\"/>");
    // Read back through the head's encoding.
    Section back;
    ASSERT_TRUE(
        back.ReadFromString(node.WriteString(false, true, false, Section::s_defaultReadCharset, utf8()),
                            Section::ElementsOnly, utf8(), utf8()));
    EXPECT_EQ(bytes(back.getValue("v").getString()), "\xC3\xA9");

    String out("old");
    EXPECT_FALSE(node.WriteToString(out, false, false, false, "no-such-charset", utf8()));
    EXPECT_EQ(bytes(out), "old");
    EXPECT_EQ(bytes(node.WriteString(false, false, false, "no-such-charset", utf8())), "");

    // Memory text that is not UTF-8 fails the converting write.
    Section broken("n");
    broken.add(Section::Value("v", "\xFF"));
    EXPECT_FALSE(broken.WriteToString(out, false, false, false, Section::s_defaultReadCharset, utf8()));
}

TEST(SectionWriter, FailedWriteKeepsTheOldFile)
{
    TempDir dir;
    const std::string path = dir.file("Config.xml");
    const std::string old = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Config old=\"1\"/>\n";
    writeAll(path, old);

    // The converter stops on bytes that are no UTF-8, half way through the tree.
    Section broken("Config");
    for (int i = 0; i < 2000; ++i)
        broken.add(Section("Job")).add(Section::Value("name", "job"));
    broken.add(Section("Job")).add(Section::Value("name", "\xFF"));
    EXPECT_FALSE(broken.WriteFile(path.c_str(), true, true, false, Section::s_defaultReadCharset, utf8()));
    EXPECT_EQ(readAll(path), old);

    // Unknown charset: checked before the file system is touched.
    EXPECT_FALSE(config().WriteFile(path.c_str(), true, true, false, "no-such-charset", utf8()));
    EXPECT_EQ(readAll(path), old);

    // The file system refuses the bytes: a file size limit makes write() fail with EFBIG.
    Section big("Config");
    for (int i = 0; i < 5000; ++i)
        big.add(Section("Job")).add(Section::Value("name", "a fairly long job name to fill the file"));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        const bool written = big.WriteFile(path.c_str(), true, true, false, utf8(), utf8());
        _exit(written ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write should have failed";
    EXPECT_EQ(readAll(path), old);

    // A folder where the file should be: the rename fails.
    const std::string folder = dir.file("AFolder");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    EXPECT_FALSE(config().WriteFile(folder.c_str(), true, true, false, utf8(), utf8()));

    // No temporary file is left behind.
    EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"AFolder", "Config.xml"}));

    // A write that succeeds replaces the file whole.
    EXPECT_TRUE(big.WriteFile(path.c_str(), true, true, false, utf8(), utf8()));
    Section back;
    ASSERT_TRUE(back.ReadFile(path.c_str(), true, Section::s_defaultReadCharset, utf8()));
    EXPECT_EQ(back.getSectionCount(), 5000U);
}

TEST(SectionWriter, ReplacingKeepsTheRightsOfAFileAndReplacesALinkItself)
{
    TempDir dir;
    // A plain file keeps who may read and write it.
    const std::string plain = dir.file("Global.xml");
    writeAll(plain, "old");
    ASSERT_EQ(chmod(plain.c_str(), 0640), 0);
    ASSERT_TRUE(config().WriteFile(plain.c_str(), true, true, false, utf8(), utf8()));
    struct stat st;
    ASSERT_EQ(stat(plain.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640U);
    EXPECT_EQ(readAll(plain).substr(0, 5), "<?xml");

    // A link in the file's place is replaced by the new file: its target is neither written nor
    // does it lend its rights.
    const std::string target = dir.file("real.xml");
    const std::string link = dir.file("Config.xml");
    writeAll(target, "old");
    ASSERT_EQ(chmod(target.c_str(), 0604), 0);
    ASSERT_EQ(symlink("real.xml", link.c_str()), 0);
    ASSERT_TRUE(config().WriteFile(link.c_str(), true, true, false, utf8(), utf8()));
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0004, 0U) << "not the target's rights";
    EXPECT_EQ(readAll(link).substr(0, 5), "<?xml");
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0604U);
    EXPECT_EQ(readAll(target), "old");
}

namespace
{
// A random tree of the kind the system writes: names from several scripts, values with every
// character that needs escaping, text nodes between elements.
class RandomTree
{
public:
    explicit RandomTree(uint32_t In_nSeed) : m_random(In_nSeed) {}

    Section element(int In_nDepth, bool In_bWithText)
    {
        Section node(name());
        const int values = pick(0, 4);
        for (int i = 0; i < values; ++i)
            node.add(Section::Value(name() + std::to_string(i).c_str(), text(0, 12)));
        const int children = In_nDepth > 0 ? pick(0, 4) : 0;
        bool lastWasText = false;
        for (int i = 0; i < children; ++i)
        {
            if (In_bWithText && !lastWasText && pick(0, 2) == 0)
            {
                node.add(Section(Section::Text, text(1, 10)));
                lastWasText = true;
                continue;
            }
            node.add(element(In_nDepth - 1, In_bWithText));
            lastWasText = false;
        }
        return node;
    }

private:
    int pick(int In_nLow, int In_nHigh)
    {
        return std::uniform_int_distribution<int>(In_nLow, In_nHigh)(m_random);
    }

    String name()
    {
        static const char* const starts[] = {"a", "Z", "_", "Job", "\xC3\xA9", "\xCE\xB1", "\xE6\x97\xA5"};
        static const char* const rest[] = {"b", "9", "-", ".", "_", "\xC2\xB7", "\xC3\xBC", "x"};
        std::string s = starts[pick(0, 6)];
        const int n = pick(0, 6);
        for (int i = 0; i < n; ++i)
            s += rest[pick(0, 7)];
        return String(s.c_str());
    }

    String text(int In_nMin, int In_nMax)
    {
        static const char* const pieces[] = {"a",
                                             " ",
                                             "<",
                                             ">",
                                             "&",
                                             "\"",
                                             "'",
                                             "\t",
                                             "\n",
                                             "&amp;",
                                             ";",
                                             "]]>",
                                             "\xC3\xA9",
                                             "\xE2\x82\xAC",
                                             "\xF0\x9F\x98\x80",
                                             "x y"};
        std::string s;
        const int n = pick(In_nMin, In_nMax);
        for (int i = 0; i < n; ++i)
            s += pieces[pick(0, 15)];
        return String(s.c_str());
    }

    std::mt19937 m_random;
};
} // namespace

TEST(SectionWriter, RandomTreesAreWellFormedAndReadBackEqual)
{
    TempDir dir;
    for (uint32_t seed = 1; seed <= 30; ++seed)
    {
        RandomTree random(seed);
        // Configuration style: pretty, elements only, with head; checked by xmllint.
        const Section tree = random.element(4, false);
        const std::string path = dir.file("tree" + std::to_string(seed) + ".xml");
        ASSERT_TRUE(tree.WriteFile(path.c_str(), true, true, false, Section::s_defaultWriteCharset, utf8()))
            << seed;
        EXPECT_TRUE(xmllintAccepts(path)) << "seed " << seed << "\n" << readAll(path);
        Section back;
        ASSERT_TRUE(back.ReadFile(path.c_str(), true, Section::s_defaultReadCharset, utf8())) << seed;
        EXPECT_EQ(dump(back), dump(tree)) << seed;

        // Compact with text nodes, read with everything kept; in ISO-8859-1 where it fits.
        const Section mixed = random.element(4, true);
        const String compact = mixed.WriteString(false, false, false, utf8(), utf8());
        Section mixedBack;
        ASSERT_TRUE(
            mixedBack.ReadFromString(compact, Section::KeepAll, Section::s_defaultReadCharset, utf8()))
            << seed;
        EXPECT_EQ(dump(mixedBack.getSection(1U)), dump(mixed)) << seed;
    }
}
