#pragma once

#include <Zor/ByteStream.h>
#include <Zor/ObjectsByteFormat.h>

namespace Zor
{

// The stream as the object byte format, null when it is another stream.
inline ObjectsByteFormat* asObjectsFormat(ByteStream* In_pStream)
{
    return In_pStream && In_pStream->isInstanceOf(ObjectsByteFormat::s_TypeClass)
               ? static_cast<ObjectsByteFormat*>(In_pStream)
               : nullptr;
}

} // namespace Zor
