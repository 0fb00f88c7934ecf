/*
 * Checks the exact text of a log line, from the time column through type, thread id, indentation
 * and name or header to the message. Each test sets the column switches, logs through _LOG or one
 * of the _VLOG forms, and compares the line that CaptureSink copied out of the shared buffer. Most
 * comparisons cut off the time first, as it changes from run to run; two tests check the time
 * itself against the system clock and against Python. The later tests feed in hostile or oversized
 * text and make sure that a line stays single, bounded and marked where it was cut.
 */
#include "LogCapture.h"
#include "SystemPython.h"

#include <Zor/LogModule.h>

#include "ThreadId.h"
#include "logging/LogLineText.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <thread>

using namespace Zor;
using ZorTest::CaptureSink;

namespace
{

// Gives each test a fresh capture sink on default settings. The sink is created after the reset,
// because the reset deletes every registered sink; the one in TearDown deletes this one, so the
// pointer must not be used after that.
class LogLineTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ZorTest::resetLogging();
        sink = new CaptureSink();
    }
    void TearDown() override { ZorTest::resetLogging(); }

    // The line without its time column.
    std::string lastWithoutTime() const
    {
        // The time column is 21 characters wide, as in "24-05-17 10:20:30,123", so what remains
        // starts with the blanks of the type columns. A shorter line is returned whole, since
        // substr would throw for a start beyond the end.
        const std::string& line = sink->entries.back().line;
        return line.size() >= 21 ? line.substr(21) : line;
    }

    CaptureSink* sink = nullptr;
};

// The name field under the default settings: GLOBAL padded to 25 characters, two brackets and a
// blank, 28 characters in all.
const char* const s_Global = "[GLOBAL                   ] ";

// Logs through the named form of _VLOG.
void logNamed(const char* In_pName, LogEntryType In_nType, LogSeverity In_nSeverity, const char* In_pFormat,
              ...)
{
    va_list args;
    va_start(args, In_pFormat);
    // This form takes the name with its length and the arguments as a va_list, which is why the
    // tests need a variadic wrapper around it.
    LogModule::_VLOG(In_nType, __FILE__, __LINE__, In_nSeverity, In_pName,
                     static_cast<unsigned>(strlen(In_pName)), In_pFormat, args);
    va_end(args);
}

// Logs through the form of _VLOG that takes a header in place of a name. The header may be null;
// the line then goes from the type columns straight to the message.
void logWithHeader(LogModule::LogHeader* In_pHeader, const char* In_pFormat, ...)
{
    va_list args;
    va_start(args, In_pFormat);
    LogModule::_VLOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_INFO, In_pHeader, In_pFormat, args);
    va_end(args);
}

// A header with fixed text. It keeps the pointer and not a copy, so the text must outlive the
// header, as the string literals in these tests do.
class TextHeader : public LogModule::LogHeader
{
public:
    TextHeader(const char* In_pText, LogHeader* In_pParent = nullptr)
        : LogHeader(In_pParent), m_pText(In_pText)
    {
    }
    int WriteToBuffer(char* In_pPosition, int In_nRoom) override
    {
        // Writes no more than the room it is given and returns the number of bytes written. No
        // terminating zero is added, so the caller has to rely on that count.
        const int length = std::min<int>(static_cast<int>(strlen(m_pText)), In_nRoom);
        memcpy(In_pPosition, m_pText, static_cast<size_t>(length));
        return length;
    }

private:
    const char* m_pText;
};

TEST_F(LogLineTest, EachTypeAndSeverityFillsTheColumns)
{
    struct Case
    {
        LogEntryType type;
        LogSeverity severity;
        const char* columns;
    };
    // The columns are five characters: the severity letter is the second and the type letter the
    // fourth. Just LOG_TRACE and LOG_DEBUG show a letter, T or D. The rows for information and A
    // stay at LOG_INFO or LOG_ALWAYS, because the default global threshold would drop them below
    // that.
    const Case cases[] = {
        {LOG_TYPE_INFO, LOG_INFO, "   I "},      {LOG_TYPE_INFO, LOG_ALWAYS, "   I "},
        {LOG_TYPE_X, LOG_TRACE, " T X "},        {LOG_TYPE_WARNING, LOG_TRACE, " T W "},
        {LOG_TYPE_ERROR, LOG_DEBUG, " D E "},    {LOG_TYPE_A, LOG_INFO, "   A "},
        {LOG_TYPE_ERROR, LOG_DISABLED, "   E "},
    };
    for (const Case& c : cases)
    {
        LogModule::_LOG(c.type, __FILE__, __LINE__, c.severity, "message %d", 7);
        ASSERT_FALSE(sink->entries.empty());
        EXPECT_EQ(lastWithoutTime(), std::string(c.columns) + s_Global + "message 7")
            << c.type << "/" << c.severity;
    }
}

