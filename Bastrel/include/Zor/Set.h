#pragma once

#include <Zor/Object.h>

#include <cstdint>

namespace Zor
{

class SetData;
class SetIteratorData;

// Ordered set of unique handles (ordered by Object::compare); copies share the elements,
// a change makes them private.
class Set : public Object
{
public:
    // A position in one Set: an element, or the end.
    class Iterator : public Object
    {
    public:
        // Type "SetIterator"; its default data is a position in no set.
        static TypeClass s_TypeClass;

        // A position in no set (the shared default).
        Iterator();
        // Shares the other's position.
        Iterator(const Iterator& In_Other);
        // Shares the other's position.
        Iterator& operator=(const Iterator& In_Other);
        // Releases the position.
        ~Iterator() override;

        // Type "SetIterator".
        const TypeClass& getType() const override;

        // Makes the iterator private and steps to the next element (the end stays the end).
        Iterator& operator++();
        // Makes the iterator private and steps to the previous element (from the end: the last one).
        Iterator& operator--();
        // True when both are at the same position.
        bool operator==(const Iterator& In_Other) const;
        // True when the positions differ.
        bool operator!=(const Iterator& In_Other) const { return !(*this == In_Other); }
        // A copy of the element's handle; undefined at the end.
        Object key() const;

    private:
        friend class Set;
        const SetIteratorData& data() const;
        SetIteratorData& writable();
    };

    // Type "Set", stream id 7; its default data is the shared empty set.
    static TypeClass s_TypeClass;

    // The shared empty set.
    Set();
    // Shares the other's elements.
    Set(const Set& In_Other);
    // Shares the other's elements.
    Set& operator=(const Set& In_Other);
    // Releases the elements.
    ~Set() override;

    // Type "Set".
    const TypeClass& getType() const override;

    // Number of elements.
    uint32_t size() const;
    // Adds the element (true); an equal element present changes nothing (false).
    bool insert(const Object& In_Object);
    // Removes the equal element (true when there was one); an emptied set returns to the shared default.
    bool erase(const Object& In_Object);
    // True when an equal element is present.
    bool find(const Object& In_Object) const;
    // Removes all elements (the shared default).
    void clear();
    // Replaces the elements by a copy of the other's (the handles shared).
    void copy(const Set& In_Other);

    // Makes the set private and answers an iterator at the first element.
    Iterator begin();
    // Makes the set private and answers an iterator at the end.
    Iterator end();
    // Makes the set private and sets Out_Iterator to the first element.
    void getBegin(Iterator& Out_Iterator);
    // Makes the set private and sets Out_Iterator to the end.
    void getEnd(Iterator& Out_Iterator);
    // True when the iterator is at this set's first element (or its end, when it is empty).
    bool isBegin(const Iterator& In_Iterator) const;
    // True when the iterator is at this set's end.
    bool isEnd(const Iterator& In_Iterator) const;

private:
    const SetData& data() const;
    SetData& writable();
};

} // namespace Zor
