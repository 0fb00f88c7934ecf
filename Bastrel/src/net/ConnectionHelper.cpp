/*
 * Defines the run-time type entry of ConnectionHelper, with RefObject as parent.
 */
#include <Zor/ConnectionHelper.h>

#include "library/LoadOrder.h"

namespace Zor
{

TypeClass ConnectionHelper::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_TYPE_CONNECTIONHELPER){
    "ConnectionHelper", &RefObject::s_TypeClass, nullptr, 0};

} // namespace Zor