TEST_F(LogLineTest, TimeColumnIsUtcNow)
{
    const time_t before = time(nullptr);
    LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_INFO, "x");
    const time_t after = time(nullptr);
    const std::string line = sink->entries.back().line;
    ASSERT_TRUE(std::regex_search(line, std::regex(R"(^\d\d-\d\d-\d\d \d\d:\d\d:\d\d,\d\d\d   I \[)")));
    char low[32], high[32];
    struct tm fields;
    strftime(low, sizeof low, "%y-%m-%d %H:%M:%S", gmtime_r(&before, &fields));
    strftime(high, sizeof high, "%y-%m-%d %H:%M:%S", gmtime_r(&after, &fields));
    const std::string stamp = line.substr(0, 17);
    // The second may roll over between the two clock readings, so the stamp may match either one.
    // Its 17 characters leave out the comma and the milliseconds, which strftime does not produce.
    EXPECT_TRUE(stamp == low || stamp == high) << stamp;
    EXPECT_EQ(LogModule::s_TimeSize, 21);
}

TEST_F(LogLineTest, TimeTextMatchesPython)
{
    const uint64_t epoch1601 = 11644473600000ull;
    // The milliseconds from the start of 1601 to the start of 1970, that is 134774 days of
    // 86400000 ms. formatTime counts from 1601 and Python from 1970, so this is added to each
    // value before the call.
    const int64_t unixMs[] = {0, 951782400123, 1715941230123, 4102444799999, 1234567890005};
    std::string script = "import datetime\n";
    // One print per value, in the order in which the loop below reads them back. The Python code
    // uses single quotes throughout, because the shell gets the whole script inside double quotes.
    // The values include a leap day, 951782400123 for 00-02-29 00:00:00,123, and the last
    // millisecond of 2099, 4102444799999 for 99-12-31 23:59:59,999.
    for (int64_t ms : unixMs)
        script += "d=datetime.datetime(1970,1,1)+datetime.timedelta(milliseconds=" + std::to_string(ms) +
                  ")\nprint(d.strftime('%y-%m-%d %H:%M:%S,')+'%03d'%(d.microsecond//1000))\n";
    FILE* python = popen((ZorTest::systemPython() + " -c \"" + script + "\"").c_str(), "r");
    ASSERT_NE(python, nullptr);
    for (int64_t ms : unixMs)
    {
        char expected[64] = {};
        ASSERT_NE(fgets(expected, sizeof expected, python), nullptr);
        expected[strcspn(expected, "\n")] = '\0';
        // Zero-filled and one longer than the column, so the text is terminated for the comparison
        // even if formatTime writes just the column.
        char text[LogLineText::s_nTimeWidth + 1] = {};
        DateTimeStruct scratch;
        LogLineText::formatTime(text, epoch1601 + static_cast<uint64_t>(ms), scratch);
        EXPECT_STREQ(text, expected) << ms;
    }
    pclose(python);
}

TEST_F(LogLineTest, ThreadIdAndIndentationColumns)
{
    LogModule::EnableThreadID(true, false);
    LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_INFO, "with id");
    char id[16];
    snprintf(id, sizeof id, " %8u ", static_cast<unsigned>(gettid()));
    EXPECT_EQ(lastWithoutTime(), std::string("   I ") + id + s_Global + "with id");

    LogModule::EnableThreadID(false, false);
    // A correction of -3 with 2 characters per level gives 3 * 2 = 6 dashes, placed between the
    // type columns and the name.
    LogModule::EnableIndented(true, -3, 2, '-');
    LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_INFO, "indented");
    EXPECT_EQ(lastWithoutTime(), std::string("   I ------") + s_Global + "indented");

    // A positive correction indents nothing.
    LogModule::EnableIndented(true, 4, 2, '-');
    LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_INFO, "flat");
    EXPECT_EQ(lastWithoutTime(), std::string("   I ") + s_Global + "flat");

    // The thread id is that of the logging thread.
    LogModule::EnableIndented(false, 0, 2, '-');
    LogModule::EnableThreadID(true, true);
    uint32_t other = 0;
    // The join comes before any check, so the line is already in the sink and other is safe to
    // read from this thread.
    std::thread(
        [&]
        {
            other = ThreadId::current();
            LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_INFO, "other");
        })
        .join();
    snprintf(id, sizeof id, " %8u ", other);
    EXPECT_NE(other, ThreadId::current());
    EXPECT_EQ(lastWithoutTime(), std::string("   I ") + id + s_Global + "other");
}

