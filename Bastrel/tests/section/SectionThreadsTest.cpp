#include <Zor/Section.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using Zor::Section;
using Zor::String;

// One parsed tree read by several threads at once through copies of its handle: reading never
// changes shared data, and a change through one copy stays private to it.
TEST(SectionThreads, ConstReadsOfASharedTree)
{
    Section tree;
    ASSERT_TRUE(
        tree.ReadFromString("<Config><Jobs><Job id=\"1\" name=\"a\"/><Job id=\"2\" name=\"b\"/></Jobs>"
                            "<Connection server=\"s\"/></Config>",
                            Section::ElementsOnly, String::s_defaultCharset, String::s_defaultCharset));
    const String expected =
        tree.WriteString(false, true, true, String::s_defaultCharset, String::s_defaultCharset);
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < 500; ++i)
                {
                    const Section copy = tree;
                    const Section& jobs = copy["Jobs"];
                    // Typed questions on shared values make their typed view once, for all threads.
                    if (static_cast<int>(jobs.getSection(1U)("id")) != 2 || !jobs["Job"]("id").isInt64())
                        ++mismatches;
                    if (jobs.getSection(1U)("name").getString() != String("b") ||
                        copy["Connection"]("server").getString() != String("s") || !jobs.hasSection("Job"))
                        ++mismatches;
                    if (copy.WriteString(false, true, true, String::s_defaultCharset,
                                         String::s_defaultCharset) != expected)
                        ++mismatches;
                    Section changed = tree;
                    changed["Jobs"]["Job"]("name").setString(String(static_cast<int32_t>(t)));
                }
            });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(tree.WriteString(false, true, true, String::s_defaultCharset, String::s_defaultCharset),
              expected);
}
