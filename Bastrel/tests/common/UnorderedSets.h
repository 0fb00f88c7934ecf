#pragma once

#include <Zor/Pair.h>
#include <Zor/Section.h>
#include <Zor/Set.h>
#include <Zor/VariantString.h>
#include <Zor/Vector.h>

namespace Zor::Testing
{

// True when a set somewhere in the value holds a VariantString, a section or a section value.
// A VariantString compares by its text when either side holds one and by its value otherwise, so
// three of them need not be in order: such a set is ordered by the order of its inserts, and a
// rewrite may order it (and find its equal elements) another way.
inline bool holdsUnorderedSet(const Object& In_Value, bool In_bInSet = false, int In_nDepth = 0)
{
    if (In_nDepth > 200)
        return true;
    const int depth = In_nDepth + 1;
    if (In_Value.isDataInstanceOf(VariantString::s_TypeClass))
    {
        VariantString text;
        static_cast<Object&>(text) = In_Value;
        return In_bInSet || holdsUnorderedSet(text.getValue(), false, depth);
    }
    if (In_Value.isDataInstanceOf(Section::Value::s_TypeClass))
    {
        Section::Value value;
        static_cast<Object&>(value) = In_Value;
        return In_bInSet || holdsUnorderedSet(value.getValue(), false, depth);
    }
    if (In_Value.isDataInstanceOf(Section::s_TypeClass))
    {
        if (In_bInSet)
            return true;
        Section section;
        static_cast<Object&>(section) = In_Value;
        const Section& tree = section;
        for (unsigned int i = 0; i < tree.getValueCount(); ++i)
            if (holdsUnorderedSet(tree.getValue(i), false, depth))
                return true;
        for (unsigned int i = 0; i < tree.getSectionCount(); ++i)
            if (holdsUnorderedSet(tree.getSection(i), false, depth))
                return true;
        return false;
    }
    if (In_Value.isDataInstanceOf(Set::s_TypeClass))
    {
        Set set;
        static_cast<Object&>(set) = In_Value;
        for (Set::Iterator it = set.begin(); it != set.end(); ++it)
            if (holdsUnorderedSet(it.key(), true, depth))
                return true;
        return false;
    }
    if (In_Value.isDataInstanceOf(Vector::s_TypeClass))
    {
        Vector list;
        static_cast<Object&>(list) = In_Value;
        const Vector& items = list;
        for (uint32_t i = 0; i < items.size(); ++i)
            if (holdsUnorderedSet(items[i], In_bInSet, depth))
                return true;
        return false;
    }
    if (In_Value.isDataInstanceOf(Pair::s_TypeClass))
    {
        Pair pair;
        static_cast<Object&>(pair) = In_Value;
        return holdsUnorderedSet(pair.Value1(), In_bInSet, depth) ||
               holdsUnorderedSet(pair.Value2(), In_bInSet, depth);
    }
    return false;
}

} // namespace Zor::Testing
