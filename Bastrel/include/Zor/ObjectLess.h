#pragma once

#include <Zor/Object.h>

namespace Zor
{

// Orders handles by Object::compare, the order of Map keys and Set elements.
struct ObjectLess
{
    // True when In_Left orders before In_Right.
    bool operator()(const Object& In_Left, const Object& In_Right) const
    {
        return In_Left.compare(In_Right) < 0;
    }
};

} // namespace Zor
