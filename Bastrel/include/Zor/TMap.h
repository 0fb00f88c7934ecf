#pragma once

#include <Zor/Map.h>

namespace Zor
{

// A Map whose keys are K and whose values are read as V.
template <class K, class V>
class TMap : public Map
{
public:
    using Map::find;
    using Map::insert;

    // The shared empty map.
    TMap() = default;
    // Shares the other's pairs.
    TMap(const TMap& In_Other) = default;
    // Shares the other's pairs.
    TMap& operator=(const TMap& In_Other) = default;
    // Releases the pairs.
    ~TMap() override = default;

    // The value of the key as a V (assigned from an undefined handle when the key is absent);
    // throws a String when the value is no V.
    V find(const K& In_Key) const
    {
        V value;
        static_cast<Object&>(value) = Map::find(In_Key);
        return value;
    }
    // Adds the pair when the key is absent (true); a present key keeps its value (false).
    bool insert(const K& In_Key, const V& In_Value) { return Map::insert(In_Key, In_Value); }
};

} // namespace Zor