TEST_F(LogLineTest, NameField)
{
    struct Case
    {
        const char* name;
        int minSize;
        bool dotted;
        bool separated;
        const char* field;
    };
    // The size is a minimum and not a limit: the name of 28 characters stays whole. Dots replace
    // the blanks inside a name as well as the padding, so "my logger" becomes "my.logger" and 16
    // more dots. Without the brackets the blank behind the field remains, and an empty name with
    // size 3 still gives "... ".
    const Case cases[] = {
        {"GLOBAL", 25, false, true, "[GLOBAL                   ] "},
        {"my logger", 25, true, true, "[my.logger................] "},
        {"GLOBAL", 25, false, false, "GLOBAL                    "},
        {"a.logger.name.longer.than.25", 25, false, true, "[a.logger.name.longer.than.25] "},
        {"short", 0, false, true, "[short] "},
        {"", 3, true, false, "... "},
    };
    for (const Case& c : cases)
    {
        LogModule::SetNameMinSize(c.minSize);
        LogModule::SetNameDotted(c.dotted);
        LogModule::SetNameSeparated(c.separated);
        logNamed(c.name, LOG_TYPE_WARNING, LOG_INFO, "m");
        EXPECT_EQ(lastWithoutTime(), std::string("   W ") + c.field + "m") << c.name;
    }
    // Sizes above 256 are cut to 256, which the getter then returns.
    LogModule::SetNameMinSize(1000);
    EXPECT_EQ(LogModule::GetNameMinSize(), 256);
}

TEST_F(LogLineTest, ColumnsSwitchedOff)
{
    LogModule::EnableTime(false);
    LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_INFO, "no time");
    // Compared whole, because with the time switched off lastWithoutTime would cut 21 characters
    // out of the other columns.
    EXPECT_EQ(sink->entries.back().line, std::string("   I ") + s_Global + "no time");

    LogModule::EnableType(false);
    LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_INFO, "bare");
    EXPECT_EQ(sink->entries.back().line, std::string(s_Global) + "bare");

    // Time back on without type columns: the name follows the time directly.
    LogModule::EnableTime(true);
    LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_INFO, "time only");
    EXPECT_EQ(lastWithoutTime(), std::string(s_Global) + "time only");
}

TEST_F(LogLineTest, HeaderChainsAndThreadHeaders)
{
    TextHeader parent("parent");
    TextHeader child("child", &parent);
    // The parent is written before the child, each followed by a blank, and the chain takes the
    // place of the name field.
    logWithHeader(&child, "chained");
    EXPECT_EQ(lastWithoutTime(), "   I parent child chained");

    logWithHeader(nullptr, "no header");
    EXPECT_EQ(lastWithoutTime(), "   I no header");

    TextHeader threadHeader("thread-ctx");
    // A thread header belongs to one thread id and comes in addition to the name field, right
    // before the message. The line logged from the second thread below therefore lacks it.
    LogModule::SetThreadHeader(&threadHeader, ThreadId::current());
    LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_INFO, "global");
    EXPECT_EQ(lastWithoutTime(), std::string("   I ") + s_Global + "thread-ctx global");
    std::thread([] { LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_INFO, "elsewhere"); }).join();
    EXPECT_EQ(lastWithoutTime(), std::string("   I ") + s_Global + "elsewhere");
    // The header lives on this stack and resetLogging leaves thread headers alone, so it has to be
    // taken out here before it goes out of scope.
    LogModule::SetThreadHeader(nullptr, ThreadId::current());
    LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_INFO, "removed");
    EXPECT_EQ(lastWithoutTime(), std::string("   I ") + s_Global + "removed");

    // A chain that loops is cut instead of hanging.
    TextHeader loopA("a");
    TextHeader loopB("b", &loopA);
    // The loop can be closed only now, since loopB did not exist when loopA was built. The check
    // asks just that the message still arrives, not how often the headers repeat.
    loopA.m_pParent = &loopB;
    logWithHeader(&loopA, "loop");
    EXPECT_NE(lastWithoutTime().find("loop"), std::string::npos);
}

TEST_F(LogLineTest, MessageTextIsNeverAFormat)
{
    // Outside text goes through "%s": percent signs stay as they are.
    const char* outside = "server said %s %n %d";
    LogModule::_LOG(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_INFO, "%s", outside);
    EXPECT_EQ(lastWithoutTime(), std::string("   E ") + s_Global + outside);
}

