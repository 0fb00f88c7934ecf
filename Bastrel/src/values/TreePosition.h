#pragma once

#include <functional>

namespace Zor
{

// An address that identifies In_Position in In_pOwner's tree (null in no tree). The end has no
// element: the tree itself stands for it.
template <class Owner, class Iterator>
const void* treePositionAddress(const Owner* In_pOwner, const Iterator& In_Position)
{
    if (!In_pOwner)
        return nullptr;
    if (In_Position == In_pOwner->tree().end())
        return &In_pOwner->tree();
    return &*In_Position;
}

// Orders two positions by address; std::less orders even addresses in different trees.
inline int compareAddresses(const void* In_pMine, const void* In_pTheirs)
{
    if (In_pMine == In_pTheirs)
        return 0;
    return std::less<const void*>()(In_pMine, In_pTheirs) ? -1 : 1;
}

} // namespace Zor
