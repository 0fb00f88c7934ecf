// What other threads reach by name on the application object: its slots, invoked queued.

#include "app/Ferrow.h"

#include <gtest/gtest.h>

// Looks up slots and a signal by their text signatures, because a call by name is resolved at run
// time and the compiler would not notice a renamed slot.
TEST(FerrowMetaObject, SlotsAreFoundUnderTheNamesQueuedCallersUse)
{
    // Comes first so that the type lookup by name below can find the enum.
    Zor::Vyr::registerModelEnumTypes();
    const QMetaObject& meta = Zor::Vyr::Ferrow::staticMetaObject;
    const char* const names[] = {"onSetNewTokens()", "onSystemFileChanged(QString)",
                                 "setConfigurationResetMode(ModelResetMode::ResetModes,QString)",
                                 "onDeleteHistoryLogging()"};
    int previous = -1;
    for (const char* slot : names)
    {
        const int index = meta.indexOfSlot(slot);
        // An unknown slot has index -1, which is never greater than previous.
        EXPECT_GT(index, previous) << slot << ": declared, in this order";
        previous = index;
    }
    const int resetMode = meta.indexOfSlot("setConfigurationResetMode(ModelResetMode::ResetModes,QString)");
    ASSERT_GE(resetMode, 0);
    EXPECT_TRUE(QMetaType::fromName("ModelResetMode::ResetModes").isValid())
        << "a queued call can carry the mode";
    EXPECT_GE(meta.indexOfSignal("deleteHistoryLogging()"), 0);
}
