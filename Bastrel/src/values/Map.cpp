/*
 * Implements a sorted map whose pairs live in a MapData object that several handles can share.
 * Changes go through writable(), which may move the pairs to new data. For that reason arguments
 * are copied before that call, and iterators, which record the MapData they belong to and a
 * position in its tree, are translated to the new tree before erasing. Reads use data() and leave
 * shared pairs alone.
 */
#include <Zor/Map.h>

#include <Zor/MapData.h>
#include <Zor/MapIteratorData.h>
#include <Zor/String.h>

#include "library/LoadOrder.h"

#include <iterator>
#include <utility>
#include <vector>

namespace Zor
{

TypeClass Map::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_TYPE_MAP){"Map", &Object::s_TypeClass, new MapData(), 2};
TypeClass Map::Iterator::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_TYPE_MAPITERATOR){
    "MapIterator", &Object::s_TypeClass, new MapIteratorData(), 0};

namespace
{

MapData* emptyMapData()
{
    return static_cast<MapData*>(Map::s_TypeClass.getDefaultData());
}

MapIteratorData* nowhereMapData()
{
    return static_cast<MapIteratorData*>(Map::Iterator::s_TypeClass.getDefaultData());
}

// The position in In_Data's tree that In_Iterator stands for: its own position when it belongs to
// In_Data, otherwise the element of the same key (or the end). The map may have been made private
// after the iterator was taken, which moves its pairs to new data.
MapData::Tree::iterator translate(MapData& In_Data, const MapIteratorData& In_Iterator)
{
    // Positions from different trees must not be mixed, so the owner is checked before the
    // position is used.
    MapData* owner = In_Iterator.owner();
    if (owner == &In_Data)
        return In_Iterator.position();
    if (!In_Iterator.isElement())
        return In_Data.tree().end();
    // Keys are unique, so the key alone finds the matching pair; if it has been erased meanwhile,
    // the result is the end.
    return In_Data.tree().find(In_Iterator.position()->first);
}

} // namespace

// ---- Map::Iterator ----

Map::Iterator::Iterator() : Object(nowhereMapData(), AdoptTag{}) {}

Map::Iterator::Iterator(const Iterator& In_Other) : Object(In_Other, TrustedTag{}) {}

Map::Iterator& Map::Iterator::operator=(const Iterator& In_Other)
{
    ObjectData::secure_assign(m_pData, In_Other.m_pData);
    return *this;
}

Map::Iterator::~Iterator() = default;

const TypeClass& Map::Iterator::getType() const
{
    return s_TypeClass;
}

const MapIteratorData& Map::Iterator::data() const
{
    return m_pData ? static_cast<const MapIteratorData&>(*m_pData) : *nowhereMapData();
}

MapIteratorData& Map::Iterator::writable()
{
    initRef();
    return static_cast<MapIteratorData&>(*m_pData);
}

// An iterator that is at no element stays where it is, so stepping on from the end is harmless.
Map::Iterator& Map::Iterator::operator++()
{
    MapIteratorData& position = writable();
    if (position.isElement())
        position.set(position.owner(), std::next(position.position()));
    return *this;
}

// From the end this reaches the last pair; at the first pair, or without an owner, nothing moves.
Map::Iterator& Map::Iterator::operator--()
{
    MapIteratorData& position = writable();
    MapData* owner = position.owner();
    if (owner && position.position() != owner->tree().begin())
        position.set(owner, std::prev(position.position()));
    return *this;
}

bool Map::Iterator::operator==(const Iterator& In_Other) const
{
    return data().address() == In_Other.data().address();
}

Object Map::Iterator::key() const
{
    const MapIteratorData& position = data();
    return position.isElement() ? position.position()->first : Object();
}

// Throws a String when there is no element, because no reference could be returned, while key()
// returns an empty Object then. The reference leads into the tree, so assigning to it changes the
// stored value.
Object& Map::Iterator::value() const
{
    const MapIteratorData& position = data();
    if (!position.isElement())
        throw String::getFormatted("Map::Iterator::value(): %s", "the iterator is at no element");
    return position.position()->second;
}

// ---- Map ----

Map::Map() : Object(emptyMapData(), AdoptTag{}) {}

Map::Map(const Map& In_Other) : Object(In_Other, TrustedTag{}) {}

Map& Map::operator=(const Map& In_Other)
{
    ObjectData::secure_assign(m_pData, In_Other.m_pData);
    return *this;
}

Map::~Map() = default;

const TypeClass& Map::getType() const
{
    return s_TypeClass;
}

const MapData& Map::data() const
{
    // A handle emptied through a base-class assignment reads as empty.
    return m_pData ? static_cast<const MapData&>(*m_pData) : *emptyMapData();
}

// The default data is excluded even if it has a single holder, since it stands in for empty maps
// and must stay empty.
bool Map::isPrivate() const
{
    return m_pData && m_pData->isUnique() && m_pData != emptyMapData();
}

MapData& Map::writable()
{
    initRef();
    return static_cast<MapData&>(*m_pData);
}

uint32_t Map::size() const
{
    return static_cast<uint32_t>(data().tree().size());
}

bool Map::insert(const Object& In_Key, const Object& In_Value)
{
    // Private pairs stay in place, so one lookup is enough and the arguments need no copies.
    // try_emplace keeps the old value if the key exists.
    if (isPrivate())
        return static_cast<MapData*>(m_pData)->tree().try_emplace(In_Key, In_Value).second;
    // A present key changes nothing, so shared pairs are not made private for it.
    if (data().tree().count(In_Key) != 0)
        return false;
    // The arguments may refer to objects inside the shared pairs, which writable() can leave
    // behind; the copies hold them across the call.
    const Object key(In_Key);
    const Object value(In_Value);
    return writable().tree().emplace(key, value).second;
}

