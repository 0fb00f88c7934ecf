/*
 * Checks that Vector, Map, Set and Pair handles behave as values: copies share one data object
 * until a write goes through one of them, and equality, order and lookup go by content and type.
 * Contents are mostly read back through texts() and keys(), so a failing test prints them in full.
 * Many checks assert exact use counts, so an extra local handle or a reordered statement changes
 * the expected numbers. Number elements come from Numbers, which builds them from the type
 * registered for a stream id.
 */
#include <Zor/IRefObject.h>
#include <Zor/Map.h>
#include <Zor/MapData.h>
#include <Zor/Pair.h>
#include <Zor/RefObject.h>
#include <Zor/Set.h>
#include <Zor/String.h>
#include <Zor/TMap.h>
#include <Zor/TVector.h>
#include <Zor/Vector.h>

#include "NumberStandIn.h"
#include "UseCountOracle.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

namespace Zor
{
namespace
{

using Testing::Numbers;

class ContainerTest : public Testing::LeakCheckedTest
{
};

// The const reference selects the read-only subscript, so listing a Vector cannot detach it from
// its copies. The std::string results stay valid after the Vector changes.
std::vector<std::string> texts(const Vector& In_Vector)
{
    std::vector<std::string> result;
    for (uint32_t i = 0; i < In_Vector.size(); ++i)
        result.push_back(In_Vector[i].toString().c_str());
    return result;
}

// Uses toDebugString() instead of toString() so that the key's type shows in the result: the
// String a is listed as String:"a".
std::vector<std::string> keys(Map& In_Map)
{
    std::vector<std::string> result;
    for (Map::Iterator it = In_Map.begin(); it != In_Map.end(); ++it)
        result.push_back(it.key().toDebugString().c_str());
    return result;
}

// ---- Vector ----

TEST_F(ContainerTest, VectorEditsAndFind)
{
    Vector v;
    // The indexes refer to the state left by the call before: b, d becomes a, b, d, and index 2
    // then puts c between b and d.
    v.append(String("b")).append(String("d")).insertAt(0, String("a")).insertAt(2, String("c"));
    // An index equal to size() is valid for insertAt() and works as an append.
    v.insertAt(v.size(), String("e"));
    EXPECT_EQ(texts(v), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(v.find(String("c")), 2u);
    // All bits set is the "not found" index. A number searched among Strings gives the same
    // result, without an error.
    EXPECT_EQ(v.find(String("x")), 0xFFFFFFFFu);
    EXPECT_EQ(v.find(Numbers::int64(1)), 0xFFFFFFFFu);

    // The second erase sees the list already shortened: erase(1) takes b and leaves a, c, d, e,
    // then erase(0) takes a.
    v.erase(1).erase(0);
    EXPECT_EQ(texts(v), (std::vector<std::string>{"c", "d", "e"}));
    // Growing from 3 to 5 fills the new places with undefined Objects; shrinking afterwards drops
    // elements from the end.
    v.resize(5);
    EXPECT_EQ(v.size(), 5u);
    EXPECT_TRUE(v[4].isUndefined());
    v.resize(1);
    EXPECT_EQ(texts(v), (std::vector<std::string>{"c"}));
    EXPECT_EQ(v.toDebugString(), "Vector:size: 1");
}

// A Vector that loses its last element must become null again, whichever call emptied it.
// Otherwise an emptied Vector and a new one would differ although both hold nothing.
TEST_F(ContainerTest, EmptiedVectorIsTheSharedDefault)
{
    const Vector fresh;
    for (int way = 0; way < 3; ++way)
    {
        Vector v;
        v.append(String("x"));
        // Makes sure the Vector has its own data at this point, so the null state checked below
        // can come only from the emptying call.
        ASSERT_EQ(v.getUseCount(), 1);
        if (way == 0)
            v.erase(0);
        else if (way == 1)
            v.resize(0);
        else
            v.clear();
        EXPECT_TRUE(v.isNull()) << way;
        EXPECT_EQ(v, fresh) << way;
        EXPECT_EQ(v.size(), 0u) << way;
    }
}

TEST_F(ContainerTest, VectorAddedToItselfRepeatsItsElementsOnce)
{
    Vector v;
    v.append(String("a")).append(String("b"));
    // Shares the data with v, so add() has to detach and read its source correctly while source
    // and target are the same object. The loop must stop at the original two elements.
    const Vector before(v);
    v.add(v);
    EXPECT_EQ(texts(v), (std::vector<std::string>{"a", "b", "a", "b"}));
    EXPECT_EQ(texts(before), (std::vector<std::string>{"a", "b"}));

    Vector w;
    w.append(String("z"));
    w.add(before).add(Vector());
    EXPECT_EQ(texts(w), (std::vector<std::string>{"z", "a", "b"}));
    // Unlike the copy constructor, copy() gives w data of its own, hence the use count of 1
    // although before has equal contents.
    w.copy(before);
    EXPECT_EQ(texts(w), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(w.getUseCount(), 1);
}

TEST_F(ContainerTest, VectorCompareAndSort)
{
    Vector small, large1, large2;
    small.append(String("z"));
    large1.append(String("a")).append(String("c"));
    large2.append(String("a")).append(String("b"));
    // Size is compared before content: one element "z" sorts before the two elements "a", "c".
    // With equal sizes the first differing element decides, here "c" against "b".
    EXPECT_LT(small.compare(large1), 0);
    EXPECT_GT(large1.compare(large2), 0);
    EXPECT_LT(large2.compare(large1), 0);

    Vector outer;
    outer.append(large1).append(large2).append(small);
    // Sorting uses the same compare(), so the result is the shortest Vector, then a, b, then a, c.
    outer.sort();
    EXPECT_EQ(outer[0], small);
    EXPECT_EQ(outer[1], large2);
    EXPECT_EQ(outer[2], large1);

    Vector words;
    for (const char* word : {"pear", "apple", "fig", "apple"})
        words.append(String(word));
    words.sort();
    EXPECT_EQ(texts(words), (std::vector<std::string>{"apple", "apple", "fig", "pear"}));

    // Mixed types: each type's values end up together and in order, every value kept.
    Vector mixed;
    // Odd i gives numbers, even i gives texts. 17 and 7 share no factor with 40, so no value
    // repeats: i = 1 gives 17, i = 3 gives 51 % 40 = 11, i = 2 gives "14". The two-digit format
    // makes text order equal numeric order.
    for (int i = 0; i < 40; ++i)
        mixed.append(i % 2 ? Object(Numbers::int64((i * 17) % 40))
                           : Object(String::getFormatted("%02d", (i * 7) % 40)));
    mixed.sort();
    ASSERT_EQ(mixed.size(), 40u);
    // Two types that are each kept together meet at exactly one border. A higher count would mean
    // that the types are interleaved; which type comes first is left open.
    int typeChanges = 0;
    for (uint32_t i = 1; i < mixed.size(); ++i)
    {
        EXPECT_LE(mixed[i - 1].compare(mixed[i]), 0) << i;
        if (&mixed[i - 1].getDataType() != &mixed[i].getDataType())
            ++typeChanges;
    }
    EXPECT_EQ(typeChanges, 1);
}

TEST_F(ContainerTest, VectorCopyOnWriteSharesTheElements)
{
    String element("shared");
    Vector v;
    v.append(element);
    // One reference is the local handle, the other is the element inside v.
    EXPECT_EQ(element.getUseCount(), 2);

    Vector copy(v);
    EXPECT_EQ(v.getUseCount(), 2);
    // Copying the Vector shares the whole container, so the element gains no reference yet.
    EXPECT_EQ(element.getUseCount(), 2);

    copy.append(String("more"));
    EXPECT_EQ(v.getUseCount(), 1);
    EXPECT_EQ(copy.getUseCount(), 1);
    EXPECT_EQ(v.size(), 1u);
    // The append gave copy its own container, which holds the same String: the local handle, v[0]
    // and copy[0] make 3.
    EXPECT_EQ(element.getUseCount(), 3);

    // A write through the element reference changes only this Vector.
    Vector other(v);
    other[0] = Numbers::int64(9);
    EXPECT_EQ(v[0], element);
    EXPECT_EQ(other[0], Numbers::int64(9));
    // Detaching other added a reference to the element, and overwriting its slot with the number
    // gave that reference back, so the count is again 3.
    EXPECT_EQ(element.getUseCount(), 3);
}

TEST_F(ContainerTest, TypedVectorHandsOutRealElementHandles)
{
    TVector<String> words;
    words.append(String("one")).insertAt(0, String("zero"));
    // Reading through a const reference exercises the const subscript, while words itself uses the
    // writable one. Both look at the same Vector.
    const TVector<String>& view = words;
    EXPECT_EQ(typeid(view[0]), typeid(String));
    EXPECT_EQ(view[1].size(), 3u);
    EXPECT_EQ(view[0].find('r'), 2u);

    // The base class reference has no knowledge of the element type, so writes through it are not
    // limited to String.
    Vector& untyped = words;
    untyped.append(String("two"));
    EXPECT_STREQ(view[2].c_str(), "two");

    // The untyped interface lets an element take any type; the typed one then refuses it.
    untyped[2] = Numbers::int64(2);
    // The type is checked when the element is read, and a String is thrown on a mismatch. The slot
    // stays usable: assigning a String below makes it readable again.
    EXPECT_THROW(view[2], String);
    EXPECT_THROW(words[2], String);
    untyped[2] = String("back");
    EXPECT_STREQ(words[2].c_str(), "back");
    EXPECT_STREQ(view[2].c_str(), "back");

    String& first = words[0];
    first += "!";
    EXPECT_STREQ(view[0].c_str(), "zero!");

    TVector<String> copy(words);
    copy[0] = String("changed");
    EXPECT_STREQ(view[0].c_str(), "zero!");
    EXPECT_STREQ(copy[0].c_str(), "changed");
}

// ---- Map ----

TEST_F(ContainerTest, MapInsertReplacePut)
{
    Map m;
    EXPECT_TRUE(m.insert(String("k"), String("v1")));
    // insert() leaves an existing value alone and reports false, so v1 is still found.
    EXPECT_FALSE(m.insert(String("k"), String("v2")));
    EXPECT_EQ(m.find(String("k")), String("v1"));

    // replace() returns the former value and works only on a key that is present. For an absent
    // key it returns undefined and adds nothing, so the size stays 1.
    EXPECT_EQ(m.replace(String("k"), String("v3"), false), String("v1"));
    EXPECT_EQ(m.get(String("k")), String("v3"));
    EXPECT_TRUE(m.replace(String("absent"), String("x"), false).isUndefined());
    EXPECT_EQ(m.size(), 1u);

    // put() both adds and overwrites. An undefined result means that the key was new; otherwise
    // the former value comes back.
    EXPECT_TRUE(m.put(String("new"), String("n")).isUndefined());
    EXPECT_EQ(m[String("new")], String("n"));
    EXPECT_EQ(m.put(String("new"), String("m")), String("n"));
    EXPECT_TRUE(m.find(String("nothing")).isUndefined());

    EXPECT_TRUE(m.erase(String("k")));
    EXPECT_FALSE(m.erase(String("k")));
    EXPECT_EQ(m.size(), 1u);
    m.clear();
    EXPECT_EQ(m.size(), 0u);
    EXPECT_EQ(m.toDebugString(), "Map:size: 0");
}

// The type is part of a key's identity. The text 1, the Int64 1 and the Int32 1 therefore take
// three entries, and a lookup must use the same type as the insert.
TEST_F(ContainerTest, MapKeysOfDifferentTypesAreDifferentKeys)
{
    Map m;
    EXPECT_TRUE(m.insert(String("1"), String("text")));
    EXPECT_TRUE(m.insert(Numbers::int64(1), String("number")));
    EXPECT_TRUE(m.insert(Numbers::int32(1), String("int32")));
    EXPECT_EQ(m.size(), 3u);
    EXPECT_EQ(m.find(String("1")), String("text"));
    EXPECT_EQ(m.find(Numbers::int64(1)), String("number"));
    EXPECT_EQ(m.find(Numbers::int32(1)), String("int32"));
    EXPECT_TRUE(m.find(Numbers::int64(2)).isUndefined());
}

TEST_F(ContainerTest, MapCopyOnWrite)
{
    Map original;
    original.insert(String("a"), String("1"));
    Map copy(original);
    EXPECT_EQ(original.getUseCount(), 2);
    EXPECT_FALSE(copy.insert(String("a"), String("x")));
    // A refused insert must not detach the data, so both handles still share it.
    EXPECT_EQ(original.getUseCount(), 2);

    copy.insert(String("b"), String("2"));
    EXPECT_EQ(original.size(), 1u);
    EXPECT_EQ(copy.size(), 2u);

    Map third(original);
    // third first shares data with original. copy() must replace only what third refers to,
    // leaving original at one entry and third with private data.
    third.copy(copy);
    EXPECT_EQ(third.size(), 2u);
    EXPECT_EQ(original.size(), 1u);
    EXPECT_EQ(third, copy);
    EXPECT_EQ(third.getUseCount(), 1);

    // Replacing a value through an iterator of begin() never reaches a copy taken before.
    Map before(third);
    // The iterator is taken while before still shares the data, and it stands on the lowest key,
    // a. Writing through value() must therefore reach third alone.
    Map::Iterator it = third.begin();
    it.value() = String("changed");
    EXPECT_EQ(third.find(String("a")), String("changed"));
    EXPECT_EQ(before.find(String("a")), String("1"));
}

TEST_F(ContainerTest, MapIteratorsWalkInKeyOrder)
{
    Map m;
    for (const char* key : {"c", "a", "d", "b"})
        m.insert(String(key), String(key) + "!");
    EXPECT_EQ(keys(m),
              (std::vector<std::string>{"String:\"a\"", "String:\"b\"", "String:\"c\"", "String:\"d\""}));

    Map::Iterator it = m.end();
    EXPECT_TRUE(m.isEnd(it));
    // The end position can be stepped back from, which reaches the highest key.
    --it;
    EXPECT_EQ(it.key(), String("d"));
    EXPECT_EQ(it.value(), String("d!"));
    EXPECT_FALSE(m.isEnd(it));

    Map::Iterator first;
    m.getBegin(first);
    EXPECT_TRUE(m.isBegin(first));
    Map::Iterator second(first);
    ++second;
    EXPECT_EQ(first.key(), String("a"));
    EXPECT_EQ(second.key(), String("b"));
    EXPECT_NE(first, second);
    --second;
    EXPECT_EQ(first, second);

    Map::Iterator found;
    EXPECT_TRUE(m.find(String("c"), found));
    EXPECT_EQ(found.value(), String("c!"));
    // A failed find moves the iterator to the end. There key() still answers, with undefined, but
    // value() throws because there is no slot to refer to.
    EXPECT_FALSE(m.find(String("x"), found));
    EXPECT_TRUE(m.isEnd(found));
    EXPECT_TRUE(found.key().isUndefined());
    EXPECT_THROW(found.value(), String);

    Map::Iterator at;
    // The iterator is set in both outcomes: to the existing element when the insert is refused, to
    // the new one when it succeeds. The key bb sorts between b and c, so one step forward reaches
    // c.
    EXPECT_FALSE(m.insert(String("b"), String("other"), at));
    EXPECT_EQ(at.value(), String("b!"));
    EXPECT_TRUE(m.insert(String("bb"), String("bb!"), at));
    ++at;
    EXPECT_EQ(at.key(), String("c"));
}

TEST_F(ContainerTest, MapEraseThroughIterators)
{
    Map m;
    for (const char* key : {"a", "b", "c", "d", "e"})
        m.insert(String(key), String(key));

    Map::Iterator it = m.begin();
    ++it;
    // Erasing through a writable iterator moves it on to the next element, so it now stands on c
    // and can be used further.
    m.erase(it);
    EXPECT_EQ(it.key(), String("c"));
    EXPECT_EQ(m.size(), 4u);

    Map::Iterator last = m.end();
    --last;
    // The range excludes its end: c and d go, e stays, and the first iterator ends up equal to
    // last.
    m.erase(it, last);
    EXPECT_EQ(keys(m), (std::vector<std::string>{"String:\"a\"", "String:\"e\""}));
    EXPECT_EQ(it, last);
    EXPECT_EQ(it.key(), String("e"));

    // An iterator taken before the map was shared and made private again still names its element.
    Map::Iterator first = m.begin();
    Map keep(m);
    // The const reference keeps the call away from the form that advances its argument. The erase
    // has to detach from keep first, which retains both entries.
    m.erase(static_cast<const Map::Iterator&>(first));
    EXPECT_EQ(keys(m), (std::vector<std::string>{"String:\"e\""}));
    EXPECT_EQ(keep.size(), 2u);

    Map::Iterator end = m.end();
    // Erasing at the end position changes nothing.
    m.erase(end);
    EXPECT_EQ(m.size(), 1u);
    m.erase(m.begin(), m.end());
    EXPECT_EQ(m.size(), 0u);
}

TEST_F(ContainerTest, MapCompare)
{
    Map a, b;
    a.insert(String("k"), String("1"));
    b.insert(String("k"), String("2"));
    // With equal keys the values decide, "1" before "2". Once they match, the map with the
    // additional entry is the greater one.
    EXPECT_LT(a.compare(b), 0);
    EXPECT_GT(b.compare(a), 0);
    b.put(String("k"), String("1"));
    EXPECT_EQ(a, b);
    b.insert(String("l"), String("0"));
    EXPECT_LT(a.compare(b), 0);
    EXPECT_GT(b.compare(a), 0);
}

TEST_F(ContainerTest, MapWriteRefusesAFilledMap)
{
    // Works on the data object directly, without a Map handle, so the reference from new has to be
    // given back with release().
    MapData* data = new MapData();
    EXPECT_TRUE(data->Write(nullptr));
    data->tree().emplace(String("k"), String("v"));
    // Write() accepts only data whose tree is still empty. One entry is enough for a refusal.
    EXPECT_FALSE(data->Write(nullptr));
    data->release();
}

TEST_F(ContainerTest, TypedMap)
{
    TMap<String, String> names;
    EXPECT_TRUE(names.insert(String("id"), String("Ada")));
    EXPECT_FALSE(names.insert(String("id"), String("Bob")));
    const String found = names.find(String("id"));
    EXPECT_STREQ(found.c_str(), "Ada");
    // A missing key is no error for the typed map and yields an undefined String. Only a value of
    // another type, put in through the base class below, makes find() throw.
    EXPECT_TRUE(names.find(String("absent")).isUndefined());

    Map& untyped = names;
    untyped.put(String("n"), Numbers::int64(3));
    EXPECT_THROW(names.find(String("n")), String);
}

// Minimal reference object with a type of its own and no fields, so two instances can be told
// apart only by address.
class Registered : public RefObject
{
public:
    static TypeClass s_TypeClass;
    const TypeClass& getType() const override { return s_TypeClass; }
};
TypeClass Registered::s_TypeClass{"Registered", &RefObject::s_TypeClass, nullptr, 0};

TEST_F(ContainerTest, TypedMapOfIdentityObjects)
{
    TMap<String, IRefObject<Registered>> registry;
    IRefObject<Registered> object(new Registered());
    registry.insert(String("first"), object);
    // Compares addresses, which shows that the map returns the inserted instance and not a copy of
    // it.
    EXPECT_EQ(registry.find(String("first")).ptr(), object.ptr());
    EXPECT_EQ(registry.find(String("second")).ptr(), nullptr);

    TMap<String, IRefObject<Registered>> copy(registry);
    // Detaching the copied map duplicates its entries but not the objects behind them: both maps
    // still lead to the same first instance.
    copy.insert(String("second"), IRefObject<Registered>(new Registered()));
    EXPECT_EQ(registry.size(), 1u);
    EXPECT_EQ(copy.find(String("first")).ptr(), object.ptr());
}

// ---- Set ----

TEST_F(ContainerTest, SetInsertEraseFind)
{
    Set s;
    EXPECT_TRUE(s.insert(String("x")));
    EXPECT_FALSE(s.insert(String("x")));
    EXPECT_EQ(s.size(), 1u);
    EXPECT_TRUE(s.insert(Numbers::int64(5)));
    EXPECT_TRUE(s.find(Numbers::int64(5)));
    EXPECT_FALSE(s.find(String("5")));

    Set copy(s);
    EXPECT_TRUE(copy.erase(String("x")));
    EXPECT_EQ(s.size(), 2u);
    EXPECT_FALSE(copy.erase(String("x")));
    EXPECT_TRUE(copy.erase(Numbers::int64(5)));
    // Like a Vector, a Set becomes null again when its last element is erased.
    EXPECT_TRUE(copy.isNull());

    std::vector<std::string> walked;
    // The order between the String and the number is not asserted, only that two elements are
    // visited and that stepping back from the end reaches the last one visited.
    for (Set::Iterator it = s.begin(); !s.isEnd(it); ++it)
        walked.push_back(it.key().toDebugString().c_str());
    EXPECT_EQ(walked.size(), 2u);
    Set::Iterator last = s.end();
    --last;
    EXPECT_EQ(last.key().toDebugString().c_str(), walked.back());

    s.clear();
    EXPECT_TRUE(s.isNull());
    EXPECT_EQ(s.toDebugString(), "Set:size: 0");
}

TEST_F(ContainerTest, SetOrderIsStrictAndWeak)
{
    auto setOf = [](std::initializer_list<const char*> In_Elements)
    {
        Set s;
        for (const char* element : In_Elements)
            s.insert(String(element));
        return s;
    };
    const Set ac = setOf({"a", "c"});
    const Set bc = setOf({"b", "c"});
    const Set ab = setOf({"a", "b"});
    const Set abc = setOf({"a", "b", "c"});

    // Sets compare by size, then element by element in sorted order. So ac is below abc, although
    // comparing elements alone would put abc first, as b is below c.
    EXPECT_LT(ac.compare(bc), 0);
    EXPECT_GT(bc.compare(ac), 0);
    EXPECT_LT(ab.compare(ac), 0);
    EXPECT_GT(ac.compare(ab), 0);
    EXPECT_EQ(ab.compare(setOf({"b", "a"})), 0);
    EXPECT_LT(ac.compare(abc), 0);

    // Sets as keys: each finds its own value again.
    Map bySet;
    bySet.insert(bc, String("bc"));
    bySet.insert(ac, String("ac"));
    bySet.insert(ab, String("ab"));
    bySet.insert(abc, String("abc"));
    EXPECT_EQ(bySet.size(), 4u);
    // The lookup key is a new Set filled in the opposite order, so it can match only by content.
    EXPECT_EQ(bySet.find(setOf({"c", "a"})), String("ac"));
    EXPECT_EQ(bySet.find(bc), String("bc"));
    EXPECT_EQ(bySet.find(ab), String("ab"));

    Vector sorted;
    sorted.append(abc).append(bc).append(ab).append(ac);
    sorted.sort();
    EXPECT_EQ(sorted[0], ab);
    EXPECT_EQ(sorted[1], ac);
    EXPECT_EQ(sorted[2], bc);
    EXPECT_EQ(sorted[3], abc);
}

// ---- Pair ----

TEST_F(ContainerTest, PairValuesAndCopyOnWrite)
{
    const Pair empty;
    EXPECT_TRUE(empty.Value1().isUndefined());
    EXPECT_TRUE(empty.Value2().isUndefined());
    EXPECT_TRUE(empty.isNull());

    Pair p(String("a"), Numbers::int64(1));
    Pair copy(p);
    // The call without an argument returns a writable reference, and the write through it must
    // detach copy from p. The form with an argument sets the value under the same rule.
    copy.Value1() = String("b");
    EXPECT_EQ(p.Value1(), String("a"));
    EXPECT_EQ(copy.Value1(), String("b"));
    copy.Value2(String("c"));
    EXPECT_EQ(p.Value2(), Numbers::int64(1));
    EXPECT_EQ(copy.Value2(), String("c"));

    Pair later(String("a"), Numbers::int64(2));
    // The first values are equal, so the second decides, 1 before 2.
    EXPECT_LT(p.compare(later), 0);
    EXPECT_GT(copy.compare(p), 0);
    EXPECT_EQ(p, Pair(String("a"), Numbers::int64(1)));
    EXPECT_EQ(Pair(String("x"), Object()).toDebugString(),
              "Pair: Value1: String:\"x\" Value2: Object:<null>");

    // A default Pair must get its own data before the first write. If the write went into shared
    // default data, each later Pair() would show the value.
    Pair fromDefault;
    fromDefault.Value1(String("set"));
    EXPECT_TRUE(Pair().Value1().isUndefined());
    EXPECT_EQ(fromDefault.getUseCount(), 1);
}

// ---- containers inside containers ----

TEST_F(ContainerTest, NestedContainersShareInnerValuesUntilWritten)
{
    Map inner;
    inner.insert(String("k"), String("v"));
    Vector outer;
    outer.append(inner);
    Set set;
    set.insert(outer);
    Pair pair(outer, set);
    // inner is held by its handle and by outer[0]. outer is held by its handle, by the element in
    // set and by pair's first value.
    EXPECT_EQ(inner.getUseCount(), 2);
    EXPECT_EQ(outer.getUseCount(), 3);

    Vector outerCopy(outer);
    Map innerCopy;
    // Assigning through Object& lets a Map handle take over an element read as Object. The
    // subscript also detached outerCopy, so the inner map is now held by inner, outer[0],
    // outerCopy[0] and innerCopy.
    static_cast<Object&>(innerCopy) = outerCopy[0];
    EXPECT_EQ(inner.getUseCount(), 4);
    // The write detaches innerCopy only, which lowers the count to 3. outerCopy sees the new value
    // only after the assignment below.
    innerCopy.put(String("k"), String("w"));
    EXPECT_EQ(inner.getUseCount(), 3);
    outerCopy[0] = innerCopy;

    Map readBack;
    static_cast<Object&>(readBack) = outer[0];
    EXPECT_EQ(readBack.find(String("k")), String("v"));
    EXPECT_TRUE(set.find(outer));
    EXPECT_FALSE(set.find(outerCopy));
    EXPECT_EQ(pair.Value1(), outer);
    EXPECT_NE(pair.Value1(), outerCopy);
}

} // namespace
} // namespace Zor
