#pragma once

#include "SlowSinkReport.h"

#include <Zor/LogModule.h>
#include <Zor/ObjectData.h>

#include <gtest/gtest.h>

#include <string>

namespace Zor::Testing
{

// Leak oracle for tests of value and identity objects: each test runs inside a tracking
// use-count check and fails when it ends with counted uses or data objects still alive.
// Derive a fixture from it (class MyTest : public Zor::Testing::LeakCheckedTest {}).
class LeakCheckedTest : public ::testing::Test
{
protected:
    void SetUp() override { ObjectData::storeGlobalUseCount(true); }

    void TearDown() override
    {
        const int32_t counted = ObjectData::getGlobalUseCount();
        const uint32_t alive = ObjectData::restoreGlobalUseCount();
        EXPECT_EQ(counted, 0) << "counted uses still held at the end of the test";
        EXPECT_EQ(alive, 0u) << "data objects built by the test still alive at its end";
    }
};

// Collects what the library logs between its construction and text(), one line per entry,
// through a sink of its own (entries still pass the global threshold, as for every sink).
class LogCapture
{
public:
    LogCapture() : m_pSink(new Sink()) {}
    ~LogCapture() { delete m_pSink; }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Stops capturing and answers the captured text.
    const std::string& text()
    {
        if (m_pSink)
        {
            m_Text = m_pSink->text;
            delete m_pSink;
            m_pSink = nullptr;
        }
        return m_Text;
    }
    // Number of captured lines that contain In_Needle.
    int count(const std::string& In_Needle)
    {
        int hits = 0;
        const std::string& all = text();
        for (size_t at = all.find(In_Needle); at != std::string::npos; at = all.find(In_Needle, at + 1))
            ++hits;
        return hits;
    }

private:
    class Sink : public LogModule
    {
    public:
        Sink() { m_nThreshold = LOG_TRACE; }
        ~Sink() override { unregisterSink(); }
        void Output(LogEntryType, LogSeverity, const char*, int) override
        {
            if (ZorTest::isSlowSinkReport())
                return;
            text.append(s_pBuffer, static_cast<size_t>(s_Offset + s_StrLen));
            text.push_back('\n');
        }
        std::string text;
    };

    Sink* m_pSink;
    std::string m_Text;
};

} // namespace Zor::Testing
