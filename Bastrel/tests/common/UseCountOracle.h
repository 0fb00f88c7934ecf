#pragma once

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

// Collects what the library logs (the log front end writes to stderr) between start and text().
class LogCapture
{
public:
    LogCapture() { ::testing::internal::CaptureStderr(); }
    ~LogCapture()
    {
        if (!m_bDone)
            ::testing::internal::GetCapturedStderr();
    }
    // Stops capturing and answers the captured text.
    const std::string& text()
    {
        if (!m_bDone)
        {
            m_Text = ::testing::internal::GetCapturedStderr();
            m_bDone = true;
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
    bool m_bDone = false;
    std::string m_Text;
};

} // namespace Zor::Testing
