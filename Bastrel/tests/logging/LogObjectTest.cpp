/*
 * Logs through LogObject loggers and checks what a capturing sink received, which covers the
 * registry of names, the thresholds, the on/off switch, the line layout and the logging of a
 * section tree. The fixture resets the logging front end around each test and gives it a new sink,
 * with time stamps off so that whole lines can be compared. Loggers from the registry outlive the
 * code that asked for them, so teardown also cleans up the registry; otherwise a threshold or
 * header set in one test could reach the next one using that name.
 */
#include "LogCapture.h"

#include <Zor/LogModule.h>
#include <Zor/LogObject.h>
#include <Zor/Object.h>
#include <Zor/Section.h>

#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace Zor;
using ZorTest::CaptureSink;

namespace
{

class LogObjectTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ZorTest::resetLogging();
        LogModule::EnableTime(false);
        // Creating the sink is enough for it to receive entries; no test registers it by hand.
        sink = new CaptureSink();
    }
    void TearDown() override
    {
        ZorTest::resetLogging();
        LogObject::cleanUp();
    }
    // With no entry captured this answers an empty string instead of calling back() on an empty
    // vector, so a missing line shows up as a failed comparison.
    std::string last() const { return sink->entries.empty() ? "" : sink->entries.back().line; }

    CaptureSink* sink = nullptr;
};

class Header : public LogModule::LogHeader
{
public:
    int WriteToBuffer(char* In_pPosition, int In_nRoom) override
    {
        // Writes at most In_nRoom bytes and no terminator, and the return value tells how many. A
        // room of 3 gives "<ct" and 3; a room of 5 or more gives the whole tag and 5.
        const int length = std::min(In_nRoom, 5);
        memcpy(In_pPosition, "<ctx>", static_cast<size_t>(length));
        return length;
    }
};

TEST_F(LogObjectTest, RegistryHandsOutOneLoggerPerName)
{
    LogObject* first = LogObject::getLogObject("Registry.Test");
    EXPECT_EQ(LogObject::getLogObject("Registry.Test"), first);
    EXPECT_NE(LogObject::getLogObject("Registry.Other"), first);
    EXPECT_EQ(first->getName(), String("Registry.Test"));
    EXPECT_FALSE(first->isPrivate());

    // Both settings differ from those of a new logger, so the checks on the second logger can tell
    // a fresh object from the old one.
    first->SetLogSeverity(LOG_ALWAYS);
    first->SetLogging(false);
    // This reference keeps the first logger alive past its release. Without it the address could
    // be used again for the second logger, and reading the old settings afterwards would be
    // invalid.
    IRefObject<LogObject> held(first);
    LogObject::releaseLogObject("Registry.Test");
    LogObject* second = LogObject::getLogObject("Registry.Test");
    EXPECT_NE(second, first);
    EXPECT_EQ(second->GetLogSeverity(), LOG_TRACE);
    EXPECT_TRUE(second->WouldLog(LOG_TYPE_INFO, LOG_INFO));
    // The released logger lives on for its holder, settings intact.
    EXPECT_EQ(held->GetLogSeverity(), LOG_ALWAYS);

    String debug = Object(held).toDebugString();
    EXPECT_NE(std::string(debug.c_str()).find("LogObject 'Registry.Test'"), std::string::npos)
        << debug.c_str();
    EXPECT_STREQ(LogObject::s_TypeClass.getClassName(), "LogObject");
    EXPECT_TRUE(LogObject::s_TypeClass.isInstanceOf(Object::s_TypeClass));
}

