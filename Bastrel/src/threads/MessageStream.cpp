/*
 * Defines the stream type's class entry; its own clear drops nothing and still reports success.
 */
#include <Zor/MessageStream.h>

#include "library/LoadOrder.h"

namespace Zor
{

TypeClass MessageStream::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_MESSAGE_TYPES){
    "MessageStream", &RefObject::s_TypeClass, nullptr, 0};

bool MessageStream::clear()
{
    return true;
}

} // namespace Zor
