/*
 * Base type for data with identity instead of value: an object equals only itself, and others are
 * ordered by address, which holds only within one run.
 */
#include <Zor/RefObject.h>

#include <Zor/Object.h>

#include "library/LoadOrder.h"

#include <functional>

namespace Zor
{

TypeClass RefObject::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_TYPE_REFOBJECT){"RefObject", &Object::s_TypeClass,
                                                                         nullptr, 0};

int RefObject::_compare(const ObjectData& In_Other) const
{
    if (this == &In_Other)
        return 0;
    return std::less<const ObjectData*>()(this, &In_Other) ? -1 : 1;
}

void RefObject::toDebugString(String&) const {}

} // namespace Zor