TEST_F(LogObjectTest, ThreadsAskingForOneNameShareOneLogger)
{
    // Each thread writes only its own slot, so the vector needs no lock and the registry is what
    // the threads compete for.
    std::vector<LogObject*> seen(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back(
            [&seen, t]
            {
                // Eight threads run through the same seven names, so creating a logger and looking
                // it up overlap. The slot is overwritten each time; only the logger for the last
                // name is compared.
                for (int i = 0; i < 200; ++i)
                    seen[t] = LogObject::getLogObject(String::getFormatted("Shared.%d", i % 7));
                seen[t] = LogObject::getLogObject("Shared.Final");
            });
    for (auto& thread : threads)
        thread.join();
    // Eight pointers shrink to a set of one only if each thread was given the same object.
    EXPECT_EQ(std::set<LogObject*>(seen.begin(), seen.end()).size(), 1u);
}

TEST_F(LogObjectTest, LoggerAndGlobalThresholdsBothApply)
{
    struct Case
    {
        LogSeverity global;
        LogSeverity own;
        LogEntryType type;
        LogSeverity severity;
        bool written;
    };
    // Info entries must pass both thresholds: in the first row the global one lets LOG_INFO
    // through, but the logger's own LOG_ALWAYS stops it. Type A is filtered in the same way.
    // Warnings, errors and type X are expected even where a threshold is LOG_DISABLED, which stops
    // an info entry of LOG_ALWAYS too.
    const Case cases[] = {
        {LOG_INFO, LOG_ALWAYS, LOG_TYPE_INFO, LOG_INFO, false},
        {LOG_INFO, LOG_ALWAYS, LOG_TYPE_WARNING, LOG_TRACE, true},
        {LOG_INFO, LOG_ALWAYS, LOG_TYPE_INFO, LOG_ALWAYS, true},
        {LOG_INFO, LOG_TRACE, LOG_TYPE_INFO, LOG_DEBUG, false},
        {LOG_TRACE, LOG_TRACE, LOG_TYPE_INFO, LOG_TRACE, true},
        {LOG_TRACE, LOG_DEBUG, LOG_TYPE_A, LOG_TRACE, false},
        {LOG_TRACE, LOG_DISABLED, LOG_TYPE_INFO, LOG_ALWAYS, false},
        {LOG_TRACE, LOG_DISABLED, LOG_TYPE_ERROR, LOG_TRACE, true},
        {LOG_DISABLED, LOG_TRACE, LOG_TYPE_INFO, LOG_ALWAYS, false},
        {LOG_TRACE, LOG_DISABLED, LOG_TYPE_X, LOG_TRACE, true},
    };
    LogObject* logger = LogObject::getLogObject("Levels");
    for (const Case& c : cases)
    {
        LogModule::SetGlobalInfoSeverity(c.global);
        logger->SetLogSeverity(c.own);
        // Clearing before each row makes the count 0 or 1 for that row alone.
        sink->entries.clear();
        logger->Log(c.type, __FILE__, __LINE__, c.severity, "entry");
        EXPECT_EQ(sink->entries.size(), c.written ? 1u : 0u)
            << c.global << " " << c.own << " " << c.type << " " << c.severity;
        // WouldLog has to give the same answer as Log did, since callers may rely on it to skip an
        // entry.
        EXPECT_EQ(logger->WouldLog(c.type, c.severity), c.written);
    }
}

TEST_F(LogObjectTest, SwitchedOffLoggerWritesNothing)
{
    LogObject* logger = LogObject::getLogObject("Switched");
    logger->SetLogging(false);
    // The switch is stronger than the thresholds: it holds back an error as well, which
    // LOG_DISABLED lets through.
    logger->Log(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_ALWAYS, "error");
    EXPECT_TRUE(sink->entries.empty());
    EXPECT_FALSE(logger->WouldLog(LOG_TYPE_ERROR, LOG_ALWAYS));
    // The fixture's pointer is dangling from here on, so neither sink nor last() may be used in
    // the rest of this test.
    delete sink;
    // Also while every sink is off, where the front end answers yes.
    EXPECT_TRUE(LogModule::WouldLog(LOG_TYPE_INFO, LOG_TRACE));
    EXPECT_FALSE(logger->WouldLog(LOG_TYPE_INFO, LOG_TRACE));
    logger->SetLogging(true);
    EXPECT_TRUE(logger->WouldLog(LOG_TYPE_INFO, LOG_TRACE));
}

TEST_F(LogObjectTest, LinesShowTheNameGivenAndTheHeader)
{
    LogObject* logger = LogObject::getLogObject("Named.Logger");
    logger->Log(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_INFO, "own %s", "name");
    // The name is padded to 25 columns, here 12 characters and 13 blanks.
    EXPECT_EQ(last(), "   I [Named.Logger             ] own name");
    logger->Log(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_INFO, "%d items", 3);
    EXPECT_EQ(last(), "   I [Named.Logger             ] 3 items");
    // The overload that takes a name first prints that name in place of the logger's own.
    logger->Log(String("Caller"), LOG_TYPE_WARNING, __FILE__, __LINE__, LOG_INFO, "%s", "given name");
    EXPECT_EQ(last(), "   W [Caller                   ] given name");

    Header header;
    // The setter answers the header that was set before: nullptr on this first call, &header on
    // the second one below.
    EXPECT_EQ(logger->setLoggerHeader(&header), nullptr);
    logger->Log(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_INFO, "with header");
    EXPECT_EQ(last(), "   E [Named.Logger             ] <ctx> with header");
    EXPECT_EQ(logger->setLoggerHeader(&header), &header);

    // A private logger carries its own name but lines show the name the caller passes.
    int owner = 0;
    IRefObject<LogObject> own(new LogObject(&owner));
    EXPECT_TRUE(own->isPrivate());
    EXPECT_EQ(own->getName(), String("__private__"));
    own->Log(String("Owner"), LOG_TYPE_INFO, __FILE__, __LINE__, LOG_INFO, "private");
    EXPECT_EQ(last(), "   I [Owner                    ] private");
    EXPECT_EQ(LogObject::getLogObject("__private__")->GetLogSeverity(), LOG_TRACE);
}

TEST_F(LogObjectTest, SectionsAreLoggedLineByLine)
{
    Section root("job");
    // The results of these index expressions are not used; they stand here for the child sections
    // they add to the tree.
    root["settings"]["name"];
    root["schedule"];
    root["settings"].add(Section::Value("id", "7"));
    // The expected text comes from the section's own writer, so this test does not fix the tree
    // format, only that each line of it becomes one entry.
    const String text =
        root.WriteString(true, true, true, Section::s_defaultWriteCharset, String::s_defaultCharset);
    std::vector<std::string> expected;
    std::string all = text.c_str();
    size_t start = 0;
    for (size_t feed; (feed = all.find('\n', start)) != std::string::npos; start = feed + 1)
        expected.push_back(all.substr(start, feed - start));
    // Keeps a last line without a line feed, while a closing line feed adds no empty entry: "a\nb"
    // and "a\nb\n" both give two lines.
    if (start < all.size())
        expected.push_back(all.substr(start));
    ASSERT_GE(expected.size(), 3u) << all;

    // Without a minimum size the name is not padded, so the prefix is just "[Tree] ".
    LogModule::SetNameMinSize(0);
    LogObject* logger = LogObject::getLogObject("Tree");
    logger->Log(LOG_TYPE_WARNING, __FILE__, __LINE__, LOG_INFO, root, true);
    // Has to be an ASSERT, because the loop below indexes the entries by the number of expected
    // lines.
    ASSERT_EQ(sink->entries.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(sink->entries[i].line, "   W [Tree] " + expected[i]);

    // Thresholds apply before the tree is written.
    sink->entries.clear();
    // The warning above passes whatever the threshold; the info entry that follows does not get
    // past LOG_ALWAYS.
    logger->SetLogSeverity(LOG_ALWAYS);
    logger->Log(String("Other"), LOG_TYPE_INFO, __FILE__, __LINE__, LOG_INFO, root, true);
    EXPECT_TRUE(sink->entries.empty());
}

} // namespace
