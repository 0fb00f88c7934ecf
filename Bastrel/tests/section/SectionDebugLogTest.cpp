/*
 * Checks under which name a Section is logged and when its tree is written at all. Small sample
 * trees are logged through an owner, without one, or by the owner's own Log, and a capture
 * collects the output for counting. A writer hook counts the values written, which shows whether a
 * message below the owner's threshold costs any work.
 */
#include <Zor/AutoPointer.h>
#include <Zor/LogObject.h>
#include <Zor/RelationParam.h>
#include <Zor/Section.h>
#include <Zor/SyncObject.h>

#include "UseCountOracle.h"

#include <gtest/gtest.h>

using Zor::AutoPointer;
using Zor::RelationParam;
using Zor::Section;
using Zor::String;
using Zor::SyncObject;
using Zor::Testing::LogCapture;

namespace
{
// Counts the values written, to see whether the tree was written at all.
class CountingHook : public Section::WriterHook
{
public:
    // The result is a reference, so the text is kept in a member that outlives the call. It is
    // overwritten by the next one.
    const String& getValueText(const Section::Value& In_value) override
    {
        ++calls;
        m_sText = In_value.getKey();
        return m_sText;
    }
    int calls = 0;

private:
    String m_sText;
};

// Asking for "settings" creates that child, which gets one value. A written tree thus has one
// "<settings" and at least one value for the hook to count.
Section sample()
{
    Section root("job");
    root["settings"].add(Section::Value("id", "7"));
    return root;
}
} // namespace

TEST(SectionDebugLog, AnOwnerLogsUnderItsOwnName)
{
    AutoPointer<SyncObject> owner(new SyncObject(RelationParam(), "SectionOwner"));
    {
        LogCapture log;
        sample().DebugLog(owner.ptr(), true, Zor::LOG_INFO, nullptr);
        EXPECT_EQ(log.count("[SectionOwner"), 1) << log.text();
        EXPECT_EQ(log.count("<settings"), 1) << log.text();
    }
    {
        LogCapture log;
        sample().DebugLog(nullptr, true, Zor::LOG_INFO, nullptr);
        // Without an owner the tree is still logged, only not under this name.
        EXPECT_EQ(log.count("[SectionOwner"), 0) << log.text();
        EXPECT_EQ(log.count("<settings"), 1) << log.text();
    }
    // Gives back the use left from creation; the AutoPointer still holds its own until the test
    // ends.
    owner->release();
}

TEST(SectionDebugLog, TheOwnersThresholdDecidesBeforeTheTreeIsWritten)
{
    AutoPointer<SyncObject> owner(new SyncObject(RelationParam(), "QuietOwner"));
    // With this threshold an info message is not logged.
    owner->SetLogSeverity(Zor::LOG_ALWAYS);
    CountingHook hook;
    {
        LogCapture log;
        sample().DebugLog(owner.ptr(), true, Zor::LOG_INFO, &hook);
        EXPECT_EQ(log.text(), "");
        // No value was asked for, so the threshold was checked before the tree was turned into
        // text. An empty log alone would not prove that.
        EXPECT_EQ(hook.calls, 0);
    }
    // The same call now passes, which shows that the threshold, not the hook or the tree, kept the
    // first one silent.
    owner->SetLogSeverity(Zor::LOG_TRACE);
    {
        LogCapture log;
        sample().DebugLog(owner.ptr(), true, Zor::LOG_INFO, &hook);
        EXPECT_EQ(log.count("[QuietOwner"), 1) << log.text();
    }
    EXPECT_GT(hook.calls, 0);
    owner->release();
}

TEST(SectionDebugLog, ASyncObjectLogsASectionUnderItsName)
{
    AutoPointer<SyncObject> owner(new SyncObject(RelationParam(), "SectionWriter"));
    {
        LogCapture log;
        owner->Log(Zor::LOG_TYPE_INFO, __FILE__, __LINE__, Zor::LOG_ALWAYS, sample());
        // Equal counts mean that the name appears once for each tag written, opening or closing,
        // and not just once at the top of the tree.
        EXPECT_EQ(log.count("[SectionWriter"), log.count("<")) << log.text();
        EXPECT_EQ(log.count("<settings"), 1) << log.text();
        EXPECT_EQ(log.count("<?xml"), 0) << log.text();
    }
    owner->release();
}
