/*
 * Implements an ordered set of unique objects as a handle on a SetData tree, together with its
 * iterator, itself a handle on a SetIteratorData. Lookups read through data() and may share
 * storage, while changes go through writable(), which first makes the storage private. begin() and
 * end() do so too, because an iterator stores a pointer to the exact SetData it walks. isBegin()
 * and isEnd() accept only an iterator whose owner is the set's present data.
 */
#include <Zor/Set.h>

#include <Zor/SetData.h>
#include <Zor/SetIteratorData.h>
#include <Zor/String.h>

#include "library/LoadOrder.h"

#include <iterator>

namespace Zor
{

TypeClass Set::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_TYPE_SET){"Set", &Object::s_TypeClass, new SetData(), 7};
TypeClass Set::Iterator::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_TYPE_SETITERATOR){
    "SetIterator", &Object::s_TypeClass, new SetIteratorData(), 0};

namespace
{

SetData* emptySetData()
{
    return static_cast<SetData*>(Set::s_TypeClass.getDefaultData());
}

SetIteratorData* nowhereSetData()
{
    return static_cast<SetIteratorData*>(Set::Iterator::s_TypeClass.getDefaultData());
}

} // namespace

// ---- Set::Iterator ----

Set::Iterator::Iterator() : Object(nowhereSetData(), AdoptTag{}) {}

Set::Iterator::Iterator(const Iterator& In_Other) : Object(In_Other, TrustedTag{}) {}

Set::Iterator& Set::Iterator::operator=(const Iterator& In_Other)
{
    ObjectData::secure_assign(m_pData, In_Other.m_pData);
    return *this;
}

Set::Iterator::~Iterator() = default;

const TypeClass& Set::Iterator::getType() const
{
    return s_TypeClass;
}

const SetIteratorData& Set::Iterator::data() const
{
    return m_pData ? static_cast<const SetIteratorData&>(*m_pData) : *nowhereSetData();
}

SetIteratorData& Set::Iterator::writable()
{
    initRef();
    return static_cast<SetIteratorData&>(*m_pData);
}

// The iterator's own data is made private first, so copies of this iterator stay where they are.
// At the end, or in no tree, nothing moves.
Set::Iterator& Set::Iterator::operator++()
{
    SetIteratorData& position = writable();
    if (position.isElement())
        position.set(position.owner(), std::next(position.position()));
    return *this;
}

Set::Iterator& Set::Iterator::operator--()
{
    SetIteratorData& position = writable();
    SetData* owner = position.owner();
    // Stepping back from the end reaches the last element. At the first element, or in an empty
    // tree where begin equals end, the position stays, since std::prev of begin is undefined.
    if (owner && position.position() != owner->tree().begin())
        position.set(owner, std::prev(position.position()));
    return *this;
}

// Equal means the same position, not equal keys: two iterators in no tree match as null, and the
// ends of two different trees differ.
bool Set::Iterator::operator==(const Iterator& In_Other) const
{
    return data().address() == In_Other.data().address();
}

Object Set::Iterator::key() const
{
    const SetIteratorData& position = data();
    return position.isElement() ? *position.position() : Object();
}

// ---- Set ----

Set::Set() : Object(emptySetData(), AdoptTag{}) {}

Set::Set(const Set& In_Other) : Object(In_Other, TrustedTag{}) {}

Set& Set::operator=(const Set& In_Other)
{
    ObjectData::secure_assign(m_pData, In_Other.m_pData);
    return *this;
}

Set::~Set() = default;

const TypeClass& Set::getType() const
{
    return s_TypeClass;
}

const SetData& Set::data() const
{
    // A handle emptied through a base-class assignment reads as empty.
    return m_pData ? static_cast<const SetData&>(*m_pData) : *emptySetData();
}

SetData& Set::writable()
{
    initRef();
    return static_cast<SetData&>(*m_pData);
}

uint32_t Set::size() const
{
    return static_cast<uint32_t>(data().tree().size());
}

bool Set::insert(const Object& In_Object)
{
    // An equal element present changes nothing, so the set is not made private for it.
    if (data().tree().count(In_Object) != 0)
        return false;
    const Object element(In_Object);
    return writable().tree().insert(element).second;
}

bool Set::erase(const Object& In_Object)
{
    if (data().tree().count(In_Object) == 0)
        return false;
    // In_Object may refer to the very element being erased, or into storage that writable()
    // replaces, so a handle of its own keeps it alive.
    const Object element(In_Object);
    SetData& elements = writable();
    elements.tree().erase(element);
    // An emptied set ends in the same state as after clear().
    if (elements.tree().empty())
        clearRef();
    return true;
}

bool Set::find(const Object& In_Object) const
{
    return data().tree().count(In_Object) != 0;
}

void Set::clear()
{
    clearRef();
}

void Set::copy(const Set& In_Other)
{
    // Holding the source first lets a set be copied onto itself: writable() then changes other
    // storage than the one being read.
    const Set source(In_Other);
    if (source.size() == 0)
    {
        clearRef();
        return;
    }
    writable().tree() = source.data().tree();
}

Set::Iterator Set::begin()
{
    Iterator position;
    getBegin(position);
    return position;
}

Set::Iterator Set::end()
{
    Iterator position;
    getEnd(position);
    return position;
}

void Set::getBegin(Iterator& Out_Iterator)
{
    SetData& elements = writable();
    Out_Iterator.writable().set(&elements, elements.tree().begin());
}

void Set::getEnd(Iterator& Out_Iterator)
{
    SetData& elements = writable();
    Out_Iterator.writable().set(&elements, elements.tree().end());
}

bool Set::isBegin(const Iterator& In_Iterator) const
{
    const SetIteratorData& position = In_Iterator.data();
    // The owner test must come first, as comparing iterators of two different trees is undefined.
    return position.owner() == &data() && position.position() == data().tree().begin();
}

bool Set::isEnd(const Iterator& In_Iterator) const
{
    const SetIteratorData& position = In_Iterator.data();
    return position.owner() == &data() && position.position() == data().tree().end();
}

} // namespace Zor
