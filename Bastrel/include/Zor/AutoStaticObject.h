#pragma once

#include <Zor/Object.h>

namespace Zor
{

// Makes an object's data private and static, so it lives until releaseStatic is called on it.
class AutoStaticObject
{
public:
    // Makes In_Object's data private (makeUnique), then static (useStatic).
    explicit AutoStaticObject(Object& In_Object);
    // Does nothing.
    AutoStaticObject(const AutoStaticObject&) {}
    // Does nothing.
    AutoStaticObject& operator=(const AutoStaticObject&) { return *this; }
};

} // namespace Zor
