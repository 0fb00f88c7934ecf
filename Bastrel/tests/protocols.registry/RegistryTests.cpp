// The message registry: exact lookup by type and version under a base, double registration,
// and entries that come and go with their RegistryData.
#include <Zor/MessageRegistry.h>
#include <Zor/RegistryData.h>
#include <Zor/SingleObjectMsg.h>
#include <Zor/String.h>

#include "UseCountOracle.h"

#include <gtest/gtest.h>

#include <memory>

namespace Zor
{
namespace
{

class RegistryTest : public Testing::LeakCheckedTest
{
};

// The creator function given to each entry. It builds a fixed type and version, so entries using
// it must be registered for the same pair, 0x1005 and 1.
Message* makeKind(SyncObject* In_pCreator)
{
    return new SingleObjectMsg(0x1005, 1, In_pCreator);
}

TEST_F(RegistryTest, FindsExactlyTheRegisteredTypeAndVersion)
{
    AutoPointer<MessageRegistry> registry(new MessageRegistry(0x1000));
    // The entry registers itself on construction and leaves on destruction. Declared after the
    // registry, it is destroyed before it.
    RegistryData entry(0x1005, 1, makeKind, registry.ptr());

    Message* message = registry->GetMessageFor(nullptr, 0x1005, 1);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->GetType(), 0x1005u);
    EXPECT_EQ(message->getUseCount(), 1) << "one use is taken for the caller";
    // The lookup returns a plain pointer with one use on it, which the caller has to give back.
    message->release();

    EXPECT_TRUE(registry->AcceptMessage(0x1005, 1));
    // The versions just below and just above the registered one show that no nearest version is
    // chosen.
    for (uint32_t version : {0u, 2u})
    {
        EXPECT_EQ(registry->GetMessageFor(nullptr, 0x1005, version), nullptr) << version;
        EXPECT_FALSE(registry->AcceptMessage(0x1005, version));
    }
    EXPECT_EQ(registry->GetMessageFor(nullptr, 0x1006, 1), nullptr);
}

TEST_F(RegistryTest, SecondRegistrationLogsAndThrows)
{
    AutoPointer<MessageRegistry> registry(new MessageRegistry(0x1000));
    RegistryData entry(0x1005, 1, makeKind, registry.ptr());
    Testing::LogCapture log;
    try
    {
        // The constructor throws, so this object never exists and its destructor does not run. The
        // first entry therefore keeps its place.
        RegistryData again(0x1005, 1, makeKind, registry.ptr());
        FAIL() << "a second registration must throw";
    }
    catch (const String& error)
    {
        // The text shows the type in decimal: 0x1005 is 4101.
        EXPECT_STREQ(error.c_str(), "message 4101 with version 1 already registered");
    }
    EXPECT_EQ(log.count("message 4101 with version 1 already registered"), 1);
    EXPECT_TRUE(registry->AcceptMessage(0x1005, 1)) << "the first entry stays";
}

TEST_F(RegistryTest, DestroyedEntryIsGone)
{
    AutoPointer<MessageRegistry> registry(new MessageRegistry(0x1000));
    // Held by a pointer so that the entry can end while the registry lives on.
    auto entry = std::make_unique<RegistryData>(0x1005, 1, makeKind, registry.ptr());
    EXPECT_TRUE(registry->AcceptMessage(0x1005, 1));
    entry.reset();
    EXPECT_EQ(registry->GetMessageFor(nullptr, 0x1005, 1), nullptr);
}

TEST_F(RegistryTest, CopiesAndEntriesOutliveEachOtherSafely)
{
    AutoPointer<MessageRegistry> registry(new MessageRegistry(0x1000));
    auto entry = std::make_unique<RegistryData>(0x1005, 1, makeKind, registry.ptr());
    // The copy takes over the registered entries, so one entry can now be listed in two registries
    // and has to leave both when it is destroyed.
    AutoPointer<MessageRegistry> copy(new MessageRegistry(*registry));
    EXPECT_TRUE(copy->AcceptMessage(0x1005, 1));

    // The entry leaves both; the original registry goes first, then the entry.
    entry.reset();
    EXPECT_FALSE(copy->AcceptMessage(0x1005, 1)) << "a copy must not keep a destroyed entry";
    entry = std::make_unique<RegistryData>(0x1005, 1, makeKind, registry.ptr());
    // The registry is dropped while an entry is still registered in it. The entry's destructor,
    // run next, must not reach for the registry that is gone.
    registry.clear();
    entry.reset();
}

} // namespace
} // namespace Zor