TEST_F(LogLineTest, ControlCharactersCannotForgeLines)
{
    struct Case
    {
        const char* text;
        const char* shown;
    };
    // Line feed and carriage return become two-character escapes, other control characters \x and
    // two capital hex digits, and the tab stays. In the literal with \x1b the blank after it is
    // needed: a hex escape runs on over hex digits, so it would take in the "de" of "del".
    const Case cases[] = {
        {"a\nb", "a\\nb"},
        {"file\r\n24-05-17 10:20:30,123   E [GLOBAL] forged",
         "file\\r\\n24-05-17 10:20:30,123   E [GLOBAL] forged"},
        {"tab\tstays", "tab\tstays"},
        {"bell\a esc\x1b del\x7f", "bell\\x07 esc\\x1B del\\x7F"},
        {"\n", "\\n"},
    };
    for (const Case& c : cases)
    {
        LogModule::_LOG(LOG_TYPE_WARNING, __FILE__, __LINE__, LOG_INFO, "%s", c.text);
        EXPECT_EQ(lastWithoutTime(), std::string("   W ") + s_Global + c.shown);
    }
}

TEST_F(LogLineTest, LongMessagesAreCutWithAMark)
{
    // A line ends at least two bytes before the end of the buffer, whose last byte is the 0xFF
    // sentinel checked below. The 54 used in this test is the length of the default prefix: 21 for
    // the time, 5 for the type columns and 28 for the name field.
    const int lineLimit = LogModule::s_nBufferSize - 2;
    struct Case
    {
        const char* what;
        std::string text;
    };
    // The second text is a single byte over the room that is left. In the third each line feed
    // turns into two characters, so 600000 bytes grow to 1200000 during escaping, and the limit
    // has to hold for the escaped text too.
    const Case cases[] = {
        {"two megabytes", std::string(2 * 1024 * 1024, 'x')},
        {"one byte too long", std::string(lineLimit - 54 + 1, 'y')},
        {"line feeds that grow past the end", std::string(600000, '\n')},
    };
    for (const Case& c : cases)
    {
        LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_INFO, "%s", c.text.c_str());
        const std::string& line = sink->entries.back().line;
        EXPECT_EQ(static_cast<int>(line.size()), lineLimit) << c.what;
        // The mark counts towards the limit: it takes the last 10 characters of the line and is
        // not added behind them.
        EXPECT_EQ(line.substr(line.size() - 10), "<overflow>") << c.what;
        EXPECT_EQ(line.find('\n'), std::string::npos) << c.what;
    }
    // A text that fills the room exactly fits whole.
    const std::string fits(lineLimit - 54, 'z');
    LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_INFO, "%s", fits.c_str());
    EXPECT_EQ(lastWithoutTime(), std::string("   I ") + s_Global + fits);
    // The sentinel behind the buffer is untouched.
    EXPECT_EQ(static_cast<unsigned char>(LogModule::s_pBuffer[LogModule::s_nBufferSize - 1]), 0xFF);
}

TEST_F(LogLineTest, FormatErrorIsReported)
{
    // A wide character that the C locale cannot write makes printf fail.
    LogModule::_LOG(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_INFO, "%lc", static_cast<wint_t>(0x20AC));
    // The prefix is kept and the mark stands in for the whole message, so a failed conversion
    // still leaves a line with its type and name.
    EXPECT_EQ(lastWithoutTime(), std::string("   E ") + s_Global + "<format error>");
}

TEST_F(LogLineTest, PrefixStaysBounded)
{
    std::string longName(100000, 'n');
    logNamed(longName.c_str(), LOG_TYPE_INFO, LOG_INFO, "after a long name");
    // A reference into the entries of the sink, so it must not be used after the next log call,
    // which may move them.
    const std::string& line = sink->entries.back().line;
    // The 100000 characters of the name are cut to fit the prefix limit, and the message of 17
    // characters still follows whole.
    EXPECT_LE(line.size(), static_cast<size_t>(LogModule::s_nMaxPrefix) + 20);
    EXPECT_EQ(line.substr(line.size() - 17), "after a long name");

    // Asks for 1000000 * 1000 characters of indentation, a product that still fits an int. The
    // prefix limit has to hold here as well, with the 4 characters of the message covered by the
    // 10 added below.
    LogModule::EnableIndented(true, -1000000, 1000, '-');
    LogModule::_LOG(LOG_TYPE_INFO, __FILE__, __LINE__, LOG_INFO, "deep");
    EXPECT_LE(sink->entries.back().line.size(), static_cast<size_t>(LogModule::s_nMaxPrefix) + 10);
}

} // namespace
