/*
 * Checks how handles and their reference-counted data work together: sharing, copying before a
 * write, comparison, the type registry, refused assignments and the end of an object's life. Value
 * handles such as String and Number get private data before they change it, while identity objects
 * such as Probe stay shared. Use counts and data addresses show whether two handles share. Default
 * data carries a special static count and takes no part in counting.
 */
#include <Zor/AutoPointer.h>
#include <Zor/AutoStaticObject.h>
#include <Zor/IRefObject.h>
#include <Zor/InternalData.h>
#include <Zor/String.h>

#include "TestTypes.h"
#include "UseCountOracle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace Zor::Testing
{
namespace
{

class ObjectModel : public LeakCheckedTest
{
};

TEST_F(ObjectModel, CopiesShareAndAWriteMakesTheCopyUnique)
{
    String original("abc");
    String copy(original);
    EXPECT_EQ(original.getUseCount(), 2);
    // Compares the two addresses, not the text, so equal but separate buffers would fail.
    EXPECT_EQ(original.c_str(), copy.c_str()) << "a copy shares the bytes";

    copy += "d";
    EXPECT_EQ(original.getUseCount(), 1);
    EXPECT_EQ(copy.getUseCount(), 1);
    EXPECT_STREQ(original.c_str(), "abc");
    EXPECT_STREQ(copy.c_str(), "abcd");

    Number n1(5);
    Number n2 = n1;
    // set calls makeUnique before it writes; without that, n1 would turn into 6 as well.
    n2.set(6);
    EXPECT_EQ(n1.value(), 5);
    EXPECT_EQ(n2.value(), 6);
}

TEST_F(ObjectModel, MakeUniqueCopiesDefaultDataButNeverAnIdentityObject)
{
    // A default Number points at the data its type registered, which reports the static count
    // instead of a real one.
    Number empty;
    EXPECT_TRUE(empty.isNull());
    EXPECT_EQ(empty.getUseCount(), ObjectData::StaticUseCount);
    empty.makeUnique();
    // The private copy still holds 0, yet it is no longer null, so the value alone does not decide
    // isNull.
    EXPECT_FALSE(empty.isNull());
    EXPECT_EQ(empty.getUseCount(), 1);

    IRefObject<Probe> first(new Probe());
    IRefObject<Probe> second(first);
    EXPECT_EQ(first.getUseCount(), 2);
    // Has no effect on an identity object: both handles keep the same Probe and the count stays at
    // 2.
    second.makeUnique();
    EXPECT_EQ(first.ptr(), second.ptr());
    EXPECT_EQ(first.getUseCount(), 2);
}

TEST_F(ObjectModel, CompareOrdersByTypeThenByData)
{
    EXPECT_EQ(Object().compare(Object()), 0);

    IRefObject<Probe> undefinedProbe;
    IRefObject<Probe> probe(new Probe());
    EXPECT_LT(undefinedProbe.compare(probe), 0)
        << "an undefined handle is less than one with data of its type";
    EXPECT_GT(probe.compare(undefinedProbe), 0);

    const String text("abc");
    const Number number(1);
    // The cast to Object picks the comparison that accepts any type. Only opposite signs are
    // required below; which type comes first is left open.
    const int forward = static_cast<const Object&>(text).compare(number);
    const int backward = static_cast<const Object&>(number).compare(text);
    EXPECT_NE(forward, 0);
    EXPECT_EQ(forward, -backward) << "different types have one fixed order";

    EXPECT_LT(Number(1).compare(Number(2)), 0);
    EXPECT_EQ(static_cast<const Object&>(String("x")).compare(String("x")), 0);
}

TEST_F(ObjectModel, TypeRegistryKeepsTheFirstOwnerOfAStreamID)
{
    ASSERT_EQ(TypeClass::getClassByStreamID(10), &String::s_TypeClass);
    EXPECT_STREQ(TypeClass::getClassByStreamID(10)->getClassName(), "String");
    EXPECT_EQ(TypeClass::getClassByStreamID(8), nullptr);
    // 0 means "no stream id": Probe and Number both register with it and neither can be looked up.
    EXPECT_EQ(TypeClass::getClassByStreamID(0), nullptr);

    try
    {
        // The duplicate's default data must not outlive the refused registration.
        TypeClass duplicate("Duplicate", &Object::s_TypeClass, new NumberData(3), 10);
        ADD_FAILURE() << "a second type with stream id 10 was registered";
    }
    catch (const char* text)
    {
        EXPECT_STREQ(text, "StreamID already in use");
    }
    EXPECT_EQ(TypeClass::getClassByStreamID(10), &String::s_TypeClass);

    {
        // Lives in its own block so that its destructor runs before the lookup that must find
        // nothing.
        TypeClass fresh("Fresh", &Object::s_TypeClass, nullptr, 4711);
        EXPECT_EQ(TypeClass::getClassByStreamID(4711), &fresh);
        EXPECT_EQ(fresh.getNameLength(), 5);
        EXPECT_FALSE(fresh.isAutoFactoryClass());
    }
    EXPECT_EQ(TypeClass::getClassByStreamID(4711), nullptr) << "destroying a type unregisters it";

    EXPECT_TRUE(String::s_TypeClass.isInstanceOf(Object::s_TypeClass));
    EXPECT_TRUE(Probe::s_TypeClass.isInstanceOf(RefObject::s_TypeClass));
    EXPECT_FALSE(Object::s_TypeClass.isInstanceOf(String::s_TypeClass));
    // InternalData stands outside the branch of Object, which is why the copy in the next test is
    // refused.
    EXPECT_FALSE(InternalData::s_TypeClass.isInstanceOf(Object::s_TypeClass));
    EXPECT_TRUE(String::s_TypeClass.isAutoFactoryClass());
}

TEST_F(ObjectModel, AssignmentsOfForeignDataThrowAndKeepTheTarget)
{
    String text("abc");
    // Going through Object lets the assignment compile, so the type check has to happen at run
    // time.
    Object& asObject = text;
    try
    {
        asObject = Number(7);
        ADD_FAILURE() << "a Number was assigned to a String";
    }
    catch (const String& error)
    {
        EXPECT_STREQ(error.c_str(), "Object 'String:\"abc\"' is not assignable to object 'Number:7'");
    }
    EXPECT_STREQ(text.c_str(), "abc");

    Object general(text);
    // A plain Object handle accepts any value type and then reports the type of the data it holds,
    // not its own.
    EXPECT_EQ(general.getDataType(), String::s_TypeClass);
    general = Object();
    EXPECT_TRUE(general.isUndefined()) << "assigning an undefined handle makes the target undefined";

    // RawHandle takes the pointer without a type check, the only way here to get a handle that the
    // copy can refuse.
    RawHandle internal(new InternalData(1));
    EXPECT_THROW(Object copy(internal), String) << "no handle accepts internal data";

    IRefObject<Probe> probe(new Probe());
    // The compiler sees a Probe, but getType reports RefObject, so assign has to ask the object
    // itself.
    auto* impostor = new Impostor();
    try
    {
        probe.assign(impostor);
        ADD_FAILURE() << "an object of a foreign type was assigned";
    }
    catch (const char* error)
    {
        EXPECT_STREQ(error,
                     "given ObjectData is not assignable in IRefObject::assign(object_type* In_pObjectData)");
    }
    EXPECT_NE(probe.ptr(), impostor);
    // The refused assign took no reference, so the object still belongs to the test, which deletes
    // it.
    EXPECT_EQ(impostor->getUseCount(), 0);
    delete impostor;
}

TEST_F(ObjectModel, ClearRefReturnsToTheDefaultOrToUndefined)
{
    IRefObject<Probe> probe(new Probe());
    probe.clearRef();
    EXPECT_TRUE(probe.isUndefined()) << "identity types have no default data";

    String text("abc");
    text.clearRef();
    EXPECT_TRUE(text.isNull());
    // Equal addresses show that clearRef went back to the shared data instead of building another
    // empty string.
    EXPECT_EQ(text.c_str(), String().c_str()) << "shares the one empty default";
}

TEST_F(ObjectModel, FromStringWithEmptyTextReturnsToTheSharedDefault)
{
    String text("abc");
    EXPECT_TRUE(text.fromString(String()));
    EXPECT_TRUE(text.isNull());
    // The static count proves that an empty text does not create private data. A non-empty text
    // does, with a count of 1.
    EXPECT_EQ(text.getUseCount(), ObjectData::StaticUseCount);

    EXPECT_TRUE(text.fromString(String("xyz")));
    EXPECT_STREQ(text.c_str(), "xyz");
    EXPECT_EQ(text.getUseCount(), 1);
}

TEST_F(ObjectModel, DebugTextNamesTypeAndContent)
{
    EXPECT_STREQ(String("abc").toDebugString().c_str(), "String:\"abc\"");
    EXPECT_STREQ(Object().toDebugString().c_str(), "Object:<null>");
}

TEST_F(ObjectModel, ReleaseTooOftenIsLoggedOnceAndChangesNothing)
{
    auto* probe = new Probe();
    LogCapture log;
    // No handle ever held this Probe, so its count is 0 and the release is one too many. It
    // returns true, but the object still exists and must be deleted by hand.
    EXPECT_TRUE(probe->release());
    EXPECT_EQ(log.count("release too often called on 0x"), 1) << log.text();
    EXPECT_EQ(probe->getUseCount(), 0);
    delete probe;
}

TEST_F(ObjectModel, StaticDataIsNeverCounted)
{
    String empty;
    const int32_t before = ObjectData::getGlobalUseCount();
    {
        // A hundred copies would raise the global count by 100 if static data were counted.
        std::vector<String> copies(100, empty);
        EXPECT_EQ(empty.getUseCount(), ObjectData::StaticUseCount);
    }
    EXPECT_EQ(ObjectData::getGlobalUseCount(), before);
}

TEST_F(ObjectModel, AutoPointerDeletesAtTheLastRelease)
{
    std::atomic<int> deletions{0};
    {
        AutoPointer<Probe> first(new Probe(&deletions));
        AutoPointer<Probe> second(first);
        EXPECT_EQ(first->getUseCount(), 2);
        first = first; // self-assignment keeps the object
        second.clear();
        EXPECT_EQ(deletions, 0);
        EXPECT_EQ(first->getUseCount(), 1);
        // The old Probe loses its last holder and is deleted during the assignment, the new one at
        // the end of the block: 1, then 2.
        first = new Probe(&deletions);
        EXPECT_EQ(deletions, 1);
    }
    EXPECT_EQ(deletions, 2);
}

TEST_F(ObjectModel, AutoStaticObjectKeepsDataUntilReleaseStatic)
{
    String text("kept");
    String shared(text);
    // text and shared hold the same data at this point. text is given its own copy before the
    // count becomes static, which leaves shared as the only holder of the old data.
    AutoStaticObject keep(text);
    EXPECT_EQ(text.getUseCount(), ObjectData::RequestedStaticUseCount);
    EXPECT_EQ(shared.getUseCount(), 1) << "the data was made private before it became static";
    {
        String copy(text);
        EXPECT_EQ(text.getUseCount(), ObjectData::RequestedStaticUseCount) << "static data is not counted";
    }
    EXPECT_STREQ(text.c_str(), "kept");

    // Fetched before clearRef, because text points at the empty default afterwards. Static data
    // outlives its handles, so this pointer stays usable until releaseStatic frees it.
    ObjectData* data = DataPeek::of(text);
    text.clearRef();
    EXPECT_FALSE(DataPeek::of(shared)->releaseStatic()) << "counted data is not freed by releaseStatic";
    EXPECT_TRUE(data->releaseStatic());
}

} // namespace
} // namespace Zor::Testing
