/*
 * Gives internal data a root type of its own, with no base, default data or stream id; two objects
 * are equal only if they are the same one.
 */
#include <Zor/InternalData.h>

#include "library/LoadOrder.h"

#include <functional>

namespace Zor
{

TypeClass InternalData::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_TYPE_INTERNAL){"InternalUseOnly", nullptr,
                                                                           nullptr, 0};

int InternalData::_compare(const ObjectData& In_Other) const
{
    if (this == &In_Other)
        return 0;
    return std::less<const ObjectData*>()(this, &In_Other) ? -1 : 1;
}

void InternalData::toDebugString(String&) const {}

} // namespace Zor