// Calls writable() even for a present key, because the iterator must refer to this map's own
// pairs. It ends at the new pair or at the existing one, whose value stays as it was.
bool Map::insert(const Object& In_Key, const Object& In_Value, Iterator& Out_Iterator)
{
    const Object key(In_Key);
    const Object value(In_Value);
    MapData& pairs = writable();
    const auto result = pairs.tree().emplace(key, value);
    Out_Iterator.writable().set(&pairs, result.first);
    return result.second;
}

Object Map::find(const Object& In_Key) const
{
    const MapData::Tree& pairs = data().tree();
    const auto found = pairs.find(In_Key);
    return found == pairs.end() ? Object() : found->second;
}

// The iterator refers to the current data without making it private. A missing key puts it at the
// end.
bool Map::find(const Object& In_Key, Iterator& Out_Iterator) const
{
    MapData& pairs = const_cast<MapData&>(data());
    const auto found = pairs.tree().find(In_Key);
    Out_Iterator.writable().set(&pairs, found);
    return found != pairs.tree().end();
}

// Returns the former value, or an empty Object if the key was absent. An absent key is inserted
// when In_bInsert is set; otherwise the map is not touched and shared pairs stay shared.
Object Map::replace(const Object& In_Key, const Object& In_Value, bool In_bInsert)
{
    const bool present = data().tree().count(In_Key) != 0;
    if (!present && !In_bInsert)
        return Object();
    const Object key(In_Key);
    const Object value(In_Value);
    MapData::Tree& pairs = writable().tree();
    if (!present)
    {
        pairs.emplace(key, value);
        return Object();
    }
    // The lookup runs on the tree from writable(), since it may differ from the one checked above.
    // The key is known to be present, so the result needs no end test.
    Object& stored = pairs.find(key)->second;
    Object previous(stored);
    stored = value;
    return previous;
}

bool Map::erase(const Object& In_Key)
{
    if (data().tree().count(In_Key) == 0)
        return false;
    // In_Key may be the key inside the very pair that is erased, so a copy is used for the search.
    const Object key(In_Key);
    writable().tree().erase(key);
    return true;
}

void Map::erase(const Iterator& In_Position)
{
    if (!In_Position.data().isElement())
        return;
    // Held: the iterator may be the only holder of its position while the map is made private.
    const Iterator position(In_Position);
    MapData& pairs = writable();
    const auto at = translate(pairs, position.data());
    if (at != pairs.tree().end())
        pairs.tree().erase(at);
}

// Leaves the iterator at the following pair: with keys 1, 2 and 3, erasing at 2 moves it to 3.
// This lets a loop erase while walking, without stepping on after an erase.
void Map::erase(Iterator& InOut_Position)
{
    if (!InOut_Position.data().isElement())
        return;
    MapData& pairs = writable();
    MapIteratorData& position = InOut_Position.writable();
    const auto at = translate(pairs, position);
    // If the key is no longer in the map, nothing is erased and the iterator moves to the end.
    position.set(&pairs, at == pairs.tree().end() ? at : pairs.tree().erase(at));
}

// In_End is exclusive: with keys 1 to 4, a range from 2 to 4 erases 2 and 3. The first position
// must not lie behind the second. Both iterators are held by copies while the map is made private.
void Map::erase(const Iterator& In_First, const Iterator& In_End)
{
    const Iterator first(In_First);
    const Iterator last(In_End);
    MapData& pairs = writable();
    pairs.tree().erase(translate(pairs, first.data()), translate(pairs, last.data()));
}

// Both iterators end at the pair after the erased range, as their old positions may be gone.
void Map::erase(Iterator& InOut_First, Iterator& InOut_End)
{
    MapData& pairs = writable();
    MapIteratorData& first = InOut_First.writable();
    MapIteratorData& last = InOut_End.writable();
    const auto end = translate(pairs, last);
    const auto next = pairs.tree().erase(translate(pairs, first), end);
    first.set(&pairs, next);
    last.set(&pairs, next);
}

void Map::clear()
{
    // A null m_pData reads as size 0, so this return also protects the dereference below.
    if (size() == 0)
        return;
    // Pairs with a single holder are cleared in place; shared ones must stay intact for the other
    // holders.
    if (m_pData->isUnique())
        writable().tree().clear();
    else
        clearRef();
}

// Copies the pairs at once, whereas assignment works on the data pointer. The local handle keeps
// the source data alive during writable(), even when a map is copied onto itself.
void Map::copy(const Map& In_Other)
{
    const Map source(In_Other);
    writable().tree() = source.data().tree();
}

Map::Iterator Map::begin()
{
    Iterator position;
    getBegin(position);
    return position;
}

Map::Iterator Map::end()
{
    Iterator position;
    getEnd(position);
    return position;
}

// Calls writable() because values can be changed through the iterator, so even a plain walk from
// begin() asks for private pairs.
void Map::getBegin(Iterator& Out_Iterator)
{
    MapData& pairs = writable();
    Out_Iterator.writable().set(&pairs, pairs.tree().begin());
}

void Map::getEnd(Iterator& Out_Iterator)
{
    MapData& pairs = writable();
    Out_Iterator.writable().set(&pairs, pairs.tree().end());
}

// The owner is checked first, as comparing positions of different trees is undefined. An iterator
// taken before the pairs moved to new data therefore gives false here and in isEnd().
bool Map::isBegin(const Iterator& In_Iterator) const
{
    const MapIteratorData& position = In_Iterator.data();
    return position.owner() == &data() && position.position() == data().tree().begin();
}

bool Map::isEnd(const Iterator& In_Iterator) const
{
    const MapIteratorData& position = In_Iterator.data();
    return position.owner() == &data() && position.position() == data().tree().end();
}

} // namespace Zor
