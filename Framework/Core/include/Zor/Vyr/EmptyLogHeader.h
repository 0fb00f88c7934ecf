#pragma once

#include <Zor/String.h>

namespace Zor::Vyr
{

// The log header of records that have none: one for the whole program, so that no record makes an
// empty one of its own.
inline const Zor::String& emptyHeader()
{
    static const Zor::String header;
    return header;
}

} // namespace Zor::Vyr
