#pragma once

#include <Zor/Object.h>

#include <cstdint>

namespace Zor
{

class MapData;
class MapIteratorData;

// Ordered map from key handles to value handles (keys ordered by Object::compare, unique);
// copies share the pairs, a change makes them private.
class Map : public Object
{
public:
    // A position in one Map: an element, or the end.
    class Iterator : public Object
    {
    public:
        // Type "MapIterator"; its default data is a position in no map.
        static TypeClass s_TypeClass;

        // A position in no map (the shared default).
        Iterator();
        // Shares the other's position.
        Iterator(const Iterator& In_Other);
        // Shares the other's position.
        Iterator& operator=(const Iterator& In_Other);
        // Releases the position.
        ~Iterator() override;

        // Type "MapIterator".
        const TypeClass& getType() const override;

        // Makes the iterator private and steps to the next element (the end stays the end).
        Iterator& operator++();
        // Makes the iterator private and steps to the previous element (from the end: the last one).
        Iterator& operator--();
        // True when both are at the same position.
        bool operator==(const Iterator& In_Other) const;
        // True when the positions differ.
        bool operator!=(const Iterator& In_Other) const { return !(*this == In_Other); }
        // A copy of the key handle; undefined at the end.
        Object key() const;
        // The value handle inside the map, through which it may be replaced; throws a String at the end.
        Object& value() const;

    private:
        friend class Map;
        const MapIteratorData& data() const;
        MapIteratorData& writable();
    };

    // Type "Map", stream id 2; its default data is the shared empty map.
    static TypeClass s_TypeClass;

    // The shared empty map.
    Map();
    // Shares the other's pairs.
    Map(const Map& In_Other);
    // Shares the other's pairs.
    Map& operator=(const Map& In_Other);
    // Releases the pairs.
    ~Map() override;

    // Type "Map".
    const TypeClass& getType() const override;

    // Number of pairs.
    uint32_t size() const;
    // Adds the pair when the key is absent (true); a present key keeps its value (false).
    bool insert(const Object& In_Key, const Object& In_Value);
    // As insert; Out_Iterator is set to the element of the key (new or existing).
    bool insert(const Object& In_Key, const Object& In_Value, Iterator& Out_Iterator);
    // A copy of the value handle of the key; undefined when the key is absent.
    Object find(const Object& In_Key) const;
    // Sets Out_Iterator to the element of the key, or to the end; true when found.
    bool find(const Object& In_Key, Iterator& Out_Iterator) const;
    // The same as find.
    Object operator[](const Object& In_Key) const { return find(In_Key); }
    // The same as find.
    Object get(const Object& In_Key) const { return find(In_Key); }
    // A present key takes the new value and the previous one is returned; an absent key is added
    // only with In_bInsert, and an undefined handle is returned.
    Object replace(const Object& In_Key, const Object& In_Value, bool In_bInsert);
    // replace (key, value, true).
    Object put(const Object& In_Key, const Object& In_Value) { return replace(In_Key, In_Value, true); }
    // Removes the pair of the key; true when there was one.
    bool erase(const Object& In_Key);
    // Removes the pair at the iterator (nothing at the end).
    void erase(const Iterator& In_Position);
    // Removes the pair at the iterator, which then moves to the following element.
    void erase(Iterator& InOut_Position);
    // Removes the pairs from In_First up to, not including, In_End.
    void erase(const Iterator& In_First, const Iterator& In_End);
    // Removes the pairs from InOut_First up to, not including, InOut_End; InOut_First then equals InOut_End.
    void erase(Iterator& InOut_First, Iterator& InOut_End);
    // Removes all pairs.
    void clear();
    // Replaces the pairs by a copy of the other's (the handles shared).
    void copy(const Map& In_Other);

    // Makes the map private and answers an iterator at the first element.
    Iterator begin();
    // Makes the map private and answers an iterator at the end.
    Iterator end();
    // Makes the map private and sets Out_Iterator to the first element.
    void getBegin(Iterator& Out_Iterator);
    // Makes the map private and sets Out_Iterator to the end.
    void getEnd(Iterator& Out_Iterator);
    // True when the iterator is at this map's first element (or its end, when it is empty).
    bool isBegin(const Iterator& In_Iterator) const;
    // True when the iterator is at this map's end.
    bool isEnd(const Iterator& In_Iterator) const;

private:
    // True when the pairs are this handle's own (changing them in place is safe).
    bool isPrivate() const;
    const MapData& data() const;
    MapData& writable();
};

} // namespace Zor
