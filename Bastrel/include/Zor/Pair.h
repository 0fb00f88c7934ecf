#pragma once

#include <Zor/Object.h>

namespace Zor
{

class PairData;

// Two handles of any type; copies share them, a change makes the pair private.
class Pair : public Object
{
public:
    // Type "Pair", stream id 3; its default data holds two undefined handles.
    static TypeClass s_TypeClass;

    // The shared default: two undefined handles.
    Pair();
    // Shares the other's values.
    Pair(const Pair& In_Other);
    // Own values sharing the data of the two handles.
    Pair(const Object& In_Value1, const Object& In_Value2);
    // Shares the other's values.
    Pair& operator=(const Pair& In_Other);
    // Releases the values.
    ~Pair() override;

    // Type "Pair".
    const TypeClass& getType() const override;

    // Makes the pair private and answers the first value.
    Object& Value1();
    // The first value.
    const Object& Value1() const;
    // Makes the pair private and replaces the first value.
    void Value1(const Object& In_Value);
    // Makes the pair private and answers the second value.
    Object& Value2();
    // The second value.
    const Object& Value2() const;
    // Makes the pair private and replaces the second value.
    void Value2(const Object& In_Value);

private:
    const PairData& data() const;
    PairData& writable();
};

} // namespace Zor
